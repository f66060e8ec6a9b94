// sync_peer: one device of a user's account without a window - the real
// core of the program, for trying sync between devices on one machine and
// for the tests that run several devices as separate processes.
//
//   sync_peer HOME [--service URL] [--rendezvous HOST:PORT] [--account NAME]
//                  [--password PW] [--device NAME] [--state-every SECONDS]
//                  [--tick-ms MS] [--p2p-port N] [--ping-ms MS]
//                  [--stall-ms MS] [--loss-percent N] [--enable-logging]
//                  [--events] [--library-only] [--register-first]
//
// HOME is the device's home folder: its data folder is
// HOME/.local/share/Harmovanta and its music folder HOME/Music (unless
// HOME/.config/user-dirs.dirs names another XDG_MUSIC_DIR), as the
// program's. The tool starts the core as the program does (the web service
// at URL, default $HARMOVANTA_SERVICE_URL or http://127.0.0.1:47080; the
// rendezvous servers at HOST:PORT, default the service's host and 42428),
// lets the device be trusted, logs it in to the account (creating it when
// it does not exist; default "sync-peer" with the password "sync-peer")
// unless it is logged in already, imports the music folder and prints
//
//   ready {state}
//
// Then it runs until SIGTERM, SIGINT or the command "quit", and stops the
// core cleanly. Commands, one a line on standard input:
//
//   state                the state line "state {state}"
//   sync                 a two-way sync in one second (the sync timer)
//   rescan               imports the music folder again; "imported {state}"
//                        once the import and its clean-up ended (with
//                        --library-only nothing is imported: the answer
//                        is "error rescan: ..." at once)
//   playlist N NAME      a new playlist NAME of the first N local songs (by
//                        title); "playlist {"id": ..., "name": ..., "songs":
//                        [titles]}"
//   select NAME          selects the playlist NAME for sync (its songs held
//   unselect NAME        by other devices are fetched), or unselects it (its
//                        fetched songs become remote again); "selected
//                        {"id": ..., "name": ..., "selected": bool}" once the
//                        change is queued
//   play TITLE           plays the song with that title as the desktop does
//                        on a double-click (a song another device holds is
//                        streamed); "play {"t": T, "song_id": ...,
//                        "remote": ...}" as the command is given
//   edit FIELD VALUE TITLE
//                        changes the song's FIELD ("year", "copyright" or
//                        "title") to VALUE as the metadata editor does
//   delete TITLE         removes the song with that title from the library
//                        (its playlist entries first), as the library
//                        clean-up of a device without an account does
//   drop NAME            deletes the user playlist NAME as the playlists
//                        tab does
//   swap A B NAME        swaps the songs at positions A and B (from 0) of
//                        the user playlist NAME, as a drag of one onto the
//                        other does
//   append TITLE|NAME    adds the song TITLE at the end of the user
//                        playlist NAME
//   rename NAME|NEW      renames the user playlist NAME to NEW as the
//                        playlists tab does
//   lose-wakeups N       the next N wake-ups of the peer-to-peer service's
//                        loop are lost (tests: a wake-up a burst of
//                        datagrams used to drop)
//   hold-reads SIZE      holds the read-ahead's reads of a file of SIZE
//                        bytes (those of another thread than the one that
//                        read it first, the player's open) a mebibyte into
//                        them until a stop of the file's input is under way
//                        (at most 60 s), with "event {"t": T, "held": 1}"
//                        (tests: what a stop lets the source read)
//                        Each answers "done {"command": ..., "ok": bool}".
//   held-reads           "held-reads {"held_at": N, "last_read": M}": where
//                        that read was held and where the last read of the
//                        file began (-1: none)
//   quit
//
// {state} is one line of JSON: "songs", "local", "remote" (rows of the
// library), "playlists" (user playlists), "sync_points" [{"name", "type",
// "last_sync_local", "last_sync_remote", "songs"}], "online" and "devices"
// (device ids), "sessions" (database transfers in flight) and
// "sessions_with" (the devices they are with), "timer_flags"
// (the kinds of sync the pending sync timer will start), "allowed" (no
// sync blocker out), "status" (the core status bits), "user_id",
// "logged_in", "downloads" {"queued", "in_flight", "halted", "active"}
// (the download list of songs selected for sync; not active while a
// stream holds it).
//
// "download {"t": T, "state": S, "playlists": [ids]}" is printed whenever
// the download-state tracker reports selected playlists: S 1 songs of
// theirs are being fetched, 0 none is (done, or the list halted). --state-every also prints it
// every SECONDS. --tick-ms shortens the second of the sync timer and the peers poll (tests).
// --p2p-port sets the UDP port of the peer-to-peer service (default 0: the
// system picks one, so that several devices share a machine). --ping-ms
// sets the interval of the rendezvous pings (default 7000), whose answers
// open the sessions the web service initiates; --stall-ms ends a
// peer-to-peer session after that long without progress (default 60000).
// Tests shorten both. --loss-percent drops that share of the peer-to-peer
// datagrams the device receives (benchmarks).
//
// --events prints, as they happen, "event {"t": T, "timer": state}" for
// the sync timer (1 started, 2 restarted, 0 fired, -1 stopped),
// "event {"t": T, "sync": code}" for the database sync state (1 a transfer
// started receiving, 0 merged, other codes failures),
// "event {"t": T, "status": bits}" for the core status, and for the
// player: "stream" (the stream signal's code: 1 ready, 0 complete, other
// codes failures), "received" (the stream's bytes received without a
// gap, every 256 KiB and at its end), "playing", "paused",
// "unplayable" (the count of a run of songs the player could not play,
// the message the desktop shows) and "got_song" (a received or streamed
// song's outcome, 0 taken into the library); T is the
// monotonic clock in milliseconds, the same for every process of the
// machine (benchmarks time rounds across devices with it).
// --library-only uses the library as it is (a benchmark's made-up songs):
// no import, not even at the first start of a new HOME (its library stays
// empty), and songs whose files are missing stay.
// --register-first imports the music folder before the account login and
// logs in once the trusted device has registered every song with the web
// service: a first start where the user logs in later.
//
// Exit status: 0 after a clean stop, 1 when the device could not be
// trusted, logged in or imported in time, 2 for bad arguments.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <picojson.h>
#include <boost/filesystem/operations.hpp>

