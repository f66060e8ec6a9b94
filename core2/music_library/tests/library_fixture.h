// Test fixture of the music library: a started library with helpers that
// add artists, albums, sync points and songs by SQL, and a recorder of
// collection_updated.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_TESTS_LIBRARY_FIXTURE_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_TESTS_LIBRARY_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/testing/started_library.h"
#include "music_library/collections_manager.h"

namespace core2 {
namespace testing {

// Every collection_updated the library fires, in order.
class update_recorder {
 public:
  using event = std::pair<const cached_collection_base*, bool>;

  // Connects the recorder, which hears only what fires after this call. The slot captures `this`,
  // so the recorder must stay in place while connected. Call it once: _connection holds a single
  // connection, and the destructor disconnects just that one.
  void attach() {
    _connection = collections_manager::instance().connect_collection_updated(
        [this](cached_collection_base* c, bool recentred) {
          // The slot runs on the thread that fires the signal, so it shares a lock with take and
          // wait_for.
          std::lock_guard<std::mutex> guard(_lock);
          _events.emplace_back(c, recentred);
          _changed.notify_all();
        });
  }
  ~update_recorder() { _connection.disconnect(); }

  // Empties the list as it returns it, so two calls in a row never give the same event twice.
  // Tests also call it to drop what their own set-up caused.
  std::vector<event> take() {
    std::lock_guard<std::mutex> guard(_lock);
    return std::exchange(_events, {});
  }
  // Waits up to 10 s for `e`; true when it came.
  bool wait_for(const event& e) {
    std::unique_lock<std::mutex> guard(_lock);
    // The predicate runs before the first wait, so an event that came earlier is found at once. A
    // match needs the same pointer and the same flag, and it stays in the list for take.
    return _changed.wait_for(guard, std::chrono::seconds(10), [&] {
      for (const event& seen : _events)
        if (seen == e) return true;
      return false;
    });
  }

 private:
  std::mutex _lock;
  std::condition_variable _changed;
  std::vector<event> _events;
  boost::signals2::connection _connection;
};

class library_fixture : public started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    library = &collections_manager::instance();
  }

  std::string n(std::int64_t v) { return std::to_string(v); }
  // NULL for an empty text or a value not above 0.
  static orm::sql_value text_or_null(const std::string& s) {
    return s.empty() ? orm::sql_value(nullptr) : orm::sql_value(s);
  }
  // Turns the 0 defaults of song_spec into NULL references.
  static orm::sql_value id_or_null(std::int64_t v) {
    return v > 0 ? orm::sql_value(v) : orm::sql_value(nullptr);
  }

  std::int64_t artist(const std::string& name) {
    exec({"INSERT INTO artists (artist_name) VALUES (?)", {name}});
    return db().last_insert_rowid();
  }
  std::int64_t album(const std::string& name, const std::string& album_artist = "") {
    exec({"INSERT INTO albums (album_name, album_artist_name) VALUES (?, ?)",
          {name, text_or_null(album_artist)}});
    return db().last_insert_rowid();
  }
  // A sync point with a given id.
  void sync_point(std::int64_t id) {
    // The name follows from the id, as in "sp40" for 40, so different ids never share a name.
    exec({"INSERT INTO sync_points (sp_id, sp_type, sp_name) VALUES (?, ?, ?)",
          {id, core2::sync_point::type_unknown_store, "sp" + n(id)}});
  }
  // Mostly filled by position: {"remote", 0, 0, 2, 7, 4} is a song without artist or album, on
  // disc 2, track 7, of sync point 4.
  struct song_spec {
    std::string title;
    std::int64_t artist = 0;
    std::int64_t album = 0;
    std::int64_t disc = -1;  // -1: NULL
    // Stored as it is: a track of 0 stays 0 and does not become NULL.
    std::int64_t track = 0;
    std::int64_t sync_point = 0;  // also listed in sp_songs
  };
  std::int64_t song(const song_spec& s) {
    exec(
        {"INSERT INTO songs (song_filename, song_title, song_artist_id, song_album_id, "
         "song_disc_number, song_track, song_sp_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
         {s.title + ".mp3", s.title, id_or_null(s.artist), id_or_null(s.album),
          s.disc < 0 ? orm::sql_value(nullptr) : orm::sql_value(s.disc), s.track,
          id_or_null(s.sync_point)}});
    // Read before the sp_songs insert below, which may change the connection's last row id.
    const std::int64_t id = db().last_insert_rowid();
    if (s.sync_point > 0)
      exec({"INSERT INTO sp_songs (sps_song_id, sps_sp_id) VALUES (?, ?)", {id, s.sync_point}});
    return id;
  }
  // `count` songs titled t0000, t0001, ... in one transaction.
  void many_songs(int count) {
    // The recursion yields 0 before it tests the limit, so `count` must be at least 1. The numbers
    // are padded to six digits: a count of 3 gives t000000, t000001 and t000002, and text order
    // equals number order.
    exec(
        {"WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < ?) "
         "INSERT INTO songs (song_filename, song_title) SELECT printf('f%06d.mp3', i), "
         "printf('t%06d', i) FROM k",
         {count}});
  }
  std::int64_t playlist(const std::string& name, std::int64_t flags = 0) {
    exec({"INSERT INTO playlists (playlist_name, playlist_flags) VALUES (?, ?)", {name, flags}});
    return db().last_insert_rowid();
  }
  // Writes the position as given and shifts no other entry; the caller picks positions that fit
  // together.
  void entry(std::int64_t list, std::int64_t song_id, std::int64_t order) {
    exec({"INSERT INTO playlist_songs VALUES (?, ?, ?)", {list, song_id, order}});
  }

  // Every id of a collection.
  static std::vector<std::int64_t> ids_of(cached_collection_base& c) {
    std::vector<std::int64_t> ids;
    for (std::uint32_t i = 0; i < c.count(); ++i) ids.push_back(c.id_at(i));
    return ids;
  }

  collections_manager* library = nullptr;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_TESTS_LIBRARY_FIXTURE_H_
