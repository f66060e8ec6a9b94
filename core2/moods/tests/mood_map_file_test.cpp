// The mood map file: written after every installed map, read at start, and
// deleted when it cannot be read, whatever is wrong with it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/archive/basic_archive.hpp>

#include "moods/mood_manager.h"
#include "moods/tests/mood_fixture.h"
#include "utils/log.h"
#include "utils/testing/held_write.h"
#include "utils/testing/polling_probe.h"

namespace {

// The largest block asked of operator new on a thread while it watches.
thread_local bool watching_allocations = false;
thread_local std::size_t largest_allocation = 0;

}  // namespace

// The replaced operator new allocates with malloc, so free is its match.
// The nothrow forms are replaced too: the libraries' nothrow allocations
// (boost's directory iterator) are freed through the plain delete below,
// so they must come from malloc as well.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
void* watched_malloc(std::size_t size) noexcept {
  if (watching_allocations && size > largest_allocation) largest_allocation = size;
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = watched_malloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return watched_malloc(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace core2 {
namespace {

// The largest single block the calling thread asks for between the
// watcher's start and `largest()`.
class allocation_watch {
 public:
  allocation_watch() {
    largest_allocation = 0;
    watching_allocations = true;
  }
  ~allocation_watch() { watching_allocations = false; }
  std::size_t largest() const { return largest_allocation; }
};

class MoodMapFileTest : public testing::mood_fixture {
 protected:
  std::string read_file() {
    std::ifstream in(map_file_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void write_file(const std::string& bytes) {
    std::ofstream out(map_file_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Installs `moods` and `map` as a translated reply would, which writes
  // the file.
  void install(mood_manager& manager, std::vector<mood> moods, song_moods_map map) {
    manager.on_song_ids(0, moods, map, mood_manager::completion());
  }
  // Everything a query can see of a manager's map.
  std::string describe(mood_manager& manager, const std::vector<std::int64_t>& songs) {
    std::string text;
    for (std::int64_t song : songs) {
      std::vector<mood_selection> moods;
      manager.moods_of_song(song, moods);
      for (mood_selection& m : moods) {
        text += "song " + std::to_string(song) + " mood " + std::to_string(m.mood) + ":";
        for (std::int64_t s : m.songs) text += " " + std::to_string(s);
        for (int group = 0; group < mood_group_count; ++group) {
          std::vector<mood_selection> related;
          manager.related_moods(m, group, related);
          text += " |";
          for (mood_selection& r : related) text += " " + std::to_string(r.mood);
        }
        text += "\n";
      }
    }
    return text;
  }
};

TEST_F(MoodMapFileTest, ReplyIsStoredAndARestartLoadsTheSameMap) {
  const std::int64_t a = add_song("a"), b = add_song("b"), c = add_song("c");
  std::string before;
  {
    mood_manager manager;
    EXPECT_FALSE(exists(map_file_));
    give_reply(manager,
               "[{\"relations\":[{\"mood\":1,\"relation\":0.7},{\"mood\":2,\"relation\":0.2}],"
               "\"songs\":[\"srv-a\",\"srv-b\"]},"
               "{\"relations\":[{\"mood\":0,\"relation\":0.5}],\"songs\":[\"srv-b\"]},"
               "{\"relations\":[],\"songs\":[\"srv-c\"]}]");
    EXPECT_TRUE(exists(map_file_));
    EXPECT_FALSE(exists(map_file_ + ".tmp"));
    before = describe(manager, {a, b, c});
  }
  EXPECT_NE(before.find("mood 2: " + std::to_string(c)), std::string::npos) << before;
  mood_manager restarted;
  EXPECT_EQ(describe(restarted, {a, b, c}), before);
}

// A map being written to the file (held: the temporary file is a FIFO
// nobody reads yet) is already the one queries see.
TEST_F(MoodMapFileTest, QueriesSeeTheNewMapWhileItIsWritten) {
  mood_manager manager;
  const int before = manager.generation();
  testing::held_write held(map_file_ + ".tmp");
  ASSERT_TRUE(held.made());
  std::atomic<bool> installed{false};
  std::thread installing([&] {
    install(manager, std::vector<mood>(1), song_moods_map());
    installed = true;
  });
  testing::polling_probe asking(
      [&] { return manager.generation() == before + 1 && !manager.has_no_moods(); });
  const bool answered = asking.answered_within(std::chrono::seconds(5));
  const bool installed_before = installed;
  const std::string written = held.release();
  installing.join();
  asking.finish();
  EXPECT_TRUE(answered) << "the queries waited for the file's write";
  EXPECT_FALSE(installed_before);
  EXPECT_FALSE(written.empty());
}

TEST_F(MoodMapFileTest, ReplyWithoutMoodsStoresAnEmptyMap) {
  add_song("a");
  {
    mood_manager manager;
    give_reply(manager, "[{\"relations\":[],\"songs\":[\"srv-a\"]}]");
    give_reply(manager, "[]");
    EXPECT_TRUE(manager.has_no_moods());
  }
  mood_manager restarted;
  EXPECT_TRUE(restarted.has_no_moods());
  EXPECT_TRUE(exists(map_file_));
}

// A file that cannot be read is deleted and the manager starts empty, and
// the next reply writes a good file again.
TEST_F(MoodMapFileTest, DamagedFileIsDeletedAndTheManagerStartsEmpty) {
  std::string good;
  {
    mood_manager manager;
    mood one;
    one.songs = {0x0102030405060708};
    install(manager, {one}, {{0x0102030405060708, {0}}});
    good = read_file();
  }
  ASSERT_GT(good.size(), 60u);
  ASSERT_EQ(good.compare(8, 22, "serialization::archive"), 0);
  ASSERT_EQ(static_cast<unsigned char>(good[30]), boost::archive::BOOST_ARCHIVE_VERSION());
  // The song count stands right before the first song id.
  const char id_bytes[] = {8, 7, 6, 5, 4, 3, 2, 1};
  const std::size_t id_at = good.find(std::string(id_bytes, 8));
  ASSERT_NE(id_at, std::string::npos);
  std::uint64_t count = 0;
  std::memcpy(&count, &good[id_at - 8], 8);
  ASSERT_EQ(count, 1u);

  auto patched = [&](std::size_t at, std::uint64_t value, std::size_t width) {
    std::string bytes = good;
    std::memcpy(&bytes[at], &value, width);
    return bytes;
  };
  std::mt19937 rng(5);
  std::string noise(4096, '\0');
  for (char& ch : noise) ch = static_cast<char>(rng());

  struct row {
    const char* what;
    std::string bytes;
  };
  const row rows[] = {
      {"empty", ""},
      {"truncated", good.substr(0, good.size() / 2)},
      {"cut before the last byte", good.substr(0, good.size() - 1)},
      {"random bytes", noise},
      {"huge song count", patched(id_at - 8, std::uint64_t(1) << 40, 8)},
      {"song count beyond any vector", patched(id_at - 8, ~std::uint64_t(0) >> 1, 8)},
      {"huge signature length", patched(0, std::uint64_t(1) << 60, 8)},
      {"older library version", patched(30, good[30] - 1, 1)},
      {"newer library version", patched(30, good[30] + 1, 1)},
      {"32-bit long", patched(33, 4, 1)},
      {"larger than any mood map", std::string(mood_manager::max_file_bytes + 1, '\0')},
  };
  for (const row& r : rows) {
    write_file(r.bytes);
    mood_manager manager;
    EXPECT_TRUE(manager.has_no_moods()) << r.what;
    EXPECT_FALSE(exists(map_file_)) << r.what;
  }

  add_song("a");
  mood_manager manager;
  give_reply(manager, "[{\"relations\":[],\"songs\":[\"srv-a\"]}]");
  mood_manager restarted;
  EXPECT_FALSE(restarted.has_no_moods());

  // A count the file cannot hold is refused before memory is taken for it
  // (64 M song ids would be one block of 512 MB): reading the small file
  // asks for no block near that size.
  write_file(patched(id_at - 8, std::uint64_t(1) << 26, 8));
  std::size_t largest = 0;
  {
    allocation_watch watch;
    mood_manager hostile;
    EXPECT_TRUE(hostile.has_no_moods());
    largest = watch.largest();
  }
  EXPECT_LT(largest, std::size_t(1) << 20);
}

TEST_F(MoodMapFileTest, FolderInPlaceOfTheFileIsLeftAlone) {
  boost::filesystem::create_directory(map_file_);
  mood_manager manager;
  EXPECT_TRUE(manager.has_no_moods());
  EXPECT_TRUE(boost::filesystem::is_directory(map_file_));
}

// A map that cannot be put in place (here a folder holds the file's name)
// is reported, and no temporary file stays behind.
TEST_F(MoodMapFileTest, FailedRenameIsReportedAndLeavesNoTemporaryFile) {
  boost::filesystem::create_directory(map_file_);
  mood_manager manager;
  enable_error_log();
  ::testing::internal::CaptureStderr();
  install(manager, {mood{}}, song_moods_map{});
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("mood_manager: the mood map is not saved"), std::string::npos) << errors;
  EXPECT_FALSE(boost::filesystem::exists(map_file_ + ".tmp"));
  EXPECT_TRUE(boost::filesystem::is_directory(map_file_));
}

// A file in the right format can still name moods it does not have: such
// entries are never handed out.
TEST_F(MoodMapFileTest, StoredIndicesBeyondTheMoodsAreNeverUsed) {
  {
    mood_manager manager;
    mood one;
    one.songs = {10};
    one.groups[mood_group_same].push_back({7, 0.9});
    one.groups[mood_group_same].push_back({0, 0.9});
    install(manager, {one}, {{10, {0, 9, 4000000000u}}});
  }
  mood_manager restarted;
  std::vector<mood_selection> moods;
  restarted.moods_of_song(10, moods);
  ASSERT_EQ(moods.size(), 1u);
  EXPECT_EQ(moods[0].mood, 0);
  std::vector<mood_selection> related;
  restarted.related_moods(moods[0], mood_group_same, related);
  ASSERT_EQ(related.size(), 1u);
  EXPECT_EQ(related[0].mood, 0);
}

}  // namespace
}  // namespace core2
