#include "audio_renderer/audio_renderer_manager.h"

#include <algorithm>

#include "audio_renderer/audio_renderer_factory.h"
#include "audio_renderer/ffmpeg_renderer.h"
#include "utils/assertion.h"

namespace core2 {

audio_renderer_manager& audio_renderer_manager::instance() {
  static audio_renderer_manager manager;
  return manager;
}

audio_renderer_manager::audio_renderer_manager() : _audio_renderers{ffmpeg_renderer::kId} {}

audio_renderer_manager::~audio_renderer_manager() { release_all(); }

std::unique_ptr<audio_renderer> audio_renderer_manager::create(int id) const {
  HV_ASSERT(_audio_renderers.end() !=
            std::find(_audio_renderers.begin(), _audio_renderers.end(), id));
  std::unique_ptr<audio_renderer> made = audio_renderer_factory::instance().create(id);
  HV_ASSERT(nullptr != made);
  return made;
}

audio_renderer* audio_renderer_manager::get_renderer(int id) {
  {
    mutex_guard lock(_mutex);
    auto it = _active_audio_renderers.find(id);
    if (it != _active_audio_renderers.end()) return it->second.get();
  }
  // Made without the lock: the factory calls a registered creator.
  std::unique_ptr<audio_renderer> made = create(id);
  mutex_guard lock(_mutex);
  // Another thread's first use may have stored one meanwhile; it stays,
  // and ours goes when `made` does (after the lock, declared before it).
  auto stored = _active_audio_renderers.emplace(id, nullptr);
  if (stored.second) stored.first->second = std::move(made);
  return stored.first->second.get();
}

void audio_renderer_manager::active_ids(std::vector<int>& ids) {
  mutex_guard lock(_mutex);
  ids.clear();
  for (const auto& active : _active_audio_renderers) ids.push_back(active.first);
}

int audio_renderer_manager::renderer_for_extension(const std::string& extension) {
  mutex_guard lock(_mutex);
  auto it = _extensions.find(extension);
  return it == _extensions.end() ? 0 : it->second;
}

void audio_renderer_manager::recreate_renderer(int id) {
  // Made and deleted outside the lock: the old renderer's destructor stops
  // its graph and waits for the audio callback, and a get_renderer of
  // another thread must not wait for that.
  std::unique_ptr<audio_renderer> fresh = create(id);
  std::unique_ptr<audio_renderer> old;
  {
    mutex_guard lock(_mutex);
    auto it = _active_audio_renderers.find(id);
    HV_ASSERT(_active_audio_renderers.end() != it);
    old = std::move(it->second);
    it->second = std::move(fresh);
  }
}

void audio_renderer_manager::release_all() {
  std::map<int, std::unique_ptr<audio_renderer>> released;
  {
    mutex_guard lock(_mutex);
    released.swap(_active_audio_renderers);
  }
  // Deleted outside the lock: a renderer's destructor stops its graph and
  // waits for the audio callback.
}

}  // namespace core2
