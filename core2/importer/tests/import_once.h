// Test helper: one run of a directory importer over `roots`, to its end
// (the done callback); the clean-up and uploads that follow may still run.
#ifndef HARMOVANTA_CORE2_IMPORTER_TESTS_IMPORT_ONCE_H_
#define HARMOVANTA_CORE2_IMPORTER_TESTS_IMPORT_ONCE_H_

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "importer/directory_importer.h"
#include "importer/media_source.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace testing {

inline void import_once(std::vector<std::string> roots) {
  std::atomic<int> done{0};
  directory_importer imp;
  imp.set_callbacks({}, [&](int, int) { ++done; });
  imp.add_source(
      std::unique_ptr<media_source>(new directories_tree_source(std::move(roots), 100, {})));
  ASSERT_TRUE(imp.start());
  ASSERT_TRUE(wait_until([&] { return done == 1; }));
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_TESTS_IMPORT_ONCE_H_
