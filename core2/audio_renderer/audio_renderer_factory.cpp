/*
 * Maps ids to creator functions under a mutex and calls them to make renderers.
 */
#include "audio_renderer/audio_renderer_factory.h"

#include "audio_renderer/ffmpeg_renderer.h"

namespace core2 {

audio_renderer_factory& audio_renderer_factory::instance() {
  // Built on first call, so static initialisers may register before main.
  static audio_renderer_factory factory;
  return factory;
}

bool audio_renderer_factory::register_creator(int id, const creator& make) {
  mutex_guard lock(_mutex);
  // emplace keeps an existing entry, so the first creator wins.
  return _creators.emplace(id, make).second;
}

std::unique_ptr<audio_renderer> audio_renderer_factory::create(int id) {
  creator make;
  {
    mutex_guard lock(_mutex);
    auto it = _creators.find(id);
    if (it == _creators.end()) return nullptr;
    // Copied so the creator runs without the lock held.
    make = it->second;
  }
  return std::unique_ptr<audio_renderer>(make());
}

namespace {
// Renderer 1, registered before main.
const bool ffmpeg_renderer_registered = audio_renderer_factory::instance().register_creator(
    ffmpeg_renderer::kId, create_ffmpeg_renderer);
}  // namespace

}  // namespace core2
