/*
 * Checks which songs survive the clean-up of songs that share a server id. Both tests insert rows
 * straight into a started library through song(), run the command and then look the rows up by id.
 * The first goes through a table of pairs, each a remote copy and one other song; the second
 * checks that a playlist's stored count is computed again after a removal.
 */
#include "synchronization/clean_duplicates_from_sync_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/database_id.h"
#include "core/testing/started_library.h"

namespace core2 {
namespace {

class CleanDuplicatesFromSyncCommandTest : public testing::started_library {
 protected:
  // A song with a server id, content hash and album; remote with a sync point.
  std::int64_t song(const std::string& file, const std::string& server_id, int hash, int album,
                    bool remote) {
    exec("INSERT OR IGNORE INTO sync_points (sp_type, sp_name) VALUES (1, 'peer')");
    exec({"INSERT OR IGNORE INTO albums (album_id, album_name) VALUES (?, ?)",
          {album, "album" + std::to_string(album)}});
    // The CASE has no ELSE, so a song that is not remote gets a NULL song_sp_id, which is what
    // makes it local here.
    exec(
        {"INSERT INTO songs (song_filename, song_server_id, song_content_hash, song_album_id, "
         "song_sp_id) VALUES (?, ?, ?, ?, CASE WHEN ? THEN (SELECT sp_id FROM sync_points WHERE "
         "sp_name = 'peer') END)",
         {file, server_id, hash, album, remote}});
    return db().last_insert_rowid();
  }
  bool exists(std::int64_t id) {
    return number({"SELECT COUNT(*) FROM songs WHERE song_id = ?", {id}}) == 1;
  }
};

// A hash of 0 stands for a song without a hash. Both songs of a case get the same server id, so
// hash, album and side decide the outcome.
struct duplicate_case {
  const char* name;
  int remote_hash, remote_album;  // the remote copy
  int other_hash, other_album;    // the song of the same server id
  bool other_remote;
  bool removed;  // the first remote copy
};

TEST_F(CleanDuplicatesFromSyncCommandTest, RemovesRemoteCopiesOnly) {
  const duplicate_case cases[] = {
      {"same hash as a local song", 7, 1, 7, 1, false, true},
      {"remote copy without hash", 0, 1, 7, 1, false, true},
      {"local song without hash", 7, 1, 0, 1, false, true},
      {"other hash than the local song", 7, 1, 8, 1, false, false},
      {"other album than the local song", 7, 1, 7, 2, false, false},
      {"remote without hash beside a hashed remote", 0, 1, 7, 1, true, true},
      {"two hashed remotes", 7, 1, 8, 1, true, false},
  };
  int n = 0;
  for (const duplicate_case& c : cases) {
    // A server id per case (srv1, srv2 and so on) keeps songs left by earlier cases from pairing
    // with these two.
    const std::string server = "srv" + std::to_string(++n);
    const std::int64_t copy = song("/r/" + server, server, c.remote_hash, c.remote_album, true);
    const std::int64_t other =
        song("/o/" + server, server, c.other_hash, c.other_album, c.other_remote);
    // Read after both inserts and before the command, so that the count below sees just what the
    // clean-up itself would log.
    const std::int64_t last = number("SELECT MAX(cl_id) FROM change_log");
    clean_duplicates_from_sync_command(didDefault).execute();
    EXPECT_EQ(!exists(copy), c.removed) << c.name;
    EXPECT_TRUE(exists(other)) << c.name;
    // The clean-up logs nothing (the log records from the library's start).
    EXPECT_EQ(number({"SELECT COUNT(*) FROM change_log WHERE cl_id > ?", {last}}), 0) << c.name;
  }
}

TEST_F(CleanDuplicatesFromSyncCommandTest, RecountsPlaylistsWhenSongsWereRemoved) {
  const std::int64_t copy = song("/r/a", "a", 7, 1, true);
  song("/l/a", "a", 7, 1, false);
  exec("INSERT INTO playlists (playlist_name) VALUES ('mix')");
  const std::int64_t playlist = db().last_insert_rowid();
  exec(
      {"INSERT INTO playlist_songs (pls_playlist_id, pls_song_id, pls_song_order) VALUES (?, ?, 0)",
       {playlist, copy}});
  // The playlist holds one entry. Taking one off the false 5 would give 4, so the expected 0 shows
  // a real recount.
  exec({"UPDATE playlists SET playlist_song_count = 5 WHERE playlist_id = ?", {playlist}});

  clean_duplicates_from_sync_command(didDefault).execute();
  EXPECT_FALSE(exists(copy));
  EXPECT_EQ(number({"SELECT playlist_song_count FROM playlists WHERE playlist_id = ?", {playlist}}),
            0);
}

}  // namespace
}  // namespace core2