#include "account/account_manager.h"
#include "audioplayer/fileutf_input.h"
#include "core/bench/start_up_values.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_facade/cleaner.h"
#include "core_facade/core_facade.h"
#include "core_facade/file_cleaner.h"
#include "dbschema/playlist_flags.h"
#include "importer/importer_manager.h"
#include "importer/media_source.h"
#include "music_library/collections_manager.h"
#include "music_library/fuzzy_manager.h"
#include "music_library/playlists.h"
#include "music_player/music_player.h"
#include "music_player/music_source_interface.h"
#include "music_player/player_commands.h"
#include "music_player/player_commands_queue.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "p2p_testing.h"
#include "synchronization/download_list.h"
#include "synchronization/download_state_tracker.h"
#include "synchronization/sync_selection.h"
#include "synchronization/synchronization_manager.h"
#include "utils/core_status.h"
#include "utils/data_folder.h"
#include "utils/log.h"
#include "utils/user_folders.h"

namespace {

namespace fs = boost::filesystem;
namespace keys = core2::settings_keys;
using clock_type = std::chrono::steady_clock;

const char kDefaultExtensions[] =
    ".mp3.ogg.oga.flac.mpc.wv.spx.tta.m4a.m4b.m4p.mp4.3g2.wma.asf.aif.aiff.wav.ape";
constexpr int kWrongLogin = 3002;
constexpr int kAccountExists = 3003;
// The user playlists: neither read-only, local nor hidden (1, 2, 4).
const char kUserPlaylists[] =
    "SELECT COUNT(*) FROM playlists WHERE (playlist_flags "
    "& " HV_SQL_PLAYLIST_READ_ONLY_LOCAL_OR_HIDDEN ") = 0";

struct options {
  std::string home;
  std::string service;
  std::string rendezvous_host;
  int rendezvous_port = 42428;
  std::string account = "sync-peer";
  std::string password = "sync-peer";
  std::string device;
  int state_every = 0;
  int tick_ms = 0;
  int p2p_port = 0;
  int ping_ms = 0;
  int stall_ms = 0;
  int loss_percent = 0;
  bool logging = false;
  bool events = false;
  bool library_only = false;
  bool register_first = false;
};

int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s HOME [--service URL] [--rendezvous HOST:PORT] [--account NAME] "
               "[--password PW] [--device NAME] [--state-every SECONDS] [--tick-ms MS] "
               "[--p2p-port N] [--ping-ms MS] [--stall-ms MS] [--loss-percent N] "
               "[--enable-logging] [--events] [--library-only] [--register-first]\n",
               program);
  return 2;
}

bool number_argument(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) return false;
  out = static_cast<int>(value);
  return true;
}

// The host part of "http://host:port/...".
std::string host_of(const std::string& url) {
  std::string rest = url;
  const std::string::size_type scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  rest = rest.substr(0, rest.find('/'));
  return rest.substr(0, rest.find(':'));
}

