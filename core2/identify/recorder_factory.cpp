/*
 * Maps numeric ids to creator functions and builds a new recorder on each create call, behind one
 * instance made on first use.
 */
#include "identify/recorder_factory.h"

#include "identify/portaudio_recorder.h"

namespace core2 {

recorder_factory& recorder_factory::instance() {
  static recorder_factory factory;
  return factory;
}

bool recorder_factory::register_creator(int id, const creator& make) {
  mutex_guard guard(_lock);
  return _creators.emplace(id, make).second;
}

std::unique_ptr<audio_recorder> recorder_factory::create(int id) {
  creator make;
  {
    mutex_guard guard(_lock);
    auto it = _creators.find(id);
    if (it == _creators.end()) return nullptr;
    // Copied out so that make runs without the lock and a slow creator holds up no other caller.
    make = it->second;
  }
  return make();
}

bool register_portaudio_recorder() {
  return recorder_factory::instance().register_creator(portaudio_recorder_id, [] {
    return std::unique_ptr<audio_recorder>(new portaudio_recorder);
  });
}

}  // namespace core2
