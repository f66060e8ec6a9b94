/*
 * Exercises the mapped-file object against real files in a temporary directory. The cases follow
 * one object through its states: closed, open with bytes mapped, and open with nothing mapped.
 * Being open is therefore checked apart from data(), which is null in two of those states.
 */
#include "fuzzy/memory_mapped_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "fuzzy/tests/index_builder.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

using simstring::testing::write_file;

TEST(MemoryMappedFileTest, MapsAWholeFileReadOnly) {
  core2::testing::temp_dir dir;
  const std::string path = dir.file("data");
  // The length is given because a string built from the bare literal would end at the zero byte,
  // after 5 of the 11 bytes.
  write_file(path, std::string("hello\0world", 11));
  memory_mapped_file file;
  ASSERT_TRUE(file.open(path));
  EXPECT_TRUE(file.is_open());
  ASSERT_EQ(file.size(), 11u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), 11),
            std::string("hello\0world", 11));
  // Open on an open object fails and keeps the mapping.
  EXPECT_FALSE(file.open(path));
  EXPECT_EQ(file.size(), 11u);
  file.close();
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file.data(), nullptr);
  EXPECT_EQ(file.size(), 0u);
  // A closed object can be used again for another open.
  EXPECT_TRUE(file.open(path));
}

TEST(MemoryMappedFileTest, MissingFileDirectoryAndFifoStayClosed) {
  core2::testing::temp_dir dir;
  memory_mapped_file file;
  EXPECT_FALSE(file.open(dir.file("missing")));
  EXPECT_FALSE(file.is_open());
  EXPECT_FALSE(file.open(dir.path().string()));
  EXPECT_FALSE(file.is_open());
  const std::string fifo = dir.file("fifo");
  // A plain blocking open of a FIFO for reading waits for a writer, and none comes here, so a
  // regression would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(file.open(fifo));  // and does not block
  EXPECT_FALSE(file.is_open());
}

TEST(MemoryMappedFileTest, EmptyFileOpensWithNothingMapped) {
  core2::testing::temp_dir dir;
  write_file(dir.file("empty"), "");
  memory_mapped_file file;
  EXPECT_TRUE(file.open(dir.file("empty")));
  EXPECT_TRUE(file.is_open());
  EXPECT_EQ(file.data(), nullptr);
  EXPECT_EQ(file.size(), 0u);
}

TEST(MemoryMappedFileTest, Resize) {
  core2::testing::temp_dir dir;
  write_file(dir.file("data"), "0123456789");
  memory_mapped_file file;
  EXPECT_FALSE(file.resize(4));  // nothing open
  ASSERT_TRUE(file.open(dir.file("data")));
  EXPECT_TRUE(file.resize(4));
  EXPECT_EQ(file.size(), 4u);
  EXPECT_EQ(file.data()[3], '3');
  EXPECT_TRUE(file.resize(0));
  EXPECT_TRUE(file.is_open());
  // Shrinking to zero drops the mapping but leaves the object open, the same state an empty file
  // gives.
  EXPECT_EQ(file.data(), nullptr);
  // Beyond the end of a read-only file: refused, and the object closes.
  EXPECT_FALSE(file.resize(11));
  EXPECT_FALSE(file.is_open());
}

}  // namespace
}  // namespace core2
