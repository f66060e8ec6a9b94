#include "service_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include "utils/json_text.h"
#include "utils/murmur_hash.h"
#include "utils/nocase_compare.h"

namespace stand_in {
namespace {

constexpr int kAccountVoid = 1001;
constexpr int kWrongLogin = 3002;
constexpr int kAccountExists = 3003;
constexpr int kPasswordMismatch = 3102;
// A device that has not answered its challenge yet may only answer it.
constexpr int kNotTrusted = 1002;
// Failed logins of one account from one device: after kLoginFailures within
// kLoginWindow that device may not log in to that account until the window
// has passed; the account's owner on another device is not held. From all
// devices together: after kAccountLoginFailures within the window no
// device that has never logged in to the account may, so that fresh
// devices do not buy a guesser fresh tries; a device that has logged in to
// it before keeps its own count alone, so that a guesser cannot lock the
// owner out of her own devices.
constexpr int kLoginFailures = 5;
constexpr int kAccountLoginFailures = 20;
constexpr std::chrono::seconds kLoginWindow(60);
// New devices (device logins without a user id) one client address may
// make within kLoginWindow: each one is a row of the devices table and
// five more guesses at every account.
constexpr int kDeviceLoginsPerSource = 30;
// The devices a client address has made that the service still keeps
// (a household has a few, and each may hold all that an owner keeps); a
// new one beyond them is refused until one of them goes. A device that has not answered its
// challenge an hour after its login never will (the player answers at once, and logs in anew at its
// next start): it goes. A device outside any account that the service has not seen for
// kIdleDeviceSeconds of its own running time goes with all it holds; its player, should it come
// back, is told that the device is unknown (1001), forgets its registration and logs in anew at its
// next start. A device in an account stays: the account holds it (at most
// kMaxAccountDevices of them).
constexpr std::int64_t kDevicesPerSource = 64;
constexpr std::int64_t kUntrustedSeconds = 3600;
constexpr std::int64_t kIdleDeviceSeconds = 30 * 24 * 3600;
// How many of each a new device's login lets go at most (the rest at the
// next ones): forgetting a device deletes all it registered.
constexpr int kUntrustedLetGo = 256;
constexpr int kIdleLetGo = 4;
// How long an address refused for its kept devices is asked to wait.
constexpr std::int64_t kDevicesRetrySeconds = 3600;
// The service's clock is written to the database when it has moved this
// far since it was last written.
constexpr std::int64_t kClockKeptEvery = 10;
// The keys each of those counts keeps at most.
constexpr std::size_t kCountedKeys = 100000;
// Recognition uploads a device may have waiting for their "song_recognize";
// an upload is a recording's words, asked about at once (or after the
// player's back-off, at most 10 minutes): after an hour it goes. The words
// held in all are bounded too: beyond kHeldRecognitionBytes the oldest
// upload of the owner holding the most goes first, so that devices that
// upload without asking cannot push out another's.
constexpr int kPendingRecognitions = 16;
constexpr std::int64_t kHeldRecognitionBytes = 32 << 20;
constexpr std::int64_t kUploadSeconds = 3600;
// The p2p session ids handed out, a record of the lookups: an owner keeps
// its last kKeptSessions, and none is kept beyond kSessionSeconds (a
// session ends within an hour).
constexpr std::int64_t kKeptSessions = 64;
constexpr std::int64_t kSessionSeconds = 3600;
// An account holds at most this many devices (the player takes a device
// list of no more); a device beyond them is refused (kAccountFull).
constexpr std::int64_t kMaxAccountDevices = 256;
constexpr int kAccountFull = 3004;
// New accounts one device, and one client address, may create within
// kAccountWindow (kTooManyAccounts beyond them): an honest user creates
// one now and then, and each is a row that stays.
constexpr int kAccountsPerDevice = 10;
constexpr int kAccountsPerSource = 60;
constexpr std::chrono::hours kAccountWindow(1);
constexpr int kTooManyAccounts = 3005;
// What the service takes in one call.
constexpr std::size_t kMaxListens = 100;
constexpr std::size_t kMaxItems = 10000;
// Songs registered in one call: the player sends a hundred at a time; a
// call runs under the service's one lock, so a call of many more would
// keep every other caller waiting (a call of more is refused, -32602).
constexpr std::size_t kMaxSongsPerCall = 500;
// The songs an owner has registered (twice a large library: an account
// holds the libraries of its devices), and those that the devices made
// from one client address have (a large library registered again by a
// device that starts anew, beside the device it was, and more; a
// registration keeps some 1 KB of rows): a call that would register more
// is refused (kStoreFull) and registers nothing; the player keeps those
// songs unregistered and offers them again at its next start.
constexpr std::int64_t kMaxOwnerSongs = 200000;
constexpr std::int64_t kMaxSourceSongs = 250000;
constexpr int kStoreFull = 3006;
// Every text a call or a form brings is stored, if at all, as it came: none
// may be longer than this (the player's own tags are at most 1,024
// characters, 4,096 bytes of UTF-8).
constexpr std::size_t kMaxText = 4096;
// What an owner keeps: its last social posts (each of at most this many
// songs), an account's features; and the words of one recognition upload
// (an 8 s recording is about 3 KB of them).
constexpr std::int64_t kKeptSocialPosts = 100;
constexpr std::size_t kMaxSocialSongs = 16;
constexpr std::int64_t kMaxFeatures = 256;
// An owner's playlists as its devices last uploaded them (each device sends
// all of its own at every start, in one call of at most a megabyte): the
// last kMaxPlaylists, and of them as many of the last as hold
// kMaxPlaylistBytes of names and songs; those uploaded longest ago go
// (deleted or renamed on their device, or a device's that went).
constexpr std::int64_t kMaxPlaylists = 1000;
constexpr std::int64_t kMaxPlaylistBytes = 4 << 20;
// An owner's last listens (its hot songs are counted from them: a year of
// a keen listener's), and its artwork choices (one a song).
constexpr std::int64_t kKeptListens = 20000;
constexpr std::int64_t kMaxArtworkPreferences = 20000;
constexpr std::size_t kMaxRecognitionBytes = 256u << 10;
// The words of a played song: all that the recognition index takes of a
// song (some three hours and twenty minutes of audio); a larger upload is
// refused (413), as it is taken in under the service's one lock.
constexpr std::size_t kMaxPlayedSongBytes = 4u << 20;
// The window of played_words_bounds::bytes_per_source.
constexpr std::chrono::seconds kPlayedWordsWindow(60);

const char kSchema[] = R"(
CREATE TABLE IF NOT EXISTS devices (user_id TEXT PRIMARY KEY, challenge TEXT NOT NULL DEFAULT '',
  trusted INTEGER NOT NULL DEFAULT 0, account_id INTEGER, name TEXT NOT NULL DEFAULT '',
  online INTEGER NOT NULL DEFAULT 0, public_address INTEGER NOT NULL DEFAULT 0,
  public_port INTEGER NOT NULL DEFAULT 0, private_port INTEGER NOT NULL DEFAULT 0,
  private_addresses TEXT NOT NULL DEFAULT '[]');
CREATE TABLE IF NOT EXISTS accounts (account_id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL,
  password INTEGER NOT NULL, email TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS features (account_id INTEGER NOT NULL, name TEXT NOT NULL,
  value TEXT NOT NULL, PRIMARY KEY (account_id, name));
CREATE TABLE IF NOT EXISTS songs (server_id TEXT PRIMARY KEY, title TEXT NOT NULL,
  artist TEXT NOT NULL, album TEXT NOT NULL, genre TEXT NOT NULL DEFAULT '',
  fingerprint BLOB, UNIQUE (title, artist, album));
CREATE TABLE IF NOT EXISTS uploads (owner TEXT NOT NULL, local_id TEXT NOT NULL,
  server_id TEXT NOT NULL, upload_id TEXT NOT NULL UNIQUE, device TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (owner, server_id));
CREATE TABLE IF NOT EXISTS fingerprints (upload_id TEXT NOT NULL, action TEXT NOT NULL,
  data BLOB NOT NULL, owner TEXT NOT NULL DEFAULT '', answer TEXT,
  stored INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS art (name TEXT PRIMARY KEY, content_type TEXT NOT NULL,
  data BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS artworks (server_id TEXT NOT NULL, art_name TEXT NOT NULL,
  width INTEGER NOT NULL DEFAULT 0, height INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS artwork_preferences (owner TEXT NOT NULL, server_id TEXT NOT NULL,
  url TEXT NOT NULL, PRIMARY KEY (owner, server_id));
CREATE TABLE IF NOT EXISTS playlists (owner TEXT NOT NULL, name TEXT NOT NULL,
  songs TEXT NOT NULL, PRIMARY KEY (owner, name));
CREATE TABLE IF NOT EXISTS listens (owner TEXT NOT NULL, song_id TEXT NOT NULL,
  end_time INTEGER, date INTEGER, time_zone INTEGER, source_type TEXT, action TEXT, mode TEXT);
CREATE TABLE IF NOT EXISTS moods (id INTEGER PRIMARY KEY CHECK (id = 1), moods TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS social_posts (owner TEXT NOT NULL, network TEXT NOT NULL,
  method TEXT NOT NULL, message TEXT NOT NULL, songs TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS p2p_sessions (session_id TEXT PRIMARY KEY, owner TEXT NOT NULL,
  created INTEGER NOT NULL DEFAULT (strftime('%s', 'now')));
CREATE TABLE IF NOT EXISTS account_logins (account_id INTEGER NOT NULL, user_id TEXT NOT NULL,
  PRIMARY KEY (account_id, user_id));
CREATE TABLE IF NOT EXISTS service_clock (id INTEGER PRIMARY KEY CHECK (id = 1),
  seconds INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS devices_by_account ON devices (account_id);
CREATE INDEX IF NOT EXISTS p2p_sessions_by_owner ON p2p_sessions (owner);
CREATE INDEX IF NOT EXISTS p2p_sessions_by_age ON p2p_sessions (created);
CREATE INDEX IF NOT EXISTS listens_by_owner ON listens (owner);
CREATE INDEX IF NOT EXISTS social_posts_by_owner ON social_posts (owner);
CREATE INDEX IF NOT EXISTS account_logins_by_device ON account_logins (user_id);
)";
// Indexes on columns that an older database lacks, made once they exist.
const char kLaterIndexes[] = R"(
CREATE INDEX IF NOT EXISTS fingerprints_by_owner ON fingerprints (owner);
CREATE INDEX IF NOT EXISTS fingerprints_by_age ON fingerprints (stored);
CREATE INDEX IF NOT EXISTS devices_by_source ON devices (source);
CREATE INDEX IF NOT EXISTS devices_by_seen ON devices (account_id, seen);
CREATE INDEX IF NOT EXISTS devices_by_trust ON devices (trusted, created);
CREATE INDEX IF NOT EXISTS uploads_by_song ON uploads (server_id);
CREATE INDEX IF NOT EXISTS songs_by_fingerprint_device ON songs (fingerprint_device,
  fingerprint_stored);
)";

// Columns that an older database lacks: table, column, declaration.
const char* const kLaterColumns[][3] = {
    // Its uploads do not know their device (they stay with their account
    // when a device leaves)...
    {"uploads", "device", "TEXT NOT NULL DEFAULT ''"},
    // ...nor its recognition uploads when they came (they go at the first
    // upload after this start)...
    {"fingerprints", "stored", "INTEGER NOT NULL DEFAULT 0"},
    // ...nor its devices where they came from and when they were seen
    // (stamped now when it opens).
    {"devices", "source", "TEXT NOT NULL DEFAULT ''"},
    {"devices", "created", "INTEGER NOT NULL DEFAULT 0"},
    {"devices", "seen", "INTEGER NOT NULL DEFAULT 0"},
    // ...nor which of its songs a registration made (those stay), nor
    // which device uploaded a song's fingerprint, and when (those stay).
    {"songs", "registered", "INTEGER NOT NULL DEFAULT 0"},
    {"songs", "fingerprint_device", "TEXT NOT NULL DEFAULT ''"},
    {"songs", "fingerprint_stored", "INTEGER NOT NULL DEFAULT 0"},
};

// What the database keeps up to date as the uploads change (whoever
// changes them): the songs each owner holds and each client address's
// devices registered, and the songs no one holds any more that a
// registration made and that have no fingerprint (they go). The triggers
// are made anew and the counts counted anew whenever the service opens it.
const char kHeldSongs[] = R"(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS owner_songs (owner TEXT PRIMARY KEY, songs INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS source_songs (source TEXT PRIMARY KEY, songs INTEGER NOT NULL);
DELETE FROM owner_songs;
DELETE FROM source_songs;
INSERT INTO owner_songs (owner, songs) SELECT owner, COUNT(*) FROM uploads GROUP BY owner;
INSERT INTO source_songs (source, songs) SELECT devices.source, COUNT(*) FROM uploads
  JOIN devices ON devices.user_id = uploads.device GROUP BY devices.source;
DROP TRIGGER IF EXISTS uploads_held;
CREATE TRIGGER uploads_held AFTER INSERT ON uploads BEGIN
  INSERT INTO owner_songs (owner, songs) VALUES (new.owner, 1)
    ON CONFLICT (owner) DO UPDATE SET songs = songs + 1;
  INSERT INTO source_songs (source, songs) SELECT source, 1 FROM devices
    WHERE user_id = new.device ON CONFLICT (source) DO UPDATE SET songs = songs + 1;
END;
DROP TRIGGER IF EXISTS uploads_moved;
CREATE TRIGGER uploads_moved AFTER UPDATE OF owner ON uploads BEGIN
  UPDATE owner_songs SET songs = songs - 1 WHERE owner = old.owner;
  INSERT INTO owner_songs (owner, songs) VALUES (new.owner, 1)
    ON CONFLICT (owner) DO UPDATE SET songs = songs + 1;
END;
DROP TRIGGER IF EXISTS uploads_let_go;
CREATE TRIGGER uploads_let_go AFTER DELETE ON uploads BEGIN
  UPDATE owner_songs SET songs = songs - 1 WHERE owner = old.owner;
  UPDATE source_songs SET songs = songs - 1
    WHERE source = (SELECT source FROM devices WHERE user_id = old.device);
  DELETE FROM songs WHERE server_id = old.server_id AND registered = 1
    AND length(coalesce(fingerprint, x'')) = 0
    AND NOT EXISTS (SELECT 1 FROM uploads WHERE server_id = old.server_id);
END;
CREATE TABLE IF NOT EXISTS fingerprint_holders (device TEXT PRIMARY KEY, bytes INTEGER NOT NULL);
DELETE FROM fingerprint_holders;
INSERT INTO fingerprint_holders (device, bytes) SELECT fingerprint_device,
  SUM(length(fingerprint)) FROM songs WHERE fingerprint_device <> '' GROUP BY fingerprint_device;
DROP TRIGGER IF EXISTS songs_fingerprint_held;
CREATE TRIGGER songs_fingerprint_held AFTER INSERT ON songs WHEN new.fingerprint_device <> ''
BEGIN
  INSERT INTO fingerprint_holders (device, bytes)
    VALUES (new.fingerprint_device, length(coalesce(new.fingerprint, x'')))
    ON CONFLICT (device) DO UPDATE SET bytes = bytes + excluded.bytes;
END;
DROP TRIGGER IF EXISTS songs_fingerprint_changed;
CREATE TRIGGER songs_fingerprint_changed AFTER UPDATE OF fingerprint, fingerprint_device ON songs
BEGIN
  UPDATE fingerprint_holders SET bytes = bytes - length(coalesce(old.fingerprint, x''))
    WHERE device = old.fingerprint_device;
  INSERT INTO fingerprint_holders (device, bytes)
    SELECT new.fingerprint_device, length(coalesce(new.fingerprint, x''))
    WHERE new.fingerprint_device <> ''
    ON CONFLICT (device) DO UPDATE SET bytes = bytes + excluded.bytes;
END;
DROP TRIGGER IF EXISTS songs_fingerprint_gone;
CREATE TRIGGER songs_fingerprint_gone AFTER DELETE ON songs WHEN old.fingerprint_device <> ''
BEGIN
  UPDATE fingerprint_holders SET bytes = bytes - length(coalesce(old.fingerprint, x''))
    WHERE device = old.fingerprint_device;
END;
COMMIT;
)";

const char* const kTables[] = {"devices",      "accounts",     "features",
                               "songs",        "uploads",      "fingerprints",
                               "art",          "artworks",     "artwork_preferences",
                               "playlists",    "listens",      "moods",
                               "social_posts", "p2p_sessions", "account_logins"};

// Readers of a call's params: the value of the right kind, or the default.
std::string text(const picojson::object& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->second.is<std::string>() ? it->second.get<std::string>() : "";
}

bool has_number(const picojson::object& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->second.is<double>() && std::isfinite(it->second.get<double>());
}

// Truncated to 64 bits; 0 for no number or one beyond 64 bits.
std::int64_t number(const picojson::value& v) {
  if (!v.is<double>()) return 0;
  const double d = v.get<double>();
  if (!(d > -9.2e18 && d < 9.2e18)) return 0;
  return static_cast<std::int64_t>(d);
}

std::int64_t number(const picojson::object& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() ? number(it->second) : 0;
}

bool boolean(const picojson::object& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->second.is<bool>() && it->second.get<bool>();
}

const picojson::array& array(const picojson::object& o, const char* key) {
  static const picojson::array empty;
  auto it = o.find(key);
  return it != o.end() && it->second.is<picojson::array>() ? it->second.get<picojson::array>()
                                                           : empty;
}

const picojson::object& object(const picojson::value& v) {
  static const picojson::object empty;
  return v.is<picojson::object>() ? v.get<picojson::object>() : empty;
}

std::vector<std::string> texts(const picojson::object& o, const char* key) {
  std::vector<std::string> out;
  for (const picojson::value& v : array(o, key))
    if (v.is<std::string>() && out.size() < kMaxItems) out.push_back(v.get<std::string>());
  return out;
}

// Whether every text of `v` (strings and member names, at any depth) is
// at most `limit` bytes long.
bool texts_within(const picojson::value& v, std::size_t limit);

bool texts_within(const picojson::object& o, std::size_t limit) {
  for (const auto& member : o)
    if (member.first.size() > limit || !texts_within(member.second, limit)) return false;
  return true;
}

bool texts_within(const picojson::value& v, std::size_t limit) {
  if (v.is<std::string>()) return v.get<std::string>().size() <= limit;
  if (v.is<picojson::object>()) return texts_within(v.get<picojson::object>(), limit);
  if (v.is<picojson::array>()) {
    for (const picojson::value& item : v.get<picojson::array>())
      if (!texts_within(item, limit)) return false;
  }
  return true;
}

rpc_outcome failure(int code, std::string message) {
  rpc_outcome out;
  out.error_code = code;
  out.error_message = std::move(message);
  return out;
}

picojson::value num(std::int64_t n) { return picojson::value(static_cast<double>(n)); }

}  // namespace

// One prepared statement, finalised with its scope.
// One statement, prepared once per database and text and kept: taken from
// the cache (or prepared) by the constructor, reset and handed back by the
// destructor. A statement still in use when the same text is wanted again
// (a nested query) is joined by a second one.
class service_state::statement {
 public:
  statement(sqlite3* db, const std::string& sql) : _db(db), _sql(sql) {
    {
      std::lock_guard<std::mutex> guard(cache_lock());
      std::vector<sqlite3_stmt*>& idle = cache()[{db, sql}];
      if (!idle.empty()) {
        _stmt = idle.back();
        idle.pop_back();
        return;
      }
    }
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &_stmt, nullptr) !=
        SQLITE_OK) {
      sqlite3_finalize(_stmt);
      _stmt = nullptr;
    }
  }
  ~statement() {
    if (_stmt == nullptr) return;
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
    std::lock_guard<std::mutex> guard(cache_lock());
    cache()[{_db, _sql}].push_back(_stmt);
  }
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;

  // Finalises every kept statement of `db`, before it is closed.
  static void forget(sqlite3* db) {
    std::lock_guard<std::mutex> guard(cache_lock());
    auto& all = cache();
    for (auto it = all.begin(); it != all.end();) {
      if (it->first.first != db) {
        ++it;
        continue;
      }
      for (sqlite3_stmt* stmt : it->second) sqlite3_finalize(stmt);
      it = all.erase(it);
    }
  }

  statement& bind(int i, const std::string& value) {
    sqlite3_bind_text(_stmt, i, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
  }
  statement& bind(int i, std::int64_t value) {
    sqlite3_bind_int64(_stmt, i, value);
    return *this;
  }
  statement& bind_blob(int i, const std::string& value) {
    sqlite3_bind_blob(_stmt, i, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
  }
  statement& bind_null(int i) {
    sqlite3_bind_null(_stmt, i);
    return *this;
  }
  // True while a row comes.
  bool row() { return _stmt != nullptr && sqlite3_step(_stmt) == SQLITE_ROW; }
  // Runs a statement that returns no row; true when it succeeded.
  bool run() { return _stmt != nullptr && sqlite3_step(_stmt) == SQLITE_DONE; }
  std::string text(int col) {
    const void* data = sqlite3_column_blob(_stmt, col);
    const int size = sqlite3_column_bytes(_stmt, col);
    return data != nullptr ? std::string(static_cast<const char*>(data), size) : std::string();
  }
  std::int64_t integer(int col) { return sqlite3_column_int64(_stmt, col); }
  bool is_null(int col) { return sqlite3_column_type(_stmt, col) == SQLITE_NULL; }

 private:
  using key = std::pair<sqlite3*, std::string>;
  static std::mutex& cache_lock() {
    static std::mutex lock;
    return lock;
  }
  static std::map<key, std::vector<sqlite3_stmt*>>& cache() {
    static auto* kept = new std::map<key, std::vector<sqlite3_stmt*>>;
    return *kept;
  }

  sqlite3* _db;
  std::string _sql;
  sqlite3_stmt* _stmt = nullptr;
};

void service_state::db_closer::operator()(sqlite3* db) const {
  statement::forget(db);
  sqlite3_close(db);
}

// One write transaction, committed when it goes out of scope.
class service_state::transaction {
 public:
  explicit transaction(sqlite3* db) : _db(db) {
    if (_db != nullptr) sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  }
  ~transaction() {
    if (_db != nullptr) sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr);
  }
  transaction(const transaction&) = delete;
  transaction& operator=(const transaction&) = delete;

 private:
  sqlite3* _db;
};

service_state::service_state()
    : _random(std::random_device{}()),
      _now([] { return std::chrono::steady_clock::now(); }),
      _device_failures(kLoginFailures, kLoginWindow, kCountedKeys),
      _account_failures(kAccountLoginFailures, kLoginWindow, kCountedKeys),
      _device_logins(kDeviceLoginsPerSource, kLoginWindow, kCountedKeys),
      _accounts_by_device(kAccountsPerDevice, kAccountWindow, kCountedKeys),
      _accounts_by_source(kAccountsPerSource, kAccountWindow, kCountedKeys),
      _played_words_by_source(played_words_bounds().bytes_per_source, kPlayedWordsWindow,
                              kCountedKeys) {}

void service_state::set_played_words_bounds(const played_words_bounds& bounds) {
  std::lock_guard<std::mutex> guard(_lock);
  _played_words = bounds;
  _played_words_by_source =
      windowed_counts<std::string>(bounds.bytes_per_source, kPlayedWordsWindow, kCountedKeys);
}

void service_state::set_clock(std::function<std::chrono::steady_clock::time_point()> now) {
  std::lock_guard<std::mutex> guard(_lock);
  // The service's clock goes on from where it is.
  _clock_base = clock_seconds();
  _now = std::move(now);
  _clock_origin = _now();
}

std::int64_t service_state::clock_seconds() {
  const std::int64_t seconds =
      _clock_base +
      std::chrono::duration_cast<std::chrono::seconds>(_now() - _clock_origin).count();
  _clock_last = std::max(_clock_last, seconds);
  return _clock_last;
}

void service_state::keep_clock() {
  const std::int64_t seconds = clock_seconds();
  if (seconds - _clock_kept < kClockKeptEvery) return;
  statement(_db.get(), "UPDATE service_clock SET seconds = ? WHERE id = 1").bind(1, seconds).run();
  _clock_kept = seconds;
}

void service_state::note_seen(const std::string& user) {
  const std::int64_t seconds = clock_seconds();
  statement(_db.get(), "UPDATE devices SET seen = ? WHERE user_id = ? AND seen < ?")
      .bind(1, seconds)
      .bind(2, user)
      .bind(3, seconds - kClockKeptEvery)
      .run();
}

bool service_state::has_logged_in(std::int64_t account_id, const std::string& device) {
  statement s(_db.get(), "SELECT 1 FROM account_logins WHERE account_id = ? AND user_id = ?");
  s.bind(1, account_id).bind(2, device);
  return s.row();
}

bool service_state::login_allowed(std::int64_t account_id, const std::string& device) {
  const auto now = _now();
  if (_device_failures.reached({account_id, device}, now)) return false;
  return has_logged_in(account_id, device) || !_account_failures.reached(account_id, now);
}

void service_state::note_failed_login(std::int64_t account_id, const std::string& device) {
  const auto now = _now();
  _device_failures.count({account_id, device}, now);
  if (!has_logged_in(account_id, device)) _account_failures.count(account_id, now);
}

bool service_state::admit_device_login(const std::string& source, std::int64_t* retry_seconds) {
  std::lock_guard<std::mutex> guard(_lock);
  const auto now = _now();
  if (_device_logins.reached(source, now)) {
    *retry_seconds = std::chrono::duration_cast<std::chrono::seconds>(kLoginWindow).count();
    return false;
  }
  {
    transaction t(_db.get());
    keep_clock();
    let_devices_go();
    statement kept(_db.get(), "SELECT COUNT(*) FROM devices WHERE source = ?");
    kept.bind(1, source);
    if (kept.row() && kept.integer(0) >= kDevicesPerSource) {
      *retry_seconds = kDevicesRetrySeconds;
      return false;
    }
  }
  _device_logins.count(source, now);
  return true;
}

void service_state::let_devices_go() {
  sqlite3* db = _db.get();
  const std::int64_t now = clock_seconds();
  statement(db,
            "DELETE FROM devices WHERE rowid IN (SELECT rowid FROM devices WHERE trusted = 0 AND "
            "created < ? LIMIT ?)")
      .bind(1, now - kUntrustedSeconds)
      .bind(2, std::int64_t{kUntrustedLetGo})
      .run();
  std::vector<std::string> idle;
  {
    statement s(db,
                "SELECT user_id FROM devices WHERE account_id IS NULL AND seen < ? AND trusted = 1 "
                "ORDER BY seen LIMIT ?");
    s.bind(1, now - kIdleDeviceSeconds).bind(2, std::int64_t{kIdleLetGo});
    while (s.row()) idle.push_back(s.text(0));
  }
  for (const std::string& user : idle) forget_device(user);
}

void service_state::forget_device(const std::string& user) {
  sqlite3* db = _db.get();
  const std::string owner = "d:" + user;
  // What it holds first: the counts of what an address registered look
  // its address up by the device.
  for (const char* table : {"uploads", "listens", "playlists", "artwork_preferences",
                            "social_posts", "p2p_sessions", "fingerprints"})
    statement(db, std::string("DELETE FROM ") + table + " WHERE owner = ?").bind(1, owner).run();
  statement(db, "DELETE FROM account_logins WHERE user_id = ?").bind(1, user).run();
  statement(db, "DELETE FROM devices WHERE user_id = ?").bind(1, user).run();
}

void service_state::join_account(const std::string& user, std::int64_t from, std::int64_t to) {
  if (from == to) return;
  if (from != 0) leave_account(user, from);
  // What the device registered becomes the account's. A song the account
  // holds already keeps the account's row; the device's own row stays
  // beside it, so that the upload id the device was given still names the
  // song (store_upload).
  statement(_db.get(), "UPDATE OR IGNORE uploads SET owner = ? WHERE owner = ?")
      .bind(1, "a:" + std::to_string(to))
      .bind(2, "d:" + user)
      .run();
}

void service_state::leave_account(const std::string& user, std::int64_t account) {
  const std::string owner = "a:" + std::to_string(account);
  // What the device registered goes back to it...
  statement(_db.get(), "UPDATE OR IGNORE uploads SET owner = ? WHERE owner = ? AND device = ?")
      .bind(1, "d:" + user)
      .bind(2, owner)
      .bind(3, user)
      .run();
  // ...and a song that another device of the account registered too stays
  // the account's.
  statement(_db.get(),
            "UPDATE OR IGNORE uploads SET owner = ?1 WHERE owner IN (SELECT 'd:' || user_id "
            "FROM devices WHERE account_id = ?2 AND user_id <> ?3)")
      .bind(1, owner)
      .bind(2, account)
      .bind(3, user)
      .run();
}

service_state::~service_state() = default;

bool service_state::open(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> guard(_lock);
  sqlite3* db = nullptr;
  const std::string name = path.empty() ? ":memory:" : path;
  const int rc =
      sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  _db.reset(db);
  if (rc != SQLITE_OK) {
    *error = "cannot open " + name + ": " + sqlite3_errstr(rc);
    _db.reset();
    return false;
  }
  sqlite3_busy_timeout(db, 10000);
  exec("PRAGMA journal_mode = WAL");
  // Whole transactions survive a killed process; only a power cut may
  // lose the last ones.
  exec("PRAGMA synchronous = NORMAL");
  // Account names compare without case, folded as everywhere in the tree.
  sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, core2::nocase_compare);
  if (!exec(kSchema)) {
    *error = std::string("cannot create the tables: ") + sqlite3_errmsg(db);
    return false;
  }
  // A database of an older stand-in.
  for (const auto& column : kLaterColumns) {
    bool has = false;
    {
      statement s(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
      s.bind(1, std::string(column[0])).bind(2, std::string(column[1]));
      has = s.row();
    }
    if (!has && !exec(("ALTER TABLE " + std::string(column[0]) + " ADD COLUMN " + column[1] + " " +
                       column[2])
                          .c_str())) {
      *error = "cannot add " + std::string(column[0]) + "." + column[1] + ": " + sqlite3_errmsg(db);
      return false;
    }
  }
  if (!exec(kLaterIndexes)) {
    *error = std::string("cannot index the uploads: ") + sqlite3_errmsg(db);
    return false;
  }
  if (!exec(kHeldSongs)) {
    *error = std::string("cannot count the uploads: ") + sqlite3_errmsg(db);
    exec("ROLLBACK");
    return false;
  }
  // The service's clock goes on from where it was last written; a new
  // database starts it at the time of day.
  {
    statement s(db, "SELECT seconds FROM service_clock WHERE id = 1");
    _clock_base = s.row() ? s.integer(0) : static_cast<std::int64_t>(std::time(nullptr));
  }
  _clock_origin = _now();
  _clock_last = _clock_base;
  statement(db, "INSERT OR REPLACE INTO service_clock (id, seconds) VALUES (1, ?)")
      .bind(1, _clock_base)
      .run();
  _clock_kept = _clock_base;
  // Devices of an older database are seen now.
  statement(db, "UPDATE devices SET created = ?1, seen = ?1 WHERE seen = 0")
      .bind(1, _clock_base)
      .run();
  // The recognition index is read once, here, and kept up to date after.
  catalogue();
  return true;
}

bool service_state::exec(const char* sql) {
  return _db && sqlite3_exec(_db.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string service_state::random_hex(int digits) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < digits; ++i) out += kHex[_random() % 16];
  return out;
}

void service_state::add_device(const std::string& user_id) {
  std::lock_guard<std::mutex> guard(_lock);
  statement(
      _db.get(),
      "INSERT OR REPLACE INTO devices (user_id, trusted, created, seen) VALUES (?, 1, ?2, ?2)")
      .bind(1, user_id)
      .bind(2, clock_seconds())
      .run();
}

upload_verdict service_state::store_upload(const std::vector<form_part>& parts,
                                           const std::string& source) {
  std::string song_id, action, data, user, upload_id;
  for (const form_part& part : parts) {
    if (part.filename)
      data = part.data;
    else if (part.name == "song" || part.name == "songId")
      song_id = part.data;
    else if (part.name == "action")
      action = part.data;
    else if (part.name == "user")
      user = part.data;
    else if (part.name == "upload_id")
      upload_id = part.data;
  }
  // A form that brings no fingerprint for a song stores nothing.
  if (song_id.empty() || data.empty()) return upload_verdict::ignored;
  // A recording's words are a few kilobytes; a song's may be a long mix's.
  for (const std::string* field : {&song_id, &action, &user, &upload_id})
    if (field->size() > kMaxText) return upload_verdict::too_large;
  if (data.size() > (action == "fingerprint" ? kMaxPlayedSongBytes : kMaxRecognitionBytes))
    return upload_verdict::too_large;
  std::lock_guard<std::mutex> guard(_lock);
  sqlite3* db = _db.get();
  std::string owner;
  {
    statement s(db, "SELECT account_id FROM devices WHERE user_id = ? AND trusted = 1");
    s.bind(1, user);
    if (user.empty() || !s.row()) return upload_verdict::refused;
    owner = s.is_null(0) ? "d:" + user : "a:" + std::to_string(s.integer(0));
  }
  if (action == "fingerprint" && _played_words.bytes_per_source > 0) {
    const auto now = _now();
    if (_played_words_by_source.reached(source, now)) return upload_verdict::too_many;
    _played_words_by_source.count(source, now, static_cast<int>(data.size()));
  }
  transaction t(db);
  keep_clock();
  note_seen(user);
  if (action == "fingerprint") {
    // Only a song this device's owner registered (or the device itself,
    // before it joined an account that held the song already), under the
    // upload id the service gave it (when the form names one).
    bool registered = false;
    {
      statement s(db, "SELECT upload_id FROM uploads WHERE server_id = ? AND owner IN (?, ?)");
      s.bind(1, song_id).bind(2, owner).bind(3, "d:" + user);
      while (!registered && s.row()) registered = upload_id.empty() || upload_id == s.text(0);
    }
    if (!registered) return upload_verdict::refused;
    // A song's first fingerprint stays: the service asks only for songs it
    // holds none of, and a device that registers a catalogue song's title,
    // artist and album must not make recognition answer its words with
    // that song. The same words again (a retry whose reply was lost) are
    // stored already.
    {
      statement stored(db, "SELECT fingerprint FROM songs WHERE server_id = ?");
      stored.bind(1, song_id);
      if (stored.row() && !stored.is_null(0) && !stored.text(0).empty())
        return stored.text(0) == data ? upload_verdict::stored : upload_verdict::taken;
    }
    statement(db,
              "UPDATE songs SET fingerprint = ?, fingerprint_device = ?, fingerprint_stored = ? "
              "WHERE server_id = ?")
        .bind_blob(1, data)
        .bind(2, user)
        .bind(3, clock_seconds())
        .bind(4, song_id)
        .run();
    remember_fingerprint(song_id, data);
    // Beyond the bytes held in all, the oldest of the device that uploaded
    // the most go.
    for (;;) {
      std::string server_id, bytes;
      {
        statement held(db, "SELECT COALESCE(SUM(bytes), 0) FROM fingerprint_holders");
        if (_played_words.held_bytes <= 0 || !held.row() ||
            held.integer(0) <= _played_words.held_bytes)
          break;
      }
      {
        statement oldest(db,
                         "SELECT server_id, fingerprint FROM songs WHERE fingerprint_device = "
                         "(SELECT device FROM fingerprint_holders ORDER BY bytes DESC, device "
                         "LIMIT 1) ORDER BY fingerprint_stored, rowid LIMIT 1");
        if (!oldest.row()) break;
        server_id = oldest.text(0);
        bytes = oldest.text(1);
      }
      forget_fingerprint(server_id, bytes);
    }
    statement(db, "DELETE FROM fingerprint_holders WHERE bytes <= 0").run();
    return upload_verdict::stored;
  }
  statement(db, "DELETE FROM fingerprints WHERE upload_id = ? AND owner = ?")
      .bind(1, song_id)
      .bind(2, owner)
      .run();
  statement(db,
            "INSERT INTO fingerprints (upload_id, action, data, owner, stored) VALUES (?, ?, ?, ?, "
            "?)")
      .bind(1, song_id)
      .bind(2, action)
      .bind_blob(3, data)
      .bind(4, owner)
      .bind(5, clock_seconds())
      .run();
  // The oldest uploads of a device that never asked for them go, and so
  // does every upload after its hour...
  statement(db,
            "DELETE FROM fingerprints WHERE owner = ? AND rowid NOT IN (SELECT rowid FROM "
            "fingerprints WHERE owner = ? ORDER BY rowid DESC LIMIT ?)")
      .bind(1, owner)
      .bind(2, owner)
      .bind(3, std::int64_t{kPendingRecognitions})
      .run();
  statement(db, "DELETE FROM fingerprints WHERE stored < ?")
      .bind(1, clock_seconds() - kUploadSeconds)
      .run();
  // ...and beyond the words held in all, the oldest of the owner that
  // holds the most.
  for (;;) {
    {
      statement held(db, "SELECT COALESCE(SUM(length(data)), 0) FROM fingerprints");
      if (!held.row() || held.integer(0) <= kHeldRecognitionBytes) break;
    }
    statement(
        db,
        "DELETE FROM fingerprints WHERE rowid = (SELECT rowid FROM fingerprints WHERE owner = "
        "(SELECT owner FROM fingerprints WHERE length(data) > 0 GROUP BY owner ORDER BY "
        "SUM(length(data)) DESC, MIN(rowid) LIMIT 1) AND length(data) > 0 ORDER BY rowid "
        "LIMIT 1)")
        .run();
    if (sqlite3_changes(db) == 0) break;
  }
  return upload_verdict::stored;
}

const fingerprint_catalogue& service_state::catalogue() {
  if (_catalogue_loaded) return _catalogue;
  _catalogue.clear();
  _copies.clear();
  _catalogue_loaded = true;
  statement s(_db.get(),
              "SELECT server_id, fingerprint FROM songs WHERE length(fingerprint) > 0 "
              "ORDER BY rowid");
  while (s.row()) remember_fingerprint(s.text(0), s.text(1));
  return _catalogue;
}

void service_state::remember_fingerprint(const std::string& server_id, const std::string& bytes) {
  if (!_catalogue_loaded) return;
  _catalogue.set(server_id, fingerprint_words(bytes));
  if (!bytes.empty())
    _copies.emplace(core2::murmur_hash2(bytes.data(), bytes.size(), 0), server_id);
}

void service_state::forget_fingerprint(const std::string& server_id, const std::string& bytes) {
  sqlite3* db = _db.get();
  statement(db,
            "UPDATE songs SET fingerprint = NULL, fingerprint_device = '', fingerprint_stored = 0 "
            "WHERE server_id = ?")
      .bind(1, server_id)
      .run();
  // A song a registration made that no one holds any more goes with it.
  statement(db,
            "DELETE FROM songs WHERE server_id = ?1 AND registered = 1 AND NOT EXISTS (SELECT 1 "
            "FROM uploads WHERE server_id = ?1)")
      .bind(1, server_id)
      .run();
  if (!_catalogue_loaded) return;
  _catalogue.set(server_id, {});
  auto same_hash = _copies.equal_range(core2::murmur_hash2(bytes.data(), bytes.size(), 0));
  for (auto it = same_hash.first; it != same_hash.second; ++it) {
    if (it->second != server_id) continue;
    _copies.erase(it);
    break;
  }
}

std::string service_state::exact_copy(const std::string& bytes) {
  catalogue();
  std::string first;
  std::int64_t first_row = 0;
  auto same_hash = _copies.equal_range(core2::murmur_hash2(bytes.data(), bytes.size(), 0));
  for (auto it = same_hash.first; it != same_hash.second; ++it) {
    // The song may have other words by now (the seed replaces them).
    statement s(_db.get(), "SELECT rowid FROM songs WHERE server_id = ? AND fingerprint = ?");
    s.bind(1, it->second).bind_blob(2, bytes);
    if (s.row() && (first.empty() || s.integer(0) < first_row)) {
      first = it->second;
      first_row = s.integer(0);
    }
  }
  return first;
}

bool service_state::art(const std::string& name, std::string* content_type, std::string* data) {
  std::lock_guard<std::mutex> guard(_lock);
  statement s(_db.get(), "SELECT content_type, data FROM art WHERE name = ?");
  s.bind(1, name);
  if (!s.row()) return false;
  *content_type = s.text(0);
  *data = s.text(1);
  return true;
}

void service_state::reset() {
  std::lock_guard<std::mutex> guard(_lock);
  for (const char* table : kTables) exec((std::string("DELETE FROM ") + table).c_str());
  // Nothing is stored any more: the index is empty and up to date.
  _catalogue.clear();
  _copies.clear();
  _catalogue_loaded = true;
  _device_failures.clear();
  _account_failures.clear();
  _device_logins.clear();
  _accounts_by_device.clear();
  _accounts_by_source.clear();
  _played_words_by_source.clear();
}

std::vector<std::string> service_state::account_devices(const std::string& user_id) {
  std::lock_guard<std::mutex> guard(_lock);
  statement s(_db.get(),
              "SELECT user_id FROM devices WHERE account_id = (SELECT account_id FROM devices "
              "WHERE user_id = ?) AND user_id <> ? ORDER BY user_id");
  s.bind(1, user_id).bind(2, user_id);
  std::vector<std::string> ids;
  while (s.row()) ids.push_back(s.text(0));
  return ids;
}

void service_state::replace_session(const std::string& old_id, const std::string& new_id) {
  std::lock_guard<std::mutex> guard(_lock);
  statement(_db.get(), "UPDATE p2p_sessions SET session_id = ? WHERE session_id = ?")
      .bind(1, new_id)
      .bind(2, old_id)
      .run();
}

std::int64_t service_state::count(const std::string& table) {
  if (std::find(std::begin(kTables), std::end(kTables), table) == std::end(kTables)) return -1;
  std::lock_guard<std::mutex> guard(_lock);
  statement s(_db.get(), ("SELECT COUNT(*) FROM " + table).c_str());
  return s.row() ? s.integer(0) : -1;
}

std::string service_state::fingerprint(const std::string& server_id) {
  std::lock_guard<std::mutex> guard(_lock);
  statement s(_db.get(), "SELECT fingerprint FROM songs WHERE server_id = ?");
  s.bind(1, server_id);
  return s.row() ? s.text(0) : std::string();
}

std::int64_t service_state::held_upload_bytes() {
  std::lock_guard<std::mutex> guard(_lock);
  statement s(_db.get(), "SELECT COALESCE(SUM(length(data)), 0) FROM fingerprints");
  return s.row() ? s.integer(0) : -1;
}

void service_state::set_mood_map(const picojson::array& moods) {
  std::lock_guard<std::mutex> guard(_lock);
  statement(_db.get(), "INSERT OR REPLACE INTO moods (id, moods) VALUES (1, ?)")
      .bind(1, picojson::value(moods).serialize())
      .run();
}

bool service_state::seed(const picojson::value& seed, std::string* error) {
  if (!seed.is<picojson::object>()) {
    *error = "a JSON object expected";
    return false;
  }
  const picojson::object& o = seed.get<picojson::object>();
  if (o.count("moods") != 0) set_mood_map(array(o, "moods"));
  for (const std::string& device : texts(o, "devices")) add_device(device);
  std::lock_guard<std::mutex> guard(_lock);
  transaction t(_db.get());
  for (const picojson::value& v : array(o, "songs")) {
    const picojson::object& song = object(v);
    remember_fingerprint(text(song, "serverId"), text(song, "fingerprint"));
    statement(_db.get(),
              "INSERT OR REPLACE INTO songs (server_id, title, artist, album, genre, fingerprint) "
              "VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, text(song, "serverId"))
        .bind(2, text(song, "title"))
        .bind(3, text(song, "artist"))
        .bind(4, text(song, "album"))
        .bind(5, text(song, "genre"))
        .bind_blob(6, text(song, "fingerprint"))
        .run();
  }
  for (const picojson::value& v : array(o, "uploads")) {
    // A song a device registered: its owner may upload its fingerprint.
    const picojson::object& upload = object(v);
    const std::string user = text(upload, "userId");
    statement(_db.get(),
              "INSERT OR REPLACE INTO uploads (owner, local_id, server_id, upload_id, device) "
              "SELECT CASE WHEN account_id IS NULL THEN 'd:' || user_id ELSE 'a:' || account_id "
              "END, ?, ?, ?, user_id FROM devices WHERE user_id = ?")
        .bind(1, text(upload, "localId"))
        .bind(2, text(upload, "serverId"))
        .bind(3, text(upload, "uploadId"))
        .bind(4, user)
        .run();
  }
  for (const picojson::value& v : array(o, "art")) {
    const picojson::object& art = object(v);
    statement(_db.get(), "INSERT OR REPLACE INTO art (name, content_type, data) VALUES (?, ?, ?)")
        .bind(1, text(art, "name"))
        .bind(2, text(art, "contentType"))
        .bind_blob(3, text(art, "data"))
        .run();
  }
  for (const picojson::value& v : array(o, "artworks")) {
    const picojson::object& artwork = object(v);
    statement(_db.get(),
              "INSERT INTO artworks (server_id, art_name, width, height) VALUES (?, ?, ?, ?)")
        .bind(1, text(artwork, "serverId"))
        .bind(2, text(artwork, "art"))
        .bind(3, number(artwork, "width"))
        .bind(4, number(artwork, "height"))
        .run();
  }
  return true;
}

bool service_state::set_online(const picojson::object& device) {
  std::lock_guard<std::mutex> guard(_lock);
  picojson::array privates;
  for (const picojson::value& v : array(device, "privateAddresses"))
    if (v.is<double>()) privates.push_back(num(number(v) & 0xffffffff));
  statement s(_db.get(),
              "UPDATE devices SET online = ?, public_address = ?, public_port = ?, "
              "private_port = ?, private_addresses = ? WHERE user_id = ?");
  s.bind(1, std::int64_t{boolean(device, "online") ? 1 : 0})
      .bind(2, number(device, "publicAddress") & 0xffffffff)
      .bind(3, number(device, "publicPort") & 0xffff)
      .bind(4, number(device, "privatePort") & 0xffff)
      .bind(5, picojson::value(privates).serialize())
      .bind(6, text(device, "userId"));
  return s.run() && sqlite3_changes(_db.get()) == 1;
}

rpc_outcome service_state::call(const std::string& method, const picojson::object& params,
                                const std::string& base_url, const std::string& source) {
  if (!texts_within(params, kMaxText))
    return failure(-32602,
                   "Invalid params: a text longer than " + std::to_string(kMaxText) + " bytes");
  std::lock_guard<std::mutex> guard(_lock);
  // One call, one transaction: a batch is stored whole or not at all, and
  // a call refused stores nothing (the device was seen all the same).
  transaction t(_db.get());
  keep_clock();
  note_seen(text(params, "userId"));
  exec("SAVEPOINT answer");
  rpc_outcome out = answer(method, params, base_url, source);
  if (out.error_code != 0) exec("ROLLBACK TO answer");
  exec("RELEASE answer");
  return out;
}

rpc_outcome service_state::answer(const std::string& method, const picojson::object& params,
                                  const std::string& base_url, const std::string& source) {
  sqlite3* db = _db.get();
  rpc_outcome out;
  picojson::object& result = out.result;

  // The device login asks for a user id; every other call names one.
  if (method == "login" && params.count("response") == 0) {
    const std::string user = random_hex(32);
    const std::string challenge = random_hex(16);
    statement(db,
              "INSERT INTO devices (user_id, challenge, source, created, seen) VALUES (?, ?, ?, "
              "?4, ?4)")
        .bind(1, user)
        .bind(2, challenge)
        .bind(3, source)
        .bind(4, clock_seconds())
        .run();
    result["userId"] = picojson::value(user);
    result["challenge"] = picojson::value(challenge);
    return out;
  }
  const std::string user = text(params, "userId");
  std::string challenge;
  std::int64_t account_id = 0;
  bool trusted = false;
  {
    statement s(db, "SELECT challenge, account_id, trusted FROM devices WHERE user_id = ?");
    s.bind(1, user);
    if (user.empty() || !s.row()) return failure(kAccountVoid, "unknown device");
    challenge = s.text(0);
    account_id = s.is_null(1) ? 0 : s.integer(1);
    trusted = s.integer(2) != 0;
  }
  // Until the device has answered its challenge it may only answer it.
  if (!trusted && method != "login") return failure(kNotTrusted, "the device is not trusted");
  const std::string owner = account_id != 0 ? "a:" + std::to_string(account_id) : "d:" + user;
  auto account_name = [&](std::int64_t id) {
    statement s(db, "SELECT name FROM accounts WHERE account_id = ?");
    s.bind(1, id);
    return s.row() ? s.text(0) : std::string();
  };
  auto password_of = [&](std::int64_t id, std::int64_t* password) {
    statement s(db, "SELECT password FROM accounts WHERE account_id = ?");
    s.bind(1, id);
    if (!s.row()) return false;
    *password = s.integer(0);
    return true;
  };

  if (method == "login") {
    const bool right =
        !challenge.empty() && number(params, "response") == core2::web_service_hash(challenge);
    // A challenge is answered once: right or wrong, it is used up.
    statement(db, "UPDATE devices SET challenge = '', trusted = trusted OR ? WHERE user_id = ?")
        .bind(1, std::int64_t{right ? 1 : 0})
        .bind(2, user)
        .run();
    result["status"] = picojson::value(right ? "trusted" : "not trusted");
    return out;
  }

  if (method == "account_register") {
    const std::string name = text(params, "account");
    const std::int64_t password = number(params, "password");
    std::int64_t id = 0;
    std::string stored_name = name;
    {
      // Names compare without case ("Ann" is "ann"); where an older
      // database holds names that differ only in case, the exact one wins.
      statement s(db,
                  "SELECT account_id, password, name FROM accounts WHERE name = ?1 COLLATE "
                  "NOCASE ORDER BY name = ?1 DESC, account_id LIMIT 1");
      s.bind(1, name);
      if (s.row()) {
        if (!boolean(params, "login")) return failure(kAccountExists, "the account exists");
        if (!login_allowed(s.integer(0), user))
          return failure(kWrongLogin, "too many failed logins: try again in a minute");
        if (s.integer(1) != password) {
          note_failed_login(s.integer(0), user);
          return failure(kWrongLogin, "wrong user name or password");
        }
        id = s.integer(0);
        stored_name = s.text(2);
      } else if (boolean(params, "login") || name.empty()) {
        return failure(kWrongLogin, "wrong user name or password");
      }
    }
    if (id != 0 && id != account_id) {
      statement s(db, "SELECT COUNT(*) FROM devices WHERE account_id = ?");
      s.bind(1, id);
      if (s.row() && s.integer(0) >= kMaxAccountDevices)
        return failure(kAccountFull, "the account has its " + std::to_string(kMaxAccountDevices) +
                                         " devices: log one of them out first");
    }
    if (id == 0) {
      const auto now = _now();
      if (_accounts_by_device.reached(user, now) || _accounts_by_source.reached(source, now))
        return failure(kTooManyAccounts,
                       "too many new accounts from this device: try again in an hour");
      _accounts_by_device.count(user, now);
      _accounts_by_source.count(source, now);
      statement(db, "INSERT INTO accounts (name, password, email) VALUES (?, ?, ?)")
          .bind(1, name)
          .bind(2, password)
          .bind(3, text(params, "e-mail"))
          .run();
      id = sqlite3_last_insert_rowid(db);
    }
    join_account(user, account_id, id);
    statement(db, "INSERT OR IGNORE INTO account_logins (account_id, user_id) VALUES (?, ?)")
        .bind(1, id)
        .bind(2, user)
        .run();
    statement(db, "UPDATE devices SET account_id = ?, name = ? WHERE user_id = ?")
        .bind(1, id)
        .bind(2, text(params, "deviceId"))
        .bind(3, user)
        .run();
    result["account"] = picojson::value(stored_name);
    return out;
  }

  if (method == "account_unregister") {
    std::int64_t password = 0;
    if (account_id == 0 || !password_of(account_id, &password))
      return failure(kWrongLogin, "no account");
    if (password != number(params, "password"))
      return failure(kPasswordMismatch, "password mismatch");
    const std::string leaving = text(params, "unregisterUserId");
    statement(db, "UPDATE devices SET account_id = NULL WHERE user_id = ? AND account_id = ?")
        .bind(1, leaving)
        .bind(2, account_id)
        .run();
    if (sqlite3_changes(db) == 1) leave_account(leaving, account_id);
    result["account"] = picojson::value(account_name(account_id));
    return out;
  }

  if (method == "account_change_password") {
    std::int64_t password = 0;
    if (account_id == 0 || !password_of(account_id, &password))
      return failure(kWrongLogin, "no account");
    if (number(params, "resetPassword") == 0) {
      if (password != number(params, "oldPassword"))
        return failure(kPasswordMismatch, "password mismatch");
      statement(db, "UPDATE accounts SET password = ? WHERE account_id = ?")
          .bind(1, number(params, "newPassword"))
          .bind(2, account_id)
          .run();
    }
    result["account"] = picojson::value(account_name(account_id));
    return out;
  }

  if (method == "account_set_features" || method == "account_get_features") {
    if (account_id == 0) return failure(kWrongLogin, "no account");
    result["account"] = picojson::value(account_name(account_id));
    if (method == "account_set_features") {
      std::int64_t added = 0, removed = 0;
      auto add = params.find("add");
      if (add != params.end() && add->second.is<picojson::object>()) {
        for (const auto& f : add->second.get<picojson::object>()) {
          if (!f.second.is<std::string>()) continue;
          {
            // A new feature only while the account has fewer than kMaxFeatures.
            statement kept(db,
                           "SELECT COUNT(*) >= ? AND NOT EXISTS (SELECT 1 FROM features WHERE "
                           "account_id = ? AND name = ?) FROM features WHERE account_id = ?");
            kept.bind(1, kMaxFeatures).bind(2, account_id).bind(3, f.first).bind(4, account_id);
            if (kept.row() && kept.integer(0) != 0) continue;
          }
          statement(db,
                    "INSERT OR REPLACE INTO features (account_id, name, value) VALUES (?, ?, ?)")
              .bind(1, account_id)
              .bind(2, f.first)
              .bind(3, f.second.get<std::string>())
              .run();
          ++added;
        }
      }
      for (const std::string& name : texts(params, "remove")) {
        statement(db, "DELETE FROM features WHERE account_id = ? AND name = ?")
            .bind(1, account_id)
            .bind(2, name)
            .run();
        removed += sqlite3_changes(db);
      }
      result["added"] = num(added);
      result["removed"] = num(removed);
      return out;
    }
    picojson::object features, users;
    statement f(db, "SELECT name, value FROM features WHERE account_id = ?");
    f.bind(1, account_id);
    while (f.row()) features[f.text(0)] = picojson::value(f.text(1));
    result["features"] = picojson::value(features);
    if (boolean(params, "getUsers")) {
      statement u(db, "SELECT user_id, name FROM devices WHERE account_id = ?");
      u.bind(1, account_id);
      while (u.row()) users[u.text(0)] = picojson::value(u.text(1));
      result["users"] = picojson::value(users);
    }
    return out;
  }

  if (method == "upload_songs") {
    picojson::object server_ids, upload_ids;
    picojson::array full;
    if (array(params, "songs").size() > kMaxSongsPerCall)
      return failure(-32602,
                     "Invalid params: more than " + std::to_string(kMaxSongsPerCall) + " songs");
    // What the owner, and the address the device came from, hold already.
    std::int64_t owner_held = 0, source_held = 0;
    {
      statement s(db, "SELECT songs FROM owner_songs WHERE owner = ?");
      s.bind(1, owner);
      if (s.row()) owner_held = s.integer(0);
    }
    {
      statement s(db,
                  "SELECT songs FROM source_songs WHERE source = (SELECT source FROM devices "
                  "WHERE user_id = ?)");
      s.bind(1, user);
      if (s.row()) source_held = s.integer(0);
    }
    for (const picojson::value& v : array(params, "songs")) {
      const picojson::object& song = object(v);
      const std::string local_id = text(song, "localId");
      const std::string title = text(song, "title"), artist = text(song, "artist"),
                        album = text(song, "album");
      std::string server_id;
      bool has_fingerprint = false;
      {
        statement s(db,
                    "SELECT server_id, length(fingerprint) > 0 FROM songs WHERE title = ? AND "
                    "artist = ? AND album = ?");
        s.bind(1, title).bind(2, artist).bind(3, album);
        if (s.row()) {
          server_id = s.text(0);
          has_fingerprint = s.integer(1) != 0;
        }
      }
      if (server_id.empty()) {
        // 32 hex digits as the service's ids are: a device's presence
        // list of its songs groups them by the key in digits 28-31
        // (0x0080 to 0x3fff) and names each by digits 8-15.
        char key[8];
        std::snprintf(key, sizeof key, "%04x", static_cast<unsigned>(0x80 + _random() % 0x3f80));
        server_id = random_hex(28) + key;
        statement(db,
                  "INSERT INTO songs (server_id, title, artist, album, genre, registered) VALUES "
                  "(?, ?, ?, ?, ?, 1)")
            .bind(1, server_id)
            .bind(2, title)
            .bind(3, artist)
            .bind(4, album)
            .bind(5, text(song, "genre"))
            .run();
      }
      std::string upload_id;
      {
        statement s(db, "SELECT upload_id FROM uploads WHERE owner = ? AND server_id = ?");
        s.bind(1, owner).bind(2, server_id);
        if (s.row()) upload_id = s.text(0);
      }
      if (upload_id.empty()) {
        if (++owner_held > kMaxOwnerSongs)
          return failure(kStoreFull, "the service keeps at most " + std::to_string(kMaxOwnerSongs) +
                                         " songs of a library");
        if (++source_held > kMaxSourceSongs)
          return failure(kStoreFull, "the service keeps at most " +
                                         std::to_string(kMaxSourceSongs) +
                                         " songs registered from one address");
        upload_id = "up-" + random_hex(16);
        statement(db,
                  "INSERT INTO uploads (owner, local_id, server_id, upload_id, device) VALUES "
                  "(?, ?, ?, ?, ?)")
            .bind(1, owner)
            .bind(2, local_id)
            .bind(3, server_id)
            .bind(4, upload_id)
            .bind(5, user)
            .run();
      }
      // Every song the service has no fingerprint of is asked for, also
      // when the owner sent it before (a retried batch whose reply was
      // lost).
      if (!has_fingerprint) full.push_back(picojson::value(upload_id));
      server_ids[local_id] = picojson::value(server_id);
      upload_ids[local_id] = picojson::value(upload_id);
    }
    picojson::object fingerprint, preview;
    fingerprint["offset"] = num(0);
    fingerprint["length"] = num(full.empty() ? 0 : 30);
    fingerprint["full"] = picojson::value(full);
    fingerprint["part"] = picojson::value(picojson::array());
    preview["offset"] = num(0);
    preview["length"] = num(0);
    preview["full"] = picojson::value(picojson::array());
    preview["part"] = picojson::value(picojson::array());
    result["songsIds"] = picojson::value(server_ids);
    result["songsUploadIds"] = picojson::value(upload_ids);
    result["fingerprint"] = picojson::value(fingerprint);
    result["preview"] = picojson::value(preview);
    return out;
  }

  if (method == "remove_songs") {
    std::int64_t removed = 0;
    for (const std::string& id : texts(params, "songs")) {
      statement(db, "DELETE FROM uploads WHERE owner = ? AND server_id = ?")
          .bind(1, owner)
          .bind(2, id)
          .run();
      removed += sqlite3_changes(db);
    }
    result["removedSongs"] = num(removed);
    return out;
  }

  if (method == "upload_playlists") {
    std::int64_t stored = 0;
    for (const picojson::value& v : array(params, "playlists")) {
      const picojson::object& playlist = object(v);
      if (!playlist.count("name")) continue;
      picojson::array songs;
      for (const std::string& id : texts(playlist, "songs")) songs.push_back(picojson::value(id));
      // Replaced, a playlist is the owner's newest.
      statement(db, "INSERT OR REPLACE INTO playlists (owner, name, songs) VALUES (?, ?, ?)")
          .bind(1, owner)
          .bind(2, text(playlist, "name"))
          .bind(3, picojson::value(songs).serialize())
          .run();
      ++stored;
    }
    statement(db,
              "DELETE FROM playlists WHERE rowid IN (SELECT rowid FROM (SELECT rowid, "
              "ROW_NUMBER() OVER newest AS n, SUM(length(name) + length(songs)) OVER newest AS "
              "bytes FROM playlists WHERE owner = ? WINDOW newest AS (ORDER BY rowid DESC)) WHERE "
              "n > ? OR bytes > ?)")
        .bind(1, owner)
        .bind(2, kMaxPlaylists)
        .bind(3, kMaxPlaylistBytes)
        .run();
    result["uploadedPlaylists"] = num(stored);
    return out;
  }

  if (method == "upload_listens") {
    static const char* const kTexts[] = {"songId", "sourceType", "action", "mode"};
    static const char* const kNumbers[] = {"endTime", "date", "timeZone"};
    auto listens = params.find("listens");
    if (listens == params.end() || !listens->second.is<picojson::array>())
      return failure(-32602, "Invalid params: listens must be an array");
    const picojson::array& list = listens->second.get<picojson::array>();
    if (list.size() > kMaxListens) return failure(-32602, "Invalid params: too many listens");
    for (const picojson::value& item : list) {
      if (!item.is<picojson::object>())
        return failure(-32602, "Invalid params: a listen must be an object");
      const picojson::object& listen = item.get<picojson::object>();
      for (const char* key : kTexts) {
        auto it = listen.find(key);
        if (it == listen.end() || !it->second.is<std::string>())
          return failure(-32602, std::string("Invalid params: ") + key + " must be a string");
      }
      for (const char* key : kNumbers)
        if (!has_number(listen, key))
          return failure(-32602, std::string("Invalid params: ") + key + " must be a number");
    }
    for (const picojson::value& item : list) {
      const picojson::object& l = item.get<picojson::object>();
      statement(db,
                "INSERT INTO listens (owner, song_id, end_time, date, time_zone, source_type, "
                "action, mode) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
          .bind(1, owner)
          .bind(2, text(l, "songId"))
          .bind(3, number(l, "endTime"))
          .bind(4, number(l, "date"))
          .bind(5, number(l, "timeZone"))
          .bind(6, text(l, "sourceType"))
          .bind(7, text(l, "action"))
          .bind(8, text(l, "mode"))
          .run();
    }
    // A record of what was played, not an archive: the owner's last ones.
    statement(db,
              "DELETE FROM listens WHERE owner = ?1 AND rowid < (SELECT rowid FROM listens WHERE "
              "owner = ?1 ORDER BY rowid DESC LIMIT 1 OFFSET ?2)")
        .bind(1, owner)
        .bind(2, kKeptListens - 1)
        .run();
    result["uploadedListens"] = num(static_cast<std::int64_t>(list.size()));
    return out;
  }

  if (method == "get_mood_map") {
    const std::vector<std::string> asked_list = texts(params, "songs");
    const std::set<std::string> asked(asked_list.begin(), asked_list.end());
    picojson::value moods;
    {
      statement s(db, "SELECT moods FROM moods WHERE id = 1");
      if (!s.row() || !core2::parse_json(s.text(0), moods) || !moods.is<picojson::array>())
        moods = picojson::value(picojson::array());
    }
    for (picojson::value& entry : moods.get<picojson::array>()) {
      if (!entry.is<picojson::object>()) continue;
      picojson::object& mood = entry.get<picojson::object>();
      picojson::array kept;
      for (const std::string& id : texts(mood, "songs"))
        if (asked.count(id) != 0) kept.push_back(picojson::value(id));
      mood["songs"] = picojson::value(kept);
    }
    result["moods"] = moods;
    return out;
  }

  if (method == "get_tags") {
    picojson::object songs;
    for (const std::string& id : texts(params, "songs")) {
      statement s(db, "SELECT title, artist, album, genre FROM songs WHERE server_id = ?");
      s.bind(1, id);
      if (!s.row()) continue;
      picojson::object tags;
      tags["title"] = picojson::value(s.text(0));
      tags["artist"] = picojson::value(s.text(1));
      tags["album"] = picojson::value(s.text(2));
      tags["genre"] = picojson::value(s.text(3));
      songs[id] = picojson::value(tags);
    }
    result["songs"] = picojson::value(songs);
    return out;
  }

  if (method == "get_artwork") {
    // Songs asked together that share their images form one group.
    picojson::array artworks;
    std::map<std::string, std::size_t> group_of_urls;
    for (const std::string& id : texts(params, "songs")) {
      picojson::array urls;
      statement s(
          db, "SELECT art_name, width, height FROM artworks WHERE server_id = ? ORDER BY rowid");
      s.bind(1, id);
      while (s.row()) {
        picojson::object url;
        url["url"] = picojson::value(base_url + "/art/" + s.text(0));
        url["width"] = num(s.integer(1));
        url["height"] = num(s.integer(2));
        urls.push_back(picojson::value(url));
      }
      if (urls.empty()) continue;
      const std::string key = picojson::value(urls).serialize();
      auto known = group_of_urls.find(key);
      if (known != group_of_urls.end()) {
        artworks[known->second].get<picojson::object>()["songIds"].get<picojson::array>().push_back(
            picojson::value(id));
        continue;
      }
      group_of_urls.emplace(key, artworks.size());
      picojson::object group;
      group["songIds"] = picojson::value(picojson::array{picojson::value(id)});
      group["urls"] = picojson::value(urls);
      artworks.push_back(picojson::value(group));
    }
    result["artworks"] = picojson::value(artworks);
    return out;
  }

  if (method == "artwork_preference") {
    std::int64_t stored = 0;
    std::int64_t held = 0;
    {
      statement count(db, "SELECT COUNT(*) FROM artwork_preferences WHERE owner = ?");
      count.bind(1, owner);
      if (count.row()) held = count.integer(0);
    }
    for (const picojson::value& v : array(params, "preferences")) {
      const picojson::object& p = object(v);
      {
        // A new song's choice only while the owner has fewer than
        // kMaxArtworkPreferences; a song's choice is still replaced.
        statement known(db, "SELECT 1 FROM artwork_preferences WHERE owner = ? AND server_id = ?");
        known.bind(1, owner).bind(2, text(p, "songId"));
        if (!known.row()) {
          if (held >= kMaxArtworkPreferences) continue;
          ++held;
        }
      }
      statement(
          db, "INSERT OR REPLACE INTO artwork_preferences (owner, server_id, url) VALUES (?, ?, ?)")
          .bind(1, owner)
          .bind(2, text(p, "songId"))
          .bind(3, text(p, "url"))
          .run();
      ++stored;
    }
    result["artworkPreferences"] = num(stored);
    return out;
  }

  if (method == "song_recognize") {
    const std::string upload_id = text(params, "songId");
    result["uploadedSongId"] = picojson::value(upload_id);
    picojson::object song;
    std::string server_id;
    bool known = false;
    {
      statement upload(db,
                       "SELECT data, answer FROM fingerprints WHERE upload_id = ? AND owner = ? "
                       "ORDER BY rowid DESC LIMIT 1");
      upload.bind(1, upload_id).bind(2, owner);
      if (upload.row()) {
        known = true;
        if (!upload.is_null(1)) {
          server_id = upload.text(1);
        } else {
          const std::string data = upload.text(0);
          server_id = exact_copy(data);
          if (server_id.empty()) {
            const fingerprint_match found = catalogue().match(fingerprint_words(data));
            if (found.found) server_id = found.song_id;
          }
        }
      }
    }
    // The upload has served: its words go, its answer stays for a retry.
    if (known)
      statement(db,
                "UPDATE fingerprints SET data = x'', answer = ? WHERE upload_id = ? AND owner = ?")
          .bind(1, server_id)
          .bind(2, upload_id)
          .bind(3, owner)
          .run();
    statement tags(db,
                   "SELECT server_id, title, artist, album, genre FROM songs WHERE server_id = ?");
    tags.bind(1, server_id);
    if (!server_id.empty() && tags.row()) {
      song["songId"] = picojson::value(tags.text(0));
      song["title"] = picojson::value(tags.text(1));
      song["artist"] = picojson::value(tags.text(2));
      song["album"] = picojson::value(tags.text(3));
      song["genre"] = picojson::value(tags.text(4));
    }
    result["song"] = picojson::value(song);
    return out;
  }

  if (method == "get_account_online_peers" || method == "get_song_peers") {
    const std::string session = random_hex(32);
    statement(db, "INSERT INTO p2p_sessions (session_id, owner, created) VALUES (?, ?, ?)")
        .bind(1, session)
        .bind(2, owner)
        .bind(3, clock_seconds())
        .run();
    statement(db,
              "DELETE FROM p2p_sessions WHERE owner = ? AND rowid NOT IN (SELECT rowid FROM "
              "p2p_sessions WHERE owner = ? ORDER BY rowid DESC LIMIT ?)")
        .bind(1, owner)
        .bind(2, owner)
        .bind(3, kKeptSessions)
        .run();
    statement(db, "DELETE FROM p2p_sessions WHERE created < ?")
        .bind(1, clock_seconds() - kSessionSeconds)
        .run();
    picojson::array peers;
    statement s(db, method == "get_song_peers"
                        ? "SELECT user_id, public_address, public_port, private_port, "
                          "private_addresses FROM devices WHERE account_id = ? AND user_id <> ? "
                          "AND online = 1 AND ? IN (SELECT server_id FROM uploads WHERE owner = ?)"
                        : "SELECT user_id, public_address, public_port, private_port, "
                          "private_addresses FROM devices WHERE account_id = ? AND user_id <> ? "
                          "AND online = 1 ORDER BY user_id");
    s.bind(1, account_id).bind(2, user);
    if (method == "get_song_peers") s.bind(3, text(params, "songId")).bind(4, owner);
    while (account_id != 0 && s.row()) {
      picojson::object peer;
      peer["userId"] = picojson::value(s.text(0));
      peer["publicAddress"] = num(s.integer(1));
      peer["publicPort"] = num(s.integer(2));
      peer["privatePort"] = num(s.integer(3));
      picojson::value privates;
      if (!core2::parse_json(s.text(4), privates)) privates = picojson::value(picojson::array());
      peer["privateAddresses"] = privates;
      peers.push_back(picojson::value(peer));
    }
    result["account"] = picojson::value(account_name(account_id));
    result["p2pSessionId"] = picojson::value(session);
    result["relayAddress"] = num(0);
    result["relayPort"] = num(0);
    result["peers"] = picojson::value(peers);
    return out;
  }

  if (method == "account_get_hot_songs") {
    std::int64_t limit =
        std::max<std::int64_t>(0, std::min<std::int64_t>(number(params, "hotSongsLimit"), 1000));
    statement s(db,
                "SELECT song_id, COUNT(*) AS n FROM listens WHERE owner = ? GROUP BY song_id "
                "ORDER BY n DESC, song_id LIMIT ?");
    s.bind(1, owner).bind(2, limit);
    picojson::array hot, weights;
    while (s.row()) {
      hot.push_back(picojson::value(s.text(0)));
      weights.push_back(num(s.integer(1)));
    }
    result["account"] = picojson::value(account_name(account_id));
    result["hotSongs"] = picojson::value(hot);
    result["weights"] = picojson::value(weights);
    return out;
  }

  if (method == "social") {
    const std::string social_method = text(params, "method");
    const std::string network = text(params, "socialNetwork");
    if (array(params, "songs").size() > kMaxSocialSongs)
      return failure(-32602, "Invalid params: too many songs");
    statement(
        db,
        "INSERT INTO social_posts (owner, network, method, message, songs) VALUES (?, ?, ?, ?, ?)")
        .bind(1, owner)
        .bind(2, network)
        .bind(3, social_method)
        .bind(4, text(params, "socialMsg"))
        .bind(5, picojson::value(array(params, "songs")).serialize())
        .run();
    // A log of what was shared, not an archive: the owner's last posts.
    statement(db,
              "DELETE FROM social_posts WHERE owner = ? AND rowid NOT IN (SELECT rowid FROM "
              "social_posts WHERE owner = ? ORDER BY rowid DESC LIMIT ?)")
        .bind(1, owner)
        .bind(2, owner)
        .bind(3, kKeptSocialPosts)
        .run();
    if (social_method == "getCredentials") {
      result["code"] = num(300);
      result["message"] = picojson::value("link the " + network + " account");
      picojson::object data;
      data["url"] = picojson::value(base_url + "/link/" + network);
      result["data"] = picojson::value(data);
    } else if (social_method == "share" || social_method == "getVenues") {
      result["code"] = num(200);
      result["message"] = picojson::value("ok");
    } else {
      return failure(-32602, "Invalid params: no such social method");
    }
    return out;
  }

  return failure(-32601, "Method not found");
}

}  // namespace stand_in
