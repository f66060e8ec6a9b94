/*
 * Starts a core on a generated music folder and then works on its database from both ends.
 * Playlists and remote songs are written by SQL through the core's own connection, so SetUp must
 * have finished before any helper runs. The ids these helpers return are what the cases compare
 * with the stored entries and with the ids read from the rows of a list model. Only playlist()
 * announces its change; a bare exec() or remoteSong() tells the open lists nothing.
 */
#include "playlists_fixture.h"

#include "core/dbo_manager.h"
#include "gui_test.h"
#include "item.h"
#include "list_model.h"
#include "list_view.h"
#include "music_library/collections_manager.h"
#include "playlist_item.h"
#include "song_items.h"

void PlaylistsFixture::SetUp() {
  theme_ = std::make_unique<WithDarkTheme>();
  home_ = std::make_unique<gui_test::TemporaryHome>();
  ASSERT_TRUE(home_->isValid());
  QVector<gui_test::TaggedSong> songs;
  for (int i = 1; i <= kSongs; ++i) {
    gui_test::TaggedSong song;
    song.title = QStringLiteral("Song %1").arg(i, 2, 10, QLatin1Char('0'));
    song.artist = i <= 5 ? QStringLiteral("Aurora Lane") : QStringLiteral("Basalt");
    // Integer division puts three songs in an album: 1 to 3 in Album 1, 4 to 6 in Album 2, and
    // song 10 alone in Album 4. Album 2 therefore spans both artists, who change after song 5.
    song.album = QStringLiteral("Album %1").arg((i - 1) / 3 + 1);
    song.genre = QStringLiteral("Pop");
    song.track = i;
    songs.append(song);
  }
  QString error;
  ASSERT_TRUE(home_->writeMusic(songs, &error)) << error.toStdString();
  core_ = std::make_unique<gui_test::StartedCore>(*home_);
  ASSERT_TRUE(core_->isValid());
  ASSERT_TRUE(core_->waitForImport());
  ASSERT_TRUE(gui_test::waitUntil([&] { return core_->songCount() == kSongs; }, 60000));
}

// The core goes before the home folder it runs on. After a SetUp that stopped early, resetting an
// empty pointer does nothing.
void PlaylistsFixture::TearDown() {
  core_.reset();
  home_.reset();
  theme_.reset();
}

// A failed statement ends only this function; the caller carries on with the test already marked
// as failed.
void PlaylistsFixture::exec(const orm::bound_sql& sql) {
  const orm::status done = core2::dbo_manager::instance().dbo().run(sql);
  ASSERT_TRUE(done) << sql.text << ": " << done.to_string();
}

std::int64_t PlaylistsFixture::selectInt(const orm::bound_sql& sql) {
  std::int64_t value = -1;  // also when no row came
  const orm::query_result read =
      core2::dbo_manager::instance().dbo().select_first_int64(sql, value);
  EXPECT_FALSE(read.failed()) << sql.text << ": " << read.status().to_string();
  return value;
}

std::int64_t PlaylistsFixture::songId(const std::string& title) {
  return selectInt({"SELECT song_id FROM songs WHERE song_title = ?", {title}});
}

std::int64_t PlaylistsFixture::playlist(const std::string& name, std::int64_t flags,
                                        const std::vector<std::int64_t>& songs) {
  exec({"INSERT INTO playlists (playlist_name, playlist_flags) VALUES (?, ?)", {name, flags}});
  // Read before the entries go in, since their inserts would change the last row id.
  const std::int64_t id = core2::dbo_manager::instance().dbo().last_insert_rowid();
  for (std::size_t i = 0; i < songs.size(); ++i)
    exec({"INSERT INTO playlist_songs VALUES (?, ?, ?)", {id, songs[i], i}});
  exec({"UPDATE playlists SET playlist_song_count = ? WHERE playlist_id = ?", {songs.size(), id}});
  // Comes last, so a list that reads again finds the entries and the count complete.
  core2::collections_manager::instance().notify_playlist_changed(0);
  return id;
}

std::int64_t PlaylistsFixture::remoteSong(const std::string& title) {
  // All remote songs share this one sync point, so a second call must not insert it again.
  if (selectInt("SELECT COUNT(*) FROM sync_points WHERE sp_id = 77") == 0)
    exec("INSERT INTO sync_points (sp_id, sp_type, sp_name) VALUES (77, 1, 'phone')");
  exec({"INSERT INTO songs (song_filename, song_title, song_sp_id) VALUES (?, ?, 77)",
        {title + ".mp3", title}});
  const std::int64_t id = core2::dbo_manager::instance().dbo().last_insert_rowid();
  exec({"INSERT INTO sp_songs (sps_song_id, sps_sp_id) VALUES (?, 77)", {id}});
  return id;
}

// A column name cannot be bound as a value, so it is joined into the statement; pass only fixed
// names, as entries() and positions() do.
std::vector<std::int64_t> PlaylistsFixture::entryColumn(std::int64_t playlistId,
                                                        const std::string& column) {
  std::vector<std::int64_t> values;
  EXPECT_TRUE(core2::dbo_manager::instance().dbo().select_int64s(
      {"SELECT " + column +
           " FROM playlist_songs WHERE pls_playlist_id = ? ORDER BY pls_song_order",
       {playlistId}},
      values));
  return values;
}

bool PlaylistsFixture::waitForRows(const QAbstractItemModel* model, int rows, int timeoutMs) {
  return gui_test::waitUntil([&] { return model != nullptr && model->rowCount() == rows; },
                             timeoutMs);
}

int PlaylistsFixture::rowOfPlaylist(ListView* list, const std::string& name) {
  if (list == nullptr || list->model() == nullptr) return -1;
  for (int row = 0; row < list->model()->rowCount(); ++row) {
    const std::shared_ptr<Item> item = itemAt(list->model()->index(row, 0));
    auto* playlist = dynamic_cast<PlaylistItem*>(item.get());
    if (playlist != nullptr && playlist->metadata().name == name) return row;
  }
  return -1;
}

std::int64_t PlaylistsFixture::songAtRow(const QAbstractItemModel* model, int row) {
  const std::shared_ptr<Item> item = itemAt(model->index(row, 0));
  auto* song = dynamic_cast<SongItem*>(item.get());
  return song != nullptr ? song->song().id : 0;
}
