/*
 * Forwards to one recorder made by recorder_factory and mirrors its state into atomics. _recording
 * follows the start and stop calls, not the stream: when the recorder's stream completes by
 * itself, it stays true until stop or create_recorder.
 */
#include "identify/recorder_holder.h"

#include "identify/recorder_factory.h"

namespace core2 {

recorder_holder& recorder_holder::instance() {
  static recorder_holder holder;
  return holder;
}

recorder_holder::~recorder_holder() {
  mutex_guard guard(_lock);
  _recorder.reset();
}

void recorder_holder::create_recorder(int id) {
  mutex_guard guard(_lock);
  // The old recorder is destroyed before its successor is made, so the two never overlap.
  _recorder.reset();
  _recording.store(false);
  _recorder = recorder_factory::instance().create(id);
  _sample_rate.store(_recorder ? _recorder->sample_rate() : 0);
  _channels.store(_recorder ? _recorder->channels() : 0);
}

bool recorder_holder::start(const std::string& path) {
  mutex_guard guard(_lock);
  if (_recording.load()) return false;
  const bool started = _recorder && _recorder->start(path);
  _recording.store(started);
  return started;
}

bool recorder_holder::failed() {
  mutex_guard guard(_lock);
  return _recorder && _recorder->failed();
}

void recorder_holder::stop() {
  mutex_guard guard(_lock);
  if (_recorder) _recorder->stop();
  _recording.store(false);
}

}  // namespace core2
