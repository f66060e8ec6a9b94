/*
 * Checks the defaults of a directories source and that its exclusion list compares whole paths as
 * plain text.
 */
#include "importer/media_source.h"

#include <gtest/gtest.h>

namespace core2 {
namespace {

TEST(MediaSourceTest, ExcludedFoldersMatchOnlyByExactText) {
  const directories_tree_source empty;
  EXPECT_EQ(empty.batch_size, 100);
  EXPECT_TRUE(empty.directories.empty());
  EXPECT_FALSE(empty.contains(""));

  const directories_tree_source src({"/music"}, 25, {"/music/skip", "/music/Other"});
  EXPECT_EQ(src.batch_size, 25);
  // "/music/other" differs from an excluded path only in case, "/music/skip/" only by a slash;
  // neither matches, nor does a child of "/music/skip".
  struct row {
    const char* path;
    bool excluded;
  } const cases[] = {
      {"/music/skip", true},   {"/music/Other", true},   {"/music/other", false},
      {"/music/skip/", false}, {"/music/skip/a", false}, {"/music", false},
  };
  for (const row& c : cases) EXPECT_EQ(src.contains(c.path), c.excluded) << c.path;
}

}  // namespace
}  // namespace core2