bool parse(int argc, char** argv, options& o) {
  if (argc < 2 || argv[1][0] == '-') return false;
  o.home = argv[1];
  const char* configured = std::getenv("HARMOVANTA_SERVICE_URL");
  o.service =
      configured != nullptr && configured[0] != '\0' ? configured : "http://127.0.0.1:47080";
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--enable-logging") {
      o.logging = true;
    } else if (arg == "--events") {
      o.events = true;
    } else if (arg == "--library-only") {
      o.library_only = true;
    } else if (arg == "--register-first") {
      o.register_first = true;
    } else if (!has_value) {
      return false;
    } else if (arg == "--service") {
      o.service = argv[++i];
    } else if (arg == "--rendezvous") {
      const std::string value = argv[++i];
      const std::string::size_type colon = value.rfind(':');
      if (colon == std::string::npos || colon == 0 ||
          !number_argument(value.c_str() + colon + 1, 1, 65535, o.rendezvous_port))
        return false;
      o.rendezvous_host = value.substr(0, colon);
    } else if (arg == "--account") {
      o.account = argv[++i];
    } else if (arg == "--password") {
      o.password = argv[++i];
    } else if (arg == "--device") {
      o.device = argv[++i];
    } else if (arg == "--state-every") {
      if (!number_argument(argv[++i], 1, 86400, o.state_every)) return false;
    } else if (arg == "--tick-ms") {
      if (!number_argument(argv[++i], 1, 1000, o.tick_ms)) return false;
    } else if (arg == "--p2p-port") {
      if (!number_argument(argv[++i], 0, 65535, o.p2p_port)) return false;
    } else if (arg == "--ping-ms") {
      if (!number_argument(argv[++i], 10, 60000, o.ping_ms)) return false;
    } else if (arg == "--loss-percent") {
      if (!number_argument(argv[++i], 0, 100, o.loss_percent)) return false;
    } else if (arg == "--stall-ms") {
      if (!number_argument(argv[++i], 100, 3600000, o.stall_ms)) return false;
    } else {
      return false;
    }
  }
  while (!o.service.empty() && o.service.back() == '/') o.service.pop_back();
  if (o.rendezvous_host.empty()) o.rendezvous_host = host_of(o.service);
  if (o.device.empty()) o.device = fs::path(o.home).filename().string();
  return true;
}

// The program's start-up settings for the data folder under HOME.
void store_settings(const options& o, const fs::path& data) {
  core2::bench::store_start_up_values(data);
  core2::settings_store& s = core2::settings_store::instance();
  s.set_string(keys::server_url, o.service + "/service.php", false);
  s.set_string(keys::server_upload_url, o.service + "/upload_service.php", false);
  s.set_string(keys::social_server_url, o.service + "/social/service.php", false);
  s.set_string(keys::error_server_url, o.service + "/error_service.php", false);
  s.set_string(keys::p2p_server_name, o.rendezvous_host, false);
  s.set_int(keys::p2p_server_port, o.rendezvous_port, false);
  s.set_int(keys::p2p_port, o.p2p_port, false);
  s.set_string(keys::supported_extensions, kDefaultExtensions, false);
  if (o.logging) {
    core2::enable_info_log();
    core2::enable_error_log();
  }
}

std::atomic<int> g_status{0};

// The tool's own lines go to the standard output it was started with; the
// core's information log, which writes to stdout, goes to standard error
// with the rest of the log (see main).
FILE* g_out = stdout;

void print_text(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), g_out);
  std::fflush(g_out);
}

// Prints one line on standard output at once (the tests read it).
void print_line(const std::string& kind, const picojson::value& value) {
  print_text(kind + " " + value.serialize() + "\n");
}

picojson::value number(std::int64_t n) { return picojson::value(static_cast<double>(n)); }

// "event {"t": T, `what`: value}" (see --events).
void print_event(const char* what, int value) {
  const auto t = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  picojson::object o;
  o["t"] = number(t.count());
  o[what] = number(value);
  print_line("event", picojson::value(o));
}

picojson::value state() {
  orm::dbo& db = core2::dbo_manager::instance().dbo();
  auto count = [&db](const char* sql) {
    std::int64_t n = -1;
    orm::ignore(db.select_first_int64(sql, n), "-1 tells the reader");
    return number(n);
  };
  picojson::object o;
  o["songs"] = count("SELECT COUNT(*) FROM songs");
  o["local"] = count("SELECT COUNT(*) FROM songs WHERE song_sp_id IS NULL");
  o["remote"] = count("SELECT COUNT(*) FROM songs WHERE song_sp_id IS NOT NULL");
  o["playlists"] = count(kUserPlaylists);
  std::vector<std::string> rows;
  const orm::query_result point_rows = db.select_strings(
      "SELECT sp_id || '|' || sp_type || '|' || sp_last_sync_local || '|' || "
      "sp_last_sync_remote || '|' || (SELECT COUNT(*) FROM songs WHERE song_sp_id = sp_id) || "
      "'|' || COALESCE(sp_name, '') FROM sync_points ORDER BY sp_id",
      rows);
  if (!point_rows) print_text("error state: " + point_rows.status().to_string() + "\n");
  picojson::array points;
  for (const std::string& row : rows) {
    long long id = 0, type = 0, local = 0, remote = 0, songs = 0;
    int used = 0;
    if (std::sscanf(row.c_str(), "%lld|%lld|%lld|%lld|%lld|%n", &id, &type, &local, &remote, &songs,
                    &used) < 5)
      continue;
    picojson::object p;
    p["name"] = picojson::value(row.substr(static_cast<size_t>(used)));
    p["type"] = number(type);
    p["last_sync_local"] = number(local);
    p["last_sync_remote"] = number(remote);
    p["songs"] = number(songs);
    points.push_back(picojson::value(p));
  }
  o["sync_points"] = picojson::value(points);
  core2::synchronization_manager& sync = core2::synchronization_manager::instance();
  picojson::array online, devices, transferring;
  for (const core2::device_info_t& d : sync.devices()) {
    devices.push_back(picojson::value(d.device_id));
    if (d.online) online.push_back(picojson::value(d.device_id));
    if (sync.has_sync_session_with(d.device_id))
      transferring.push_back(picojson::value(d.device_id));
  }
  o["online"] = picojson::value(online);
  o["devices"] = picojson::value(devices);
  o["sessions"] = number(sync.sync_sessions_count());
  o["sessions_with"] = picojson::value(transferring);
  o["timer_flags"] = number(sync.timer_flags());
  o["allowed"] = picojson::value(sync.is_sync_allowed());
  o["status"] = number(g_status.load());
  core2::settings_store& s = core2::settings_store::instance();
  o["user_id"] = picojson::value(s.get_string(keys::user_id));
  o["logged_in"] = picojson::value(core2::account_manager::instance().is_logged_in());
  core2::download_list& downloads = core2::download_list::instance();
  picojson::object d;
  d["queued"] = number(static_cast<std::int64_t>(downloads.song_ids().size()));
  d["in_flight"] = number(downloads.in_flight());
  d["halted"] = picojson::value(downloads.is_halted());
  d["active"] = picojson::value(downloads.is_active());
  o["downloads"] = picojson::value(d);
  return picojson::value(o);
}

