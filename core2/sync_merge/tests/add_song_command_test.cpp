#include "sync_merge/add_song_command.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "core/testing/started_library.h"
#include "synchronization/synchronization_manager.h"
#include "uploads/artwork_demand_listener.h"
#include "uploads/content_hasher.h"

namespace core2 {
namespace {

using outcome = std::tuple<int, std::int64_t, bool>;

// Every file's content hash is `hash`.
struct fixed_hash : content_hasher {
  explicit fixed_hash(std::uint32_t h) : hash(h) {}
  std::uint32_t content_hash(const std::string&) override { return hash; }
  std::uint32_t hash;
};

// Keeps the server ids asked for in the background.
struct asked_artworks : artwork_demand_listener {
  std::vector<std::string>* asked = nullptr;
  void queue_artwork_request(const std::string& server_id) override { asked->push_back(server_id); }
  void flush_artwork_requests(int) override {}
  void fetch_artwork(const song&, int) override {}
};

// A received file in the peer folder; the content hash of every file is 7,
// the hash the test library's songs carry.
class AddSongCommandTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    content_hasher::slot().set(&hash_);
    artworks_.asked = &asked_;
    artwork_demand_listener::slot().set(&artworks_);
    connection_ = synchronization_manager::instance().connect_get_song_result(
        [this](int code, std::int64_t id, bool streamed) {
          heard_.emplace_back(code, id, streamed);
        });
    received_ = dir_.file("srv-x.song");
    std::ofstream(received_) << "audio";
  }
  void TearDown() override {
    content_hasher::slot().set(nullptr);
    artwork_demand_listener::slot().set(nullptr);
  }
  // A remote song of the device "owner" with the server id "srv-x".
  std::int64_t remote(const std::string& remote_name) {
    const std::int64_t id = add_song(remote_name, "owner");
    exec({"UPDATE songs SET song_server_id = 'srv-x' WHERE song_id = ?", {id}});
    return id;
  }
  std::vector<std::string> rows() {
    return texts(
        "SELECT song_id || ' ' || song_filename || ' ' || (song_sp_id IS NULL) FROM songs ORDER BY "
        "song_id");
  }

  std::string received_;
  std::vector<outcome> heard_;
  std::vector<std::string> asked_;
  fixed_hash hash_{7};
  asked_artworks artworks_;
  boost::signals2::scoped_connection connection_;
};

TEST_F(AddSongCommandTest, MatchingRemoteRowsPointAtTheRenamedFile) {
  const std::int64_t a = remote("C:\\Music\\song.mp3");
  const std::int64_t b = remote("/home/ann/song.mp3");
  add_song_command(received_, "srv-x", false, 0).execute();
  EXPECT_EQ(heard_, (std::vector<outcome>{{0, a, false}, {0, b, false}}));
  const std::vector<std::string> now = rows();
  ASSERT_EQ(now.size(), 2u);
  const std::regex local(std::to_string(a) + " " + dir_.path().string() +
                         "/HARMOVANTA[0-9a-f]{32}_song\\.mp3 1");
  EXPECT_TRUE(std::regex_match(now[0], local)) << now[0];
  EXPECT_EQ(now[1].substr(now[1].find(' ')), now[0].substr(now[0].find(' '))) << "one file";
  EXPECT_FALSE(boost::filesystem::exists(received_));
  // No cover in the file and no artwork of its own: the web service is asked.
  EXPECT_EQ(asked_, std::vector<std::string>{"srv-x"});
}

TEST_F(AddSongCommandTest, StreamedFileKeepsItsNameAndAsksForNoArtwork) {
  const std::int64_t a = remote("song.mp3");
  add_song_command(received_, "srv-x", true, 0).execute();
  EXPECT_EQ(heard_, (std::vector<outcome>{{0, a, true}}));
  EXPECT_EQ(rows(), std::vector<std::string>{std::to_string(a) + " " + received_ + " 1"});
  EXPECT_TRUE(asked_.empty());
}

TEST_F(AddSongCommandTest, FileOfNoRemoteRowStaysWhereItArrived) {
  const std::int64_t other_hash = remote("song.mp3");
  exec({"UPDATE songs SET song_content_hash = 8 WHERE song_id = ?", {other_hash}});
  add_song("local.mp3");  // local, same server id after the update below
  exec("UPDATE songs SET song_server_id = 'srv-x'");
  add_song_command(received_, "srv-x", false, 0).execute();
  EXPECT_EQ(heard_, (std::vector<outcome>{{-3, -1, false}}));
  EXPECT_TRUE(boost::filesystem::exists(received_));
}

// A song streamed again before the library took the first stream's file
// arrives whole twice: the second copy, which no row takes, is deleted
// (no stream serves it here any more); the first stays the song's file. A
// streamed file that is not the song (another content hash) goes too.
TEST_F(AddSongCommandTest, AStreamedCopyNoRowTakesIsDeleted) {
  const std::int64_t a = remote("song.mp3");
  const std::string first = dir_.file("HARMOVANTA" + std::string(32, '1') + "_song.mp3");
  const std::string second = dir_.file("HARMOVANTA" + std::string(32, '2') + "_song.mp3");
  std::ofstream(first) << "audio";
  std::ofstream(second) << "audio";
  add_song_command(first, "srv-x", true, 0).execute();
  add_song_command(second, "srv-x", true, 0).execute();
  EXPECT_EQ(heard_, (std::vector<outcome>{{0, a, true}, {-3, -1, true}}));
  EXPECT_EQ(rows(), std::vector<std::string>{std::to_string(a) + " " + first + " 1"});
  EXPECT_TRUE(boost::filesystem::exists(first));
  EXPECT_FALSE(boost::filesystem::exists(second)) << "the unused copy stays in the cache";
  // The first copy's report again (a row names it): it stays.
  add_song_command(first, "srv-x", true, 0).execute();
  EXPECT_TRUE(boost::filesystem::exists(first));

  const std::string other = dir_.file("HARMOVANTA" + std::string(32, '3') + "_other.mp3");
  std::ofstream(other) << "audio";
  remote("other.mp3");
  hash_.hash = 8;
  add_song_command(other, "srv-x", true, 0).execute();
  EXPECT_FALSE(boost::filesystem::exists(other));
}

TEST(AddSongCommandNameTest, OnlyTheLastPartOfTheRemoteNameIsUsed) {
  const std::regex name("HARMOVANTA[0-9a-f]{32}_(.*)");
  struct row {
    const char* remote;
    const char* leaf;
  } const cases[] = {
      {"C:\\Music\\a.mp3", "a.mp3"},
      {"/x/../../b.mp3", "b.mp3"},
      {"..\\..", "song"},
      {"dir/", "song"},
      {"plain.mp3", "plain.mp3"},
  };
  for (const row& c : cases) {
    std::smatch m;
    const std::string got = add_song_command::library_name(c.remote);
    ASSERT_TRUE(std::regex_match(got, m, name)) << got;
    EXPECT_EQ(m[1].str(), c.leaf) << c.remote;
  }
}

}  // namespace
}  // namespace core2
