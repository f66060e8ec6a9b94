/*
 * Ties the caller's end-of-song callback to the renderer's lifetime and guards the song path,
 * which several threads may use.
 */
#include "audio_renderer/audio_renderer.h"

#include <mutex>

namespace core2 {

audio_renderer::audio_renderer(const boost::function<void()>& on_ended) {
  // An empty function is not connected; disconnecting the default connection later does nothing.
  if (on_ended) _on_ended = ended.connect(on_ended);
}

audio_renderer::~audio_renderer() { _on_ended.disconnect(); }

float* audio_renderer::preamp_ptr() {
  // Renderers without an equaliser hand out one shared dummy.
  static float dummy = 0;
  return &dummy;
}

std::string audio_renderer::path() const {
  std::lock_guard<std::mutex> lock(_path_mutex);
  return _path;
}

void audio_renderer::set_path(const std::string& path) {
  std::lock_guard<std::mutex> lock(_path_mutex);
  _path = path;
}

}  // namespace core2
