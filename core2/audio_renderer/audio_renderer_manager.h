// audio_renderer_manager: hands out the player's renderers by id, keeping
// at most one active renderer per id (created through
// audio_renderer_factory on first use). The known ids are just 1.
//
// Threads: every operation looks up and changes the table under the
// manager's mutex; renderers are made (through the factory's creators) and
// deleted outside it, since deleting one waits for its audio callback. Two
// first uses of an id at once may both make one; the first stored is kept. A renderer
// handed out stays valid until recreate_renderer or release_all.
#ifndef HARMOVANTA_CORE2_AUDIO_RENDERER_AUDIO_RENDERER_MANAGER_H_
#define HARMOVANTA_CORE2_AUDIO_RENDERER_AUDIO_RENDERER_MANAGER_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio_renderer/audio_renderer.h"
#include "utils/mutex.h"

namespace core2 {

class audio_renderer_manager {
 public:
  static audio_renderer_manager& instance();
  // Releases every active renderer.
  ~audio_renderer_manager();

  // The active renderer of `id`, created on first use. The id must be known.
  audio_renderer* get_renderer(int id) EXCLUDES(_mutex);
  // The ids of the active renderers, ascending.
  void active_ids(std::vector<int>& ids) EXCLUDES(_mutex);
  // The renderer id mapped for a file extension; 0 (nothing maps any).
  int renderer_for_extension(const std::string& extension) EXCLUDES(_mutex);
  // Deletes the active renderer of `id` (which must be active) and stores a
  // fresh one.
  void recreate_renderer(int id) EXCLUDES(_mutex);
  // Deletes every active renderer.
  void release_all() EXCLUDES(_mutex);

  audio_renderer_manager();
  audio_renderer_manager(const audio_renderer_manager&) = delete;
  audio_renderer_manager& operator=(const audio_renderer_manager&) = delete;

 private:
  // A new renderer of `id` (a known one), made by the factory.
  std::unique_ptr<audio_renderer> create(int id) const;

  mutex _mutex;
  const std::vector<int> _audio_renderers;  // the known ids
  std::map<int, std::unique_ptr<audio_renderer>> _active_audio_renderers GUARDED_BY(_mutex);
  std::map<std::string, int> _extensions GUARDED_BY(_mutex);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIO_RENDERER_AUDIO_RENDERER_MANAGER_H_