// The import of the music folder and its follow-up (the uploads' end, the
// library clean-up, the search index).
class music_import {
 public:
  explicit music_import(std::string folder) : _folder(std::move(folder)) {}

  void start() {
    _done = false;
    core2::importer_manager& manager = core2::importer_manager::instance();
    manager.activate_importer(core2::iidDirectory);
    manager.add_source(core2::iidDirectory,
                       std::unique_ptr<core2::media_source>(
                           new core2::directories_tree_source({_folder}, 100, {})));
    manager.start_importer(
        core2::iidDirectory, [](int) {}, [this](int, int) { _done = true; });
  }
  // The import reported its end and its follow-up work has ended.
  bool ended() const {
    return _done && core2::synchronization_manager::instance().is_sync_allowed() &&
           core2::cleaner::instance().is_idle() &&
           core2::fuzzy_manager::instance().wait_until_idle(std::chrono::milliseconds(0));
  }

 private:
  const std::string _folder;
  std::atomic<bool> _done{false};
};

// The result of the account login, from a communication worker.
struct login_result {
  std::mutex lock;
  bool arrived = false;
  int code = 0;
  std::string text;

  core2::account_manager::completion completion() {
    return [this](int c, const std::string& t) {
      std::lock_guard<std::mutex> hold(lock);
      arrived = true;
      code = c;
      text = t;
    };
  }
  bool take(int& c, std::string& t) {
    std::lock_guard<std::mutex> hold(lock);
    if (!arrived) return false;
    arrived = false;
    c = code;
    t = text;
    return true;
  }
};

// The main loop's events: standard input lines, the stop signals, and its
// timer; every wait is bounded so that the phases can check their
// conditions.
class event_loop {
 public:
  explicit event_loop(int signals) : _signals(signals) {}

  bool stopping() const { return _stopping; }
  void stop() { _stopping = true; }

  // Waits up to `ms` for an event; runs `on_line` for each complete line
  // of standard input.
  void wait(int ms, const std::function<void(const std::string&)>& on_line) {
    pollfd fds[2] = {{_signals, POLLIN, 0}, {_stdin_open ? 0 : -1, POLLIN, 0}};
    if (poll(fds, 2, ms) <= 0) return;
    if (fds[0].revents != 0) {
      signalfd_siginfo info;
      if (read(_signals, &info, sizeof info) > 0) _stopping = true;
    }
    if (fds[1].revents != 0) {
      char buffer[4096];
      ssize_t n = read(0, buffer, sizeof buffer);
      if (n <= 0) {
        _stdin_open = false;  // runs on until a signal
        return;
      }
      _input.append(buffer, static_cast<size_t>(n));
      std::string::size_type end;
      while ((end = _input.find('\n')) != std::string::npos) {
        std::string line = _input.substr(0, end);
        _input.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        on_line(line);
      }
      if (_input.size() > 65536) _input.clear();  // no command is that long
    }
  }
  // Waits until `condition` holds, a stop or `seconds` passed; lines that
  // arrive meanwhile wait for the main loop.
  bool wait_for(const std::function<bool()>& condition, int seconds) {
    const auto limit = clock_type::now() + std::chrono::seconds(seconds);
    while (!_stopping && !condition()) {
      if (clock_type::now() > limit) return false;
      wait(50, [this](const std::string& line) { _deferred.push_back(line); });
    }
    return !_stopping;
  }
  std::vector<std::string> take_deferred() {
    std::vector<std::string> out;
    out.swap(_deferred);
    return out;
  }

 private:
  int _signals;
  bool _stdin_open = true;
  bool _stopping = false;
  std::string _input;
  std::vector<std::string> _deferred;
};

