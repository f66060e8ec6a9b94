/*
 * Calls upload_edited_song and checks which requests reach the shared communication manager, and
 * in which order. The fixture's observer copies the fields of each accepted request into a list,
 * so the tests compare plain values and need no reply from the service.
 */
#include "uploads/upload_edited_song.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uploads/remove_songs_request.h"
#include "uploads/upload_songs_request.h"
#include "core/testing/started_library.h"
#include "web_client/communication_manager.h"

namespace core2 {
namespace {

// What the communication manager was handed, in order.
struct posted {
  std::string method;
  std::vector<std::string> removed;
  std::vector<upload_song_json_t> uploaded;
  int tag;
};

class UploadEditedSongTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    communication_manager::instance().set_post_observer([this](const comm_request& r) {
      posted p;
      p.tag = r.tag();
      if (auto* remove = dynamic_cast<const remove_songs_request*>(&r)) {
        p.method = remove->method();
        p.removed = remove->songs();
      } else if (auto* upload = dynamic_cast<const upload_songs_request*>(&r)) {
        p.method = upload->method();
        p.uploaded = upload->songs();
      }
      // Requests of other types are recorded too, with an empty method, so an unexpected extra
      // post breaks the size checks.
      seen.push_back(p);
    });
  }
  void TearDown() override {
    // The observer captures the fixture, so it is removed before the fixture goes away.
    communication_manager::instance().set_post_observer({});
    communication_manager::instance().stop();
  }

  static song_metadata edited() {
    song_metadata song;
    // 2^53 + 1, the first positive integer a double cannot hold: an id that passed through a
    // double would come out ending in 992 instead of 993.
    song.id = 9007199254740993LL;
    song.title = "Title";
    song.artist_name = "Artist";
    song.composer = "Composer";
    song.album_name = "Album";
    song.genre = "Rock, Pop";
    song.copyright = "(c) 2026";
    song.track = 7;
    song.disc_number = 2;
    // Above 32 bits on purpose: 4294967296 + 245000 must be sent as 245000.
    song.duration = (std::int64_t{1} << 32) + 245000;
    return song;
  }

  std::vector<posted> seen;
};

TEST_F(UploadEditedSongTest, ANeverUploadedSongIsOnlyUploaded) {
  upload_edited_song(edited());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "upload_songs");
  ASSERT_EQ(seen[0].uploaded.size(), 1u);
  const upload_song_json_t& e = seen[0].uploaded[0];
  EXPECT_EQ(e.localId, "9007199254740993");
  EXPECT_EQ(e.title, "Title");
  EXPECT_EQ(e.artist, "Artist");
  EXPECT_EQ(e.composer, "Composer");
  EXPECT_EQ(e.album, "Album");
  EXPECT_EQ(e.genre, "Rock, Pop");
  EXPECT_EQ(e.copyright, "(c) 2026");
  EXPECT_EQ(e.track, 7);
  EXPECT_EQ(e.duration, 245000) << "the low 32 bits";
  // The song's track 7 and disc 2 are positions, and neither may end up in a count.
  EXPECT_EQ(e.trackCount, 0);
  EXPECT_EQ(e.discCount, 0);
  EXPECT_EQ(seen[0].tag, 0);
}

TEST_F(UploadEditedSongTest, AnUploadedSongIsRemovedFirst) {
  song_metadata song = edited();
  // The server id is the only difference from the test above, and it alone brings in the removal.
  song.server_id = "srv-42";
  upload_edited_song(song);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "remove_songs");
  EXPECT_EQ(seen[0].removed, (std::vector<std::string>{"srv-42"}));
  EXPECT_EQ(seen[0].tag, 0);
  EXPECT_EQ(seen[1].method, "upload_songs");
  ASSERT_EQ(seen[1].uploaded.size(), 1u);
  EXPECT_EQ(seen[1].uploaded[0].localId, "9007199254740993");
}

}  // namespace
}  // namespace core2
