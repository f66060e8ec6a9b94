// Import sources: what an importer is asked to import.
//
// core2::media_source is the base of every source and carries the batch
// size: how many new and changed songs an importer collects before it
// writes them. core2::directories_tree_source lists the folders (or single
// files) to walk, in order, and the folders to pass over when the walk
// meets them.
//
//   std::unique_ptr<media_source> src(new directories_tree_source(
//       {music_folder}, 100, {}));
//   importer_manager::instance().add_source(iidDirectory, std::move(src));
//
// Paths are the file system's bytes (UTF-8 on this system).
//
// Threads: a source is built on one thread and handed to an importer,
// which owns it from then on and reads it on its worker.
#ifndef HARMOVANTA_CORE2_IMPORTER_MEDIA_SOURCE_H_
#define HARMOVANTA_CORE2_IMPORTER_MEDIA_SOURCE_H_

#include <string>
#include <vector>

namespace core2 {

class media_source {
 public:
  explicit media_source(int batch_size = 100) : batch_size(batch_size) {}
  virtual ~media_source() = default;

  // New plus changed songs collected before a batch is written.
  int batch_size;
};

class directories_tree_source : public media_source {
 public:
  // No folders, batch size 100.
  directories_tree_source() = default;
  directories_tree_source(std::vector<std::string> directories, int batch_size,
                          std::vector<std::string> excluded_directories);

  // True when `path` equals an entry of the excluded list byte for byte.
  bool contains(const std::string& path) const;

  std::vector<std::string> directories;
  std::vector<std::string> excluded_directories;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_MEDIA_SOURCE_H_