// "playlist N NAME": a user playlist of the first N local songs by title.
void make_playlist(const std::string& args) {
  char* end = nullptr;
  const long n = std::strtol(args.c_str(), &end, 10);
  std::string name = end != nullptr ? end : "";
  name.erase(0, name.find_first_not_of(' '));
  if (n <= 0 || n > 100000 || name.empty()) {
    print_text("error playlist: want \"playlist N NAME\"\n");
    return;
  }
  orm::dbo& db = core2::dbo_manager::instance().dbo();
  std::vector<std::int64_t> ids;
  const orm::query_result chosen =
      db.select_int64s({"SELECT song_id FROM songs WHERE song_sp_id IS NULL ORDER BY song_title, "
                        "song_id LIMIT ?",
                        {n}},
                       ids);
  if (!chosen) {
    print_text("error playlist: \"" + name + "\" " + chosen.status().to_string() + "\n");
    return;
  }
  core2::collections_manager& library = core2::collections_manager::instance();
  core2::playlist_metadata created;
  // Flags 8: a playlist of the user's, as the desktop makes them.
  if (!library.create_playlist(name, created, false, 8) ||
      !library.add_songs_to_playlist(created.id, ids, -1, false)) {
    print_text("error playlist: \"" + name + "\" could not be made\n");
    return;
  }
  std::vector<std::string> titles;
  const orm::query_result listed =
      db.select_strings({"SELECT song_title FROM playlist_songs JOIN songs ON pls_song_id = "
                         "song_id WHERE pls_playlist_id = ? ORDER BY pls_song_order",
                         {created.id}},
                        titles);
  if (!listed) {
    print_text("error playlist: \"" + name + "\" " + listed.status().to_string() + "\n");
    return;
  }
  picojson::object o;
  o["id"] = number(created.id);
  o["name"] = picojson::value(name);
  picojson::array list;
  for (const std::string& t : titles) list.push_back(picojson::value(t));
  o["songs"] = picojson::value(list);
  print_line("playlist", picojson::value(o));
}

// "select NAME" / "unselect NAME": the user playlist NAME (the newest of
// that name) selected for sync or not.
void select_playlist(const std::string& name, bool selected) {
  std::int64_t id = 0;
  {
    orm::dbo& db = core2::dbo_manager::instance().dbo();
    orm::sqlite3stmt stmt(db.db(),
                          "SELECT playlist_id FROM playlists WHERE playlist_name = ?1 AND "
                          "(playlist_flags & " HV_SQL_PLAYLIST_READ_ONLY_LOCAL_OR_HIDDEN
                          ") = 0 ORDER BY playlist_id DESC LIMIT 1");
    stmt.bind_string(1, name);
    if (stmt.step() == SQLITE_ROW) id = stmt.column_int64(0);
  }
  if (name.empty() || id == 0) {
    print_text("error select: no playlist \"" + name.substr(0, 64) + "\"\n");
    return;
  }
  core2::set_sync_selection(id, selected, core2::sync_item_playlist);
  picojson::object o;
  o["id"] = number(id);
  o["name"] = picojson::value(name);
  o["selected"] = picojson::value(selected);
  print_line("selected", picojson::value(o));
}

// "play TITLE": the song with that title alone, as a double-click on it
// plays it.
void play_song(const std::string& title) {
  std::vector<std::int64_t> ids;
  bool remote = false;
  {
    orm::sqlite3stmt stmt(core2::dbo_manager::instance().dbo().db(),
                          "SELECT song_id, song_sp_id FROM songs WHERE song_title = ?1 "
                          "ORDER BY song_id LIMIT 1");
    stmt.bind_string(1, title);
    if (stmt.step() == SQLITE_ROW) {
      ids.push_back(stmt.column_int64(0));
      remote = stmt.column_type(1) != SQLITE_NULL;
    }
  }
  if (ids.empty()) {
    print_text("error play: no song \"" + title.substr(0, 200) + "\"\n");
    return;
  }
  static bool renderer_chosen = false;
  core2::music_player& player = core2::music_player::instance();
  if (!renderer_chosen) player.set_renderer(1);
  renderer_chosen = true;
  const auto t = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  std::shared_ptr<core2::song_collection> one(
      core2::collections_manager::instance().songs_with_ids(ids).release());
  if (!player.set_music_source(core2::mskList, one, 0)) {
    print_text("error play: the player is busy\n");
    return;
  }
  picojson::object o;
  o["t"] = number(t.count());
  o["song_id"] = number(ids[0]);
  o["remote"] = picojson::value(remote);
  print_line("play", picojson::value(o));
}

// The newest user playlist called `name`, 0 when there is none.
std::int64_t user_playlist(const std::string& name) {
  orm::sqlite3stmt stmt(core2::dbo_manager::instance().dbo().db(),
                        "SELECT playlist_id FROM playlists WHERE playlist_name = ?1 AND "
                        "(playlist_flags & " HV_SQL_PLAYLIST_READ_ONLY_LOCAL_OR_HIDDEN
                        ") = 0 ORDER BY playlist_id DESC LIMIT 1");
  stmt.bind_string(1, name);
  return stmt.step() == SQLITE_ROW ? stmt.column_int64(0) : 0;
}

