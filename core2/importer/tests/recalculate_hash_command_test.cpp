/*
 * Runs the hash command directly against a started library and reads its results from the `songs`
 * table. A stored hash of 0 marks a song as not hashed yet, so the tests clear hashes to make
 * songs eligible and expect 0 to stay where nothing could be computed. The listener connected in
 * `SetUp` counts library notifications, and the timer flags show whether the run asked for a
 * synchronization.
 */
#include "importer/recalculate_hash_command.h"

#include <gtest/gtest.h>

#include <chrono>

#include <fstream>
#include <string>

#include "core/testing/started_library.h"
#include "synchronization/synchronization_manager.h"
#include "utils/murmur_hash.h"

namespace core2 {
namespace {

class RecalculateHashCommandTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    // Connected after the base set-up, so the count starts from a started library.
    synchronization_manager::instance().connect_library_changed([this] { ++library_changes_; });
  }

  // A file of `size` bytes of `fill`; its path.
  std::string make_file(const std::string& name, std::size_t size, char fill) {
    const std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
    return path;
  }
  std::int64_t hash_of(std::int64_t song_id) {
    return number({"SELECT song_content_hash FROM songs WHERE song_id = ?", {song_id}});
  }
  void clear_hash(std::int64_t song_id) {
    exec({"UPDATE songs SET song_content_hash = 0 WHERE song_id = ?", {song_id}});
  }

  int library_changes_ = 0;
};

TEST_F(RecalculateHashCommandTest, RunsAtItsTablePriorityOnItsDatabase) {
  recalculate_hash_command command(didDefault);
  EXPECT_EQ(command.priority(), 10);
  EXPECT_EQ(command.db_id(), didDefault);
}

TEST_F(RecalculateHashCommandTest, HashesLocalSongsWithoutHashOnly) {
  // The countdown holds: the flags the call armed stay to be seen.
  synchronization_manager::instance().set_timer_tick_for_testing(std::chrono::milliseconds(0));
  const std::string zeros = make_file("zeros.mp3", 2048, 0);
  const std::string other = make_file("other.mp3", 4096, 'x');
  const std::int64_t local = add_song(zeros);
  const std::int64_t local2 = add_song(other);
  const std::int64_t missing = add_song(dir_.file("gone.mp3"));
  const std::int64_t hashed = add_song(zeros);  // keeps its hash 7
  const std::int64_t remote = add_song(zeros, "phone");
  // `hashed` is left out on purpose: its file is there, so a changed value would mean the command
  // had hashed it again.
  for (const std::int64_t id : {local, local2, missing, remote}) clear_hash(id);

  recalculate_hash_command(didDefault).execute();

  // The zero kilobyte's hash has its top bit set: stored as a negative number.
  EXPECT_EQ(hash_of(local), -1310394293);
  // The file holds one repeated byte, so a kilobyte from anywhere in it gives the same hash.
  const std::string middle(1024, 'x');
  // The cast gives the signed 32-bit form the column holds, as with the negative value above.
  EXPECT_EQ(hash_of(local2),
            static_cast<std::int32_t>(murmur_hash2(middle.data(), middle.size(), 0)));
  EXPECT_EQ(hash_of(missing), 0);
  EXPECT_EQ(hash_of(hashed), 7);
  EXPECT_EQ(hash_of(remote), 0);
  // Two songs got a hash, yet the run notifies once.
  EXPECT_EQ(library_changes_, 1);
  EXPECT_EQ(synchronization_manager::instance().timer_flags(), 2);
}

TEST_F(RecalculateHashCommandTest, NothingToHashNotifiesNothing) {
  add_song(dir_.file("hashed.mp3"));                      // hash 7
  clear_hash(add_song(dir_.file("missing.mp3")));         // no file: stays 0
  clear_hash(add_song(make_file("small.mp3", 1024, 1)));  // too small: stays 0
  recalculate_hash_command(didDefault).execute();
  EXPECT_EQ(library_changes_, 0);
  EXPECT_EQ(synchronization_manager::instance().timer_flags(), 0);
  // The missing and the small file; the first song still has its 7.
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs WHERE song_content_hash = 0"), 2);
}

}  // namespace
}  // namespace core2
