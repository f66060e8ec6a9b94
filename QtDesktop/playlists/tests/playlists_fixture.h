// Fixture of the playlists-tab journeys: the real core started in a
// temporary HOME whose music folder holds a generated, tagged library of
// ten songs (two artists, two albums each), the dark theme, and helpers
// that add playlists, entries and other devices' songs by SQL and read a
// playlist's entries back. Each case runs in its own process, so each has
// a fresh core.
#ifndef HARMOVANTA_QTDESKTOP_PLAYLISTS_TESTS_PLAYLISTS_FIXTURE_H_
#define HARMOVANTA_QTDESKTOP_PLAYLISTS_TESTS_PLAYLISTS_FIXTURE_H_

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_home.h"
#include "orm/bound_sql.h"
#include "with_dark_theme.h"

class ListView;

class PlaylistsFixture : public ::testing::Test {
 protected:
  static constexpr int kSongs = 10;

  void SetUp() override;
  void TearDown() override;

  // Runs one statement with its values bound.
  void exec(const orm::bound_sql& sql);
  std::int64_t selectInt(const orm::bound_sql& sql);
  // The id of the song titled `title`.
  std::int64_t songId(const std::string& title);
  // A playlist made by SQL with `flags`, holding `songs` in order.
  std::int64_t playlist(const std::string& name, std::int64_t flags,
                        const std::vector<std::int64_t>& songs = {});
  // A song that only another device holds (on a sync point nothing shows).
  std::int64_t remoteSong(const std::string& title);
  // The playlist's song ids by position.
  std::vector<std::int64_t> entries(std::int64_t playlistId) {
    return entryColumn(playlistId, "pls_song_id");
  }
  // The positions of the playlist, in order (0..n-1 when without gaps).
  std::vector<std::int64_t> positions(std::int64_t playlistId) {
    return entryColumn(playlistId, "pls_song_order");
  }
  std::vector<std::int64_t> entryColumn(std::int64_t playlistId, const std::string& column);
  // Tells the open lists that the playlist changed and waits until the
  // model shows `rows` rows.
  bool waitForRows(const QAbstractItemModel* model, int rows, int timeoutMs = 10000);
  // The row of `list` whose playlist is named `name`; -1 when none.
  static int rowOfPlaylist(ListView* list, const std::string& name);
  // The song id row `row` of `list` shows (0 while its page is missing).
  static std::int64_t songAtRow(const QAbstractItemModel* model, int row);

  std::unique_ptr<WithDarkTheme> theme_;
  std::unique_ptr<gui_test::TemporaryHome> home_;
  std::unique_ptr<gui_test::StartedCore> core_;
};

#endif  // HARMOVANTA_QTDESKTOP_PLAYLISTS_TESTS_PLAYLISTS_FIXTURE_H_
