// core2::recorder_factory: makes microphone recorders by a numeric id. Id 1
// is the PortAudio recorder, registered by register_portaudio_recorder (the
// core's start-up calls it before it asks the holder for recorder 1).
//
// Threads: register and create may be called from any thread; one lock
// guards the map.
#ifndef HARMOVANTA_CORE2_IDENTIFY_RECORDER_FACTORY_H_
#define HARMOVANTA_CORE2_IDENTIFY_RECORDER_FACTORY_H_

#include <map>
#include <memory>

#include <boost/function.hpp>

#include "identify/audio_recorder.h"
#include "utils/mutex.h"

namespace core2 {

class recorder_factory {
 public:
  using creator = boost::function<std::unique_ptr<audio_recorder>()>;

  static recorder_factory& instance();

  // True when `id` was not registered before (the first creator stays).
  bool register_creator(int id, const creator& make) EXCLUDES(_lock);
  // A new recorder of `id`; null for an id never registered.
  std::unique_ptr<audio_recorder> create(int id) EXCLUDES(_lock);

 private:
  recorder_factory() = default;

  mutex _lock;
  std::map<int, creator> _creators GUARDED_BY(_lock);
};

// The id of the PortAudio recorder.
constexpr int portaudio_recorder_id = 1;

// Registers core2::portaudio_recorder under id 1; true the first time.
bool register_portaudio_recorder();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IDENTIFY_RECORDER_FACTORY_H_