// The first song called `title`, 0 when there is none.
std::int64_t song_titled(const std::string& title) {
  orm::sqlite3stmt stmt(core2::dbo_manager::instance().dbo().db(),
                        "SELECT song_id FROM songs WHERE song_title = ?1 ORDER BY song_id LIMIT 1");
  stmt.bind_string(1, title);
  return stmt.step() == SQLITE_ROW ? stmt.column_int64(0) : 0;
}

// "done {"command": ..., "ok": ...}".
void print_done(const std::string& command, bool ok) {
  picojson::object o;
  o["command"] = picojson::value(command);
  o["ok"] = picojson::value(ok);
  print_line("done", picojson::value(o));
}

// "hold-reads SIZE" and "held-reads": the reads of one file of SIZE bytes,
// held once (see the commands above).
class read_hold {
 public:
  // False when the player's thread did not say who it is in time.
  bool watch(std::int64_t size) {
    // The player's thread opens the file; the read-ahead's thread reads it
    // as it plays.
    auto told = std::make_shared<std::promise<std::thread::id>>();
    std::future<std::thread::id> player = told->get_future();
    core2::player_commands_queue::instance().post(new thread_question(told));
    if (player.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return false;
    {
      std::lock_guard<std::mutex> guard(_lock);
      _size = size;
      _player = player.get();
      _first = _held_at = _last = -1;
    }
    core2::fileutf_input::set_read_observer(
        [this](const core2::fileutf_input& input) { observe(input); });
    return true;
  }
  picojson::value reads() {
    std::lock_guard<std::mutex> guard(_lock);
    picojson::object o;
    o["held_at"] = number(_held_at);
    o["last_read"] = number(_last);
    return picojson::value(o);
  }

 private:
  // Tells the player command thread's id.
  class thread_question : public core2::player_command {
   public:
    explicit thread_question(std::shared_ptr<std::promise<std::thread::id>> answer)
        : player_command(core2::pckVolume), _answer(std::move(answer)) {}
    void execute() override { _answer->set_value(std::this_thread::get_id()); }

   private:
    std::shared_ptr<std::promise<std::thread::id>> _answer;
  };

  void observe(const core2::fileutf_input& input) {
    {
      std::lock_guard<std::mutex> guard(_lock);
      if (input.size() != _size || std::this_thread::get_id() == _player) return;
      _last = input.bytes_read();
      if (_first < 0) _first = _last;
      if (_held_at >= 0 || _last < _first + (1 << 20)) return;
      _held_at = _last;
    }
    print_event("held", 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!input.stopping() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::mutex _lock;
  std::int64_t _size = -1;
  std::thread::id _player;
  std::int64_t _first = -1, _held_at = -1, _last = -1;
};

// "edit FIELD VALUE TITLE": the metadata editor's change of one field.
bool edit_song(const std::string& args) {
  const std::string::size_type first = args.find(' ');
  const std::string::size_type second =
      first == std::string::npos ? std::string::npos : args.find(' ', first + 1);
  if (second == std::string::npos) return false;
  const std::string field = args.substr(0, first);
  const std::string value = args.substr(first + 1, second - first - 1);
  core2::collections_manager& library = core2::collections_manager::instance();
  core2::song_metadata song;
  const std::int64_t id = song_titled(args.substr(second + 1));
  if (id == 0 || !library.get_song(id, song)) return false;
  if (field == "year") {
    char* end = nullptr;
    song.year = static_cast<std::int32_t>(std::strtol(value.c_str(), &end, 10));
    if (end == value.c_str()) return false;
  } else if (field == "copyright") {
    song.copyright = value;
  } else if (field == "title") {
    song.title = value;
  } else {
    return false;
  }
  return library.apply_song_edit(song) >= 0;
}

// "delete TITLE": the song leaves the library, its playlist entries first.
bool delete_song(const std::string& title) {
  const std::int64_t id = song_titled(title);
  if (id == 0) return false;
  orm::dbo& db = core2::dbo_manager::instance().dbo();
  {
    orm::transaction t(db);
    std::map<std::int64_t, std::vector<std::int64_t>> entries;  // playlist: positions
    orm::sqlite3stmt find(db.db(),
                          "SELECT pls_playlist_id, pls_song_order FROM playlist_songs WHERE "
                          "pls_song_id = ?");
    find.bind_int64(1, id);
    while (find.step() == SQLITE_ROW) entries[find.column_int64(0)].push_back(find.column_int64(1));
    bool ok = t.began();
    for (const auto& playlist : entries)
      ok = ok && core2::delete_playlist_songs(db, playlist.first, playlist.second);
    ok = ok && db.run({"DELETE FROM songs WHERE song_id = ?", {id}}).ok();
    if (!ok) {
      t.rollback(orm::status::aborted("the song was not deleted"));
      return false;
    }
    if (!t.commit()) return false;
  }
  core2::synchronization_manager::instance().notify_library_changed();
  return true;
}

// The playlist commands: "drop NAME", "swap A B NAME", "append TITLE|NAME",
// "rename NAME|NEW".
bool edit_playlist(const std::string& command, const std::string& args) {
  core2::collections_manager& library = core2::collections_manager::instance();
  if (command == "drop") {
    const std::int64_t id = user_playlist(args);
    return id != 0 && library.delete_playlist(id, false);
  }
  if (command == "swap") {
    unsigned a = 0, b = 0;
    int used = 0;
    if (std::sscanf(args.c_str(), "%u %u %n", &a, &b, &used) < 2 || used <= 0) return false;
    const std::int64_t id = user_playlist(args.substr(static_cast<std::size_t>(used)));
    return id != 0 && library.swap_playlist_songs(id, a, b);
  }
  const std::string::size_type bar = args.find('|');
  if (bar == std::string::npos) return false;
  if (command == "rename") {
    const std::int64_t id = user_playlist(args.substr(0, bar));
    return id != 0 && library.rename_playlist(id, args.substr(bar + 1));
  }
  const std::int64_t song = song_titled(args.substr(0, bar));
  const std::int64_t id = user_playlist(args.substr(bar + 1));
  return song != 0 && id != 0 && library.add_songs_to_playlist(id, {song}, -1, false);
}

}  // namespace

int main(int argc, char** argv) {
  options o;
  if (!parse(argc, argv, o)) return usage(argv[0]);
  // Standard output keeps only the tool's lines.
  const int out = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (out < 0 || dup2(2, 1) < 0 || (g_out = fdopen(out, "w")) == nullptr) return 1;

  // The stop signals reach only the signal descriptor: every thread the
  // core starts inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  const int signals = signalfd(-1, &stop_signals, SFD_CLOEXEC);
  event_loop loop(signals);

  // The device's home, as the program finds its folders.
  boost::system::error_code ec;
  fs::create_directories(o.home, ec);
  const fs::path home = fs::absolute(o.home).lexically_normal();
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  fs::create_directories(home / "Music", ec);
  if (o.ping_ms > 0) p2p_set_intervals(static_cast<std::uint32_t>(o.ping_ms), 0, 0);
  if (o.stall_ms > 0) p2p_set_session_limits(static_cast<std::uint32_t>(o.stall_ms), 0);
  if (o.loss_percent > 0) {
    p2p_impairment loss{};
    loss.seed = static_cast<std::uint32_t>(getpid());
    loss.drop_percent = static_cast<unsigned>(o.loss_percent);
    p2p_set_impairment(&loss);
  }
  const fs::path data = core2::data_folder::path();
  core2::data_folder::create(data);
  store_settings(o, data);
  if (o.tick_ms > 0) {
    core2::synchronization_manager& sync = core2::synchronization_manager::instance();
    sync.set_tick_for_testing(std::chrono::milliseconds(o.tick_ms));
    sync.set_timer_tick_for_testing(std::chrono::milliseconds(o.tick_ms));
  }

  static core2::file_cleaner files;
  if (!o.library_only) {
    static const core2::cleaner::handler_registration files_registered(files);
  }
  const bool events = o.events;
  core2::core_status::connect([events](int mask) {
    g_status = mask;
    if (events) print_event("status", mask);
  });
  core2::download_state_tracker::instance().connect_download_state_changed(
      [](const core2::objects_list_t& objects, int state) {
        const auto t = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        picojson::object o;
        o["t"] = number(t.count());
        o["state"] = number(state);
        picojson::array ids;
        for (const auto& object : objects) ids.push_back(number(object.second));
        o["playlists"] = picojson::value(ids);
        print_line("download", picojson::value(o));
      });
  if (events) {
    core2::synchronization_manager& sync = core2::synchronization_manager::instance();
    sync.connect_timer_state_changed([](int state) { print_event("timer", state); });
    sync.connect_sync_notification([](int code) { print_event("sync", code); });
    sync.connect_stream(
        [](int code, const core2::stream_data&, unsigned) { print_event("stream", code); });
    sync.connect_stream_progress([](std::int64_t, unsigned total, unsigned received) {
      static unsigned printed = 0;
      if (received < printed) printed = 0;  // another stream
      if (received == total || received - printed >= 256 * 1024) {
        printed = received;
        print_event("received", static_cast<int>(received));
      }
    });
    sync.connect_get_song_result(
        [](int code, std::int64_t, bool) { print_event("got_song", code); });
    core2::music_player& player = core2::music_player::instance();
    player.connect_playing([] { print_event("playing", 1); });
    player.connect_paused([] { print_event("paused", 1); });
    player.connect_unplayable_run(
        [](const core2::unplayable_run& run) { print_event("unplayable", run.count); });
  }
  core2::core_facade& core = core2::core_facade::instance();
  core2::account_manager& account = core2::account_manager::instance();
  core.start(true);

  int exit_code = 0;
  core2::settings_store& settings = core2::settings_store::instance();
  if (!loop.wait_for([&] { return settings.get_bool(keys::is_trusted); }, 60)) {
    if (!loop.stopping()) {
      std::fprintf(stderr, "sync_peer: the device was not trusted by %s\n", o.service.c_str());
      exit_code = 1;
    }
  }

  fs::path music;
  core2::get_my_music_folder(music);
  music_import import(music.string());
  // The library registered by the trusted device before the login.
  auto all_registered = [] {
    std::int64_t unregistered = -1;
    orm::ignore(core2::dbo_manager::instance().dbo().select_first_int64(
                    "SELECT COUNT(*) FROM songs WHERE song_server_id IS NULL AND "
                    "song_sp_id IS NULL",
                    unregistered),
                "-1 keeps waiting");
    return unregistered == 0 && (g_status.load() & core2::core_status::uploading) == 0;
  };
  if (o.register_first && !o.library_only && exit_code == 0 && !loop.stopping()) {
    import.start();
    if (!loop.wait_for([&] { return import.ended() && all_registered(); }, 600) &&
        !loop.stopping()) {
      std::fprintf(stderr, "sync_peer: the library of %s was not registered\n", music.c_str());
      exit_code = 1;
    }
  }

  // The account: a login, or the account's creation when it does not exist
  // (and a login again when another device created it meanwhile).
  login_result result;
  int code = 0;
  std::string text;
  bool logged_in = account.is_logged_in();
  for (int attempt = 0; exit_code == 0 && !logged_in && !loop.stopping() && attempt < 3;
       ++attempt) {
    if (attempt == 1 && code == kWrongLogin)
      account.create_account(o.account, o.password, "", o.device, result.completion());
    else
      account.login(o.account, o.password, o.device, result.completion());
    if (!loop.wait_for([&] { return result.take(code, text); }, 60)) break;
    logged_in = code == 0;
    if (!logged_in && code != kWrongLogin && code != kAccountExists) break;
  }
  if (exit_code == 0 && !loop.stopping() && !logged_in) {
    std::fprintf(stderr, "sync_peer: cannot log in to \"%s\": %d %s\n", o.account.c_str(), code,
                 text.c_str());
    exit_code = 1;
  }

  if (exit_code == 0 && !loop.stopping()) {
    if (!o.library_only && !o.register_first) import.start();
    if (loop.wait_for([&] { return o.library_only || import.ended(); }, 600)) {
      print_line("ready", state());
    } else if (!loop.stopping()) {
      std::fprintf(stderr, "sync_peer: the import of %s did not end\n", music.c_str());
      exit_code = 1;
    }
  }

  bool rescanning = false;
  static read_hold reads;
  auto next_state = clock_type::now() + std::chrono::seconds(o.state_every);
  auto on_line = [&](const std::string& line) {
    const std::string command = line.substr(0, line.find(' '));
    const std::string args = line.size() > command.size() ? line.substr(command.size() + 1) : "";
    if (command == "state") {
      print_line("state", state());
    } else if (command == "sync") {
      core2::synchronization_manager::instance().start_timer(3, 1);
    } else if (command == "rescan" && o.library_only) {
      print_text("error rescan: the library is used as it is (--library-only)\n");
    } else if (command == "rescan") {
      if (!rescanning) import.start();
      rescanning = true;
    } else if (command == "playlist") {
      make_playlist(args);
    } else if (command == "select" || command == "unselect") {
      select_playlist(args, command == "select");
    } else if (command == "play") {
      play_song(args);
    } else if (command == "edit") {
      print_done(command, edit_song(args));
    } else if (command == "delete") {
      print_done(command, delete_song(args));
    } else if (command == "drop" || command == "swap" || command == "append" ||
               command == "rename") {
      print_done(command, edit_playlist(command, args));
    } else if (command == "lose-wakeups") {
      int count = 0;
      const bool ok = number_argument(args.c_str(), 0, 1000, count);
      if (ok) p2p_lose_wakeups(static_cast<unsigned>(count));
      print_done(command, ok);
    } else if (command == "hold-reads") {
      char* end = nullptr;
      const long long size = std::strtoll(args.c_str(), &end, 10);
      const bool ok = !args.empty() && *end == '\0' && size > 0 && reads.watch(size);
      print_done(command, ok);
    } else if (command == "held-reads") {
      print_line("held-reads", reads.reads());
    } else if (command == "quit") {
      loop.stop();
    } else if (!command.empty()) {
      print_text("error unknown command \"" + command.substr(0, 64) + "\"\n");
    }
  };
  for (const std::string& line : loop.take_deferred()) on_line(line);
  while (exit_code == 0 && !loop.stopping()) {
    loop.wait(100, on_line);
    if (rescanning && import.ended()) {
      rescanning = false;
      print_line("imported", state());
    }
    if (o.state_every > 0 && clock_type::now() >= next_state) {
      next_state = clock_type::now() + std::chrono::seconds(o.state_every);
      print_line("state", state());
    }
  }

  core2::importer_manager::instance().shutdown();
  core.shutdown();
  close(signals);
  return exit_code;
}
