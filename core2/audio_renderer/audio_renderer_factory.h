// audio_renderer_factory: the process-wide registry of renderer creators by
// id. Renderer 1 (ffmpeg_renderer) is registered before main.
//
// Threads: creators are registered during static initialisation and only
// read afterwards; a mutex makes later registrations safe all the same.
#ifndef HARMOVANTA_CORE2_AUDIO_RENDERER_AUDIO_RENDERER_FACTORY_H_
#define HARMOVANTA_CORE2_AUDIO_RENDERER_AUDIO_RENDERER_FACTORY_H_

#include <functional>
#include <map>
#include <memory>

#include "audio_renderer/audio_renderer.h"
#include "utils/mutex.h"

namespace core2 {

class audio_renderer_factory {
 public:
  typedef std::function<audio_renderer*()> creator;

  static audio_renderer_factory& instance();

  // True when `id` had no creator yet.
  bool register_creator(int id, const creator& make) EXCLUDES(_mutex);
  // A new renderer, or null for an id without a creator.
  std::unique_ptr<audio_renderer> create(int id) EXCLUDES(_mutex);

 private:
  audio_renderer_factory() = default;
  mutex _mutex;
  std::map<int, creator> _creators GUARDED_BY(_mutex);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIO_RENDERER_AUDIO_RENDERER_FACTORY_H_
