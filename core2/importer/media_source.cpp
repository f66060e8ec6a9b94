/*
 * Builds a folder source by taking over the two lists it is given, and answers by a linear search
 * whether a path is excluded.
 */
#include "importer/media_source.h"

#include <algorithm>
#include <utility>

namespace core2 {

directories_tree_source::directories_tree_source(std::vector<std::string> directories,
                                                 int batch_size,
                                                 std::vector<std::string> excluded_directories)
    : media_source(batch_size),
      directories(std::move(directories)),
      excluded_directories(std::move(excluded_directories)) {}

bool directories_tree_source::contains(const std::string& path) const {
  // Whole strings are compared: with "/a/b" excluded, neither "/a/b/" nor "/a/b/c" matches.
  return std::find(excluded_directories.begin(), excluded_directories.end(), path) !=
         excluded_directories.end();
}

}  // namespace core2
