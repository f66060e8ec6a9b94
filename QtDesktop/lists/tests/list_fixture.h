// Fixture of the list tests: a new library in a temporary folder (the real
// core's database services and collections), the dark theme, and helpers
// that add rows by SQL and wait, with the event loop running, for a
// model's row to arrive from the collections refresh thread.
#ifndef HARMOVANTA_QTDESKTOP_LISTS_TESTS_LIST_FIXTURE_H_
#define HARMOVANTA_QTDESKTOP_LISTS_TESTS_LIST_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/testing/started_library.h"
#include "gui_test.h"
#include "item.h"
#include "list_model.h"
#include "music_library/collections_manager.h"
#include "with_dark_theme.h"

class ListFixture : public core2::testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    library = &core2::collections_manager::instance();
  }

  std::int64_t artist(const std::string& name) {
    exec({"INSERT INTO artists (artist_name) VALUES (?)", {name}});
    return db().last_insert_rowid();
  }
  std::int64_t album(const std::string& name) {
    exec({"INSERT INTO albums (album_name) VALUES (?)", {name}});
    return db().last_insert_rowid();
  }
  std::int64_t artwork(const std::string& file) {
    exec({"INSERT INTO artworks (artwork_filename) VALUES (?)", {file}});
    return db().last_insert_rowid();
  }
  // A local song with a title, optional artist, album and artwork ids.
  std::int64_t song(const std::string& title, std::int64_t artistId = 0, std::int64_t albumId = 0,
                    std::int64_t artworkId = 0, std::int64_t durationMs = 0) {
    auto opt = [](std::int64_t v) { return v > 0 ? orm::sql_value(v) : orm::sql_value(nullptr); };
    exec(
        {"INSERT INTO songs (song_filename, song_title, song_artist_id, song_album_id, "
         "song_artwork_id, song_duration, song_content_hash) VALUES (?, ?, ?, ?, ?, ?, 7)",
         {title + ".mp3", title, opt(artistId), opt(albumId), opt(artworkId), durationMs}});
    return db().last_insert_rowid();
  }
  std::int64_t playlist(const std::string& name, std::int64_t flags) {
    exec({"INSERT INTO playlists (playlist_name, playlist_flags) VALUES (?, ?)", {name, flags}});
    return db().last_insert_rowid();
  }

  // The row item of `row`, waiting until its record has arrived
  // (`loaded` says when an item is the real one); null on time-out.
  template <typename T>
  std::shared_ptr<T> loadedItem(const QAbstractItemModel& model, int row,
                                const std::function<bool(const T&)>& loaded) {
    std::shared_ptr<T> found;
    gui_test::waitUntil(
        [&] {
          std::shared_ptr<Item> item = itemAt(model.index(row, 0));
          found = std::dynamic_pointer_cast<T>(item);
          if (found && loaded(*found)) return true;
          found.reset();
          return false;
        },
        10000);
    return found;
  }

  WithDarkTheme theme_;
  core2::collections_manager* library = nullptr;
};

#endif  // HARMOVANTA_QTDESKTOP_LISTS_TESTS_LIST_FIXTURE_H_
