// Twins - rips of one song with identical tags (another bitrate, another
// folder), which the web service gives one server id - each stay the song
// of their own file between two sync_peer processes of one account against
// both stand-ins on 127.0.0.1: another tool retags one of A's rips and the
// user imports one more, and B ends holding a copy of every rip A holds,
// each with its own file's hash, and nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core_facade/tests/two_device_sync.h"

namespace core2 {
namespace {

using namespace std::chrono_literals;
namespace fs = boost::filesystem;
using testing::device;
using testing::query;

class SyncTwinsEndToEnd : public testing::two_device_sync {
 protected:
  // A rip of "Alpha Twin" in A's music folder, from the seed of `ext`.
  void make_rip(int n, const std::string& ext, const std::string& genre = std::string()) {
    const fs::path file = a_.music() / ("Twin rip " + std::to_string(n) + "." + ext);
    fs::copy_file(testing::seed_path(ext), file, fs::copy_option::overwrite_if_exists);
    retag(file, genre);
  }
  static void retag(const fs::path& file, const std::string& genre) {
    testing::generic_tags tags;
    tags.title = "Alpha Twin";
    tags.artist = "Alpha Artist";
    tags.album = "Alpha Album";
    tags.track = 9;
    tags.genre = genre;
    testing::write_generic_tags(file.string(), tags);
  }
  // Title and hash of every song A holds as a file; of every copy B holds
  // of A's songs.
  std::vector<std::string> a_files() {
    return query(
        a_.db(),
        "SELECT song_title || '|' || song_content_hash FROM songs WHERE song_sp_id IS NULL "
        "ORDER BY 1");
  }
  std::vector<std::string> b_copies() {
    return query(b_.db(),
                 "SELECT song_title || '|' || song_content_hash FROM songs WHERE song_sp_id IS NOT "
                 "NULL ORDER BY 1");
  }
  std::vector<std::string> twins(device& d) {
    return query(d.db(),
                 "SELECT song_content_hash FROM songs WHERE song_title = 'Alpha Twin' ORDER BY 1");
  }
  static std::string joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += row + " ";
    return text;
  }
};

TEST_F(SyncTwinsEndToEnd, EachCopyFollowsItsOwnRip) {
  ASSERT_NO_FATAL_FAILURE(make_device(a_, "Alpha", 2));
  ASSERT_NO_FATAL_FAILURE(make_rip(1, "mp3"));
  ASSERT_NO_FATAL_FAILURE(make_rip(2, "flac"));
  ASSERT_NO_FATAL_FAILURE(make_rip(3, "ogg"));
  ASSERT_NO_FATAL_FAILURE(make_device(b_, "Bravo", 1));
  const double made_at = testing::wall_seconds();
  ASSERT_NO_FATAL_FAILURE(start(a_));
  ASSERT_NO_FATAL_FAILURE(start(b_));
  ASSERT_EQ(twins(a_).size(), 3u);
  ASSERT_TRUE(sync_until([&] { return b_copies() == a_files(); }))
      << "A: " << joined(a_files()) << "; B: " << joined(b_copies());

  // Another tool rewrites the tags of rip 2 (a long genre: the file's
  // bytes move), and the user adds rip 4; A imports both.
  const std::vector<std::string> before = twins(a_);
  // In a later second than the import read the files (a rescan knows a
  // changed file by its modification time).
  ASSERT_TRUE(testing::wait_past(made_at, 2));
  ASSERT_NO_FATAL_FAILURE(retag(a_.music() / "Twin rip 2.flac", std::string(6000, 'g')));
  ASSERT_NO_FATAL_FAILURE(make_rip(4, "m4a"));
  a_.process->ask("rescan", "imported");
  const std::vector<std::string> after = twins(a_);
  ASSERT_EQ(after.size(), 4u) << joined(after);
  std::size_t kept = 0;
  for (const std::string& hash : before)
    for (const std::string& now : after) kept += hash == now ? 1 : 0;
  ASSERT_EQ(kept, 2u) << "the retag did not change the file's hash: " << joined(after);

  auto settled = [&] { return b_copies() == a_files(); };
  EXPECT_TRUE(sync_until(settled)) << "A: " << joined(a_files()) << "; B: " << joined(b_copies());
  EXPECT_TRUE(stays_after_two_rounds(settled))
      << "A: " << joined(a_files()) << "; B: " << joined(b_copies());
  EXPECT_EQ(twins(b_), after);
}

}  // namespace
}  // namespace core2
