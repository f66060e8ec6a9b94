// Test helper: devices of one account run as separate sync_peer processes
// (core/testing/peer_process.h), each with a home of its own and a music
// folder of tagged files, and what their library files hold, read with
// SQLite as the sqlite3 shell would. For the end-to-end tests only.
#ifndef HARMOVANTA_CORE2_CORE_FACADE_TESTS_DEVICE_PROCESSES_H_
#define HARMOVANTA_CORE2_CORE_FACADE_TESTS_DEVICE_PROCESSES_H_

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <picojson.h>
#include <boost/filesystem/operations.hpp>

#include "core/testing/peer_process.h"
#include "core/testing/sqlite_file.h"
#include "importer/tests/tag_fixture.h"
#include "utils/json_text.h"

namespace core2 {
namespace testing {

namespace fs = boost::filesystem;

// Reads a library file as the sqlite3 shell would, one query at a time,
// its values bound.
inline std::vector<std::string> query(const std::string& db_file, const orm::bound_sql& sql) {
  return query_file(db_file, sql);
}

inline std::set<std::string> as_set(const std::vector<std::string>& rows) {
  return std::set<std::string>(rows.begin(), rows.end());
}

inline std::string text_of(const picojson::object& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->second.is<std::string>() ? it->second.get<std::string>() : "";
}

inline double number_of(const picojson::object& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->second.is<double>() ? it->second.get<double>() : -1;
}

// One device: its home, its process and what the test knows of it.
struct device {
  std::string name;  // "Alpha", "Bravo"
  fs::path home;
  std::unique_ptr<child> process;
  std::string user_id;
  int songs_made = 0;

  fs::path music() const { return home / "Music"; }
  fs::path data() const { return home / ".local" / "share" / "Harmovanta"; }
  std::string db() const { return (data() / "harmovanta.db").string(); }
  fs::path cache() const { return data() / "cache"; }
  std::string title(int n) const {
    char text[64];
    std::snprintf(text, sizeof text, "%s Song %02d", name.c_str(), n);
    return text;
  }
  // A tagged file for song n in the music folder (the formats take turns).
  void make_song(int n) {
    static const char* const kFormats[] = {"mp3", "flac", "ogg", "m4a", "wma"};
    const std::string ext = kFormats[n % 5];
    const fs::path file = music() / (title(n) + "." + ext);
    fs::copy_file(testing::seed_path(ext), file, fs::copy_option::overwrite_if_exists);
    testing::generic_tags tags;
    tags.title = title(n);
    tags.artist = name + " Artist";
    tags.album = name + " Album";
    tags.track = static_cast<unsigned>(n);
    testing::write_generic_tags(file.string(), tags);
    songs_made = std::max(songs_made, n);
  }
  fs::path song_file(int n) const {
    boost::system::error_code ec;
    for (fs::directory_iterator it(music(), ec), end; !ec && it != end; it.increment(ec))
      if (it->path().stem() == title(n)) return it->path();
    return fs::path();
  }
  std::set<std::string> local_titles() const {
    return as_set(query(db(), "SELECT song_title FROM songs WHERE song_sp_id IS NULL"));
  }
  std::set<std::string> remote_titles() const {
    return as_set(query(db(), "SELECT song_title FROM songs WHERE song_sp_id IS NOT NULL"));
  }
  // sp_last_sync_remote of the sync point that describes `other`.
  long long last_sync_remote(const device& other) const {
    std::vector<std::string> rows = query(
        db(), {"SELECT sp_last_sync_remote FROM sync_points WHERE sp_name = ?", {other.user_id}});
    return rows.empty() ? -1 : std::atoll(rows[0].c_str());
  }
  // The titles of the songs that `other` holds as files, as this library
  // learnt from its presence list.
  std::set<std::string> present_on(const device& other) const {
    return as_set(
        query(db(), {"SELECT song_title FROM songs JOIN sp_songs ON sps_song_id = song_id "
                     "JOIN sync_points ON sps_sp_id = sp_id WHERE sp_name = ?",
                     {other.user_id}}));
  }
  // The titles of the playlist's songs that this device holds as files.
  std::set<std::string> local_in(const std::string& playlist_name) const {
    return as_set(query(db(), {"SELECT song_title FROM playlist_songs JOIN songs ON pls_song_id = "
                               "song_id WHERE song_sp_id IS NULL AND pls_playlist_id = (SELECT "
                               "playlist_id FROM playlists WHERE playlist_name = ?)",
                               {playlist_name}}));
  }
  std::string file_of(const std::string& song_title) const {
    const std::vector<std::string> rows =
        query(db(), {"SELECT song_filename FROM songs WHERE song_title = ?", {song_title}});
    return rows.empty() ? std::string() : rows[0];
  }
  // The names of the playlists that take part in sync (neither the play
  // queue nor a hidden one), in order.
  std::vector<std::string> playlist_names() const {
    return query(db(),
                 "SELECT playlist_name FROM playlists WHERE (playlist_flags & 6) = 0 ORDER "
                 "BY playlist_name");
  }
  std::vector<std::string> playlist(const std::string& playlist_name) const {
    return query(db(), {"SELECT song_title FROM playlist_songs JOIN songs ON pls_song_id = song_id "
                        "WHERE pls_playlist_id = (SELECT playlist_id FROM playlists WHERE "
                        "playlist_name = ?) ORDER BY pls_song_order",
                        {playlist_name}});
  }
};

// Waits for the "ready" line of the device just started and takes its
// user id from it.
inline void wait_ready(device& d) {
  std::string line;
  ASSERT_TRUE(d.process->wait_line("ready ", &line, std::chrono::seconds(180)))
      << d.name << " did not come up";
  picojson::value v;
  ASSERT_TRUE(parse_json(line.substr(6), v) && v.is<picojson::object>()) << line;
  d.user_id = text_of(v.get<picojson::object>(), "user_id");
  ASSERT_EQ(d.user_id.size(), 32u) << line;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_FACADE_TESTS_DEVICE_PROCESSES_H_
