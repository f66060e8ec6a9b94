// stand_in::service_state: what the stand-in web service knows, in one
// SQLite database (a file, or memory), and the JSON-RPC methods answered
// from it. The rendezvous stand-in may open the same file: the tables
// `devices` (online devices with their addresses) and `p2p_sessions` (the
// session ids handed out with their account) are its business too.
//
// Tables:
//   devices (user_id, challenge, trusted, account_id, name, online,
//            public_address, public_port, private_port, private_addresses,
//            source, created, seen): source is the client address of its
//            login; created and seen (its last call or upload) are in the
//            service's clock (clock_seconds). A client address keeps at
//            most 64 devices it made; one that never answered its
//            challenge goes an hour after its login, one outside any
//            account unseen for 30 days goes with all it holds (and its
//            player, told it is unknown, starts anew)
//   accounts (account_id, name, password, email), features (account_id,
//            name, value)
//   songs (server_id, title, artist, album, genre, fingerprint,
//            registered, fingerprint_device, fingerprint_stored), and
//            uploads (owner, local_id, server_id, upload_id, device): an
//            owner is an account ("a:<id>") or a device without one
//            ("d:<user id>"), one row per owner and song; device is the
//            device whose registration made the row. When a device joins
//            an account (registration or log-in) its rows become the
//            account's; for a song the account holds already the
//            account's row stays and the device's stays beside it, so the
//            upload id the device holds still names the song. When it
//            leaves, the rows it made go back to it, and the account keeps
//            the songs its other devices registered too. An owner holds at
//            most 200,000 songs, the devices of a client address 250,000
//            (owner_songs and source_songs count them, kept by triggers);
//            a song a registration made goes when no one holds it and it
//            has no fingerprint. The fingerprints of played songs are
//            bounded by played_words_bounds (below): the oldest of the
//            device that uploaded the most goes first.
//   fingerprints (upload_id, action, data, owner, answer, stored):
//            recognition uploads of a device (at most 16 per owner, each
//            kept an hour from when it was stored, and 32 MB of words in
//            all: beyond them the oldest upload of the owner holding the
//            most goes); once "song_recognize" has used one, its words go
//            and its answer (the matched server id) stays for a retried
//            call. An upload
//            with action "fingerprint" becomes the fingerprint of the song
//            whose server id its "song" field names instead, and only when
//            the uploading device's owner (or the device itself) registered
//            that song (under the form's "upload_id", when it names one) and
//            the song has no fingerprint yet: a song's first fingerprint stays.
//   art (name, content_type, data): images served at /art/<name>;
//            artworks (server_id, art_name, width, height)
//   artwork_preferences, playlists, listens, moods (kept as the reply's
//            "moods" text), social_posts, p2p_sessions (the session ids
//            handed out: an owner's last 64, none older than an hour)
//   account_logins (account_id, user_id): the devices that have logged in
//            to (or registered) each account, which the account's budget
//            of wrong passwords does not hold
//
// Every call runs in one transaction: a batch is stored whole or not at all,
// and a call answered with an error stores nothing (but that its device
// was seen). A call with a text (a string or a member name, at any depth)
// longer than 4,096 bytes is refused (-32602) before anything is stored;
// an owner keeps its last 100 social posts and 20,000 listens, the newest
// of its playlists that hold 4 MB of names and songs (1,000 at most) and
// 20,000 artwork choices, an account 256 features.
//
// Methods (the userId of every call but the device login must name a
// device the service knows, otherwise the error 1001; a device that has
// not answered its challenge may only answer it, otherwise 1002):
//   login              a new device with a random challenge; its answer,
//                      the seeded MurmurHash2 of the challenge, trusts it;
//                      a challenge is used up by its first answer. The
//                      web service asks admit_device_login first: a client
//                      address gets at most 30 new devices a minute
//   account_*          register (3003 when the account exists; 3005
//                      beyond 10 new accounts an hour from one device or
//                      60 from one client address; 3004 for a device
//                      joining an account that has 256), log in
//                      (3002 on a wrong name or password; after 5 wrong
//                      passwords within a minute from one device, that
//                      device may not log in to that account, 3002, until
//                      the minute is over, while the owner's other devices
//                      are not held; after 20 wrong passwords within a
//                      minute from any devices, no device that has never
//                      logged in to it may, 3002, until that minute is
//                      over: a guesser with fresh devices is held too,
//                      while a device that has logged in to the account
//                      before keeps its own count alone), unregister (3102 on a
//                      wrong password),
//                      features with the account's devices, password
//                      change (3102); account names compare without case
//                      (utils/nocase_compare.h) and the reply names the
//                      account as it was created
//   upload_songs       one server id per song (by title, artist and album),
//                      one upload id per owner and song; every song the
//                      service holds no fingerprint of is asked for in
//                      full (also when the owner sent it before); at most
//                      500 songs a call (-32602), 3006 for a call that
//                      would take an owner or address beyond its songs
//   upload_playlists, upload_listens, artwork_preference, remove_songs
//                      stored and counted
//   get_mood_map, get_tags, get_artwork
//                      answered from the seeded songs, moods and art;
//                      get_artwork puts the asked songs whose images are
//                      the same into one group
//   song_recognize     the song whose stored fingerprint the recognition
//                      upload matches (fingerprint_matcher.h), else an
//                      empty song
//   get_account_online_peers, get_song_peers
//                      the account's other online devices and a fresh
//                      32-hex session id (web_service.h adds the devices
//                      that ping the rendezvous stand-in)
//   social             share (code 200) and getCredentials (code 300 with
//                      a url)
//
// Threads: every member may be called from any thread; one lock serialises
// the database.
#ifndef HARMOVANTA_SERVER_WEBSERVICE_SERVICE_STATE_H_
#define HARMOVANTA_SERVER_WEBSERVICE_SERVICE_STATE_H_

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <picojson.h>

#include "fingerprint_matcher.h"
#include "test_hooks.h"
#include "windowed_counts.h"

namespace stand_in {

// The outcome of one call: a result object, or an error.
struct rpc_outcome {
  picojson::object result;
  int error_code = 0;  // 0: the result holds
  std::string error_message;
};

// What became of a multipart upload.
enum class upload_verdict {
  stored,
  ignored,    // no song id or no file part: nothing to keep
  refused,    // no trusted device of that "user", or a song it may not set
  taken,      // the song has another fingerprint already
  too_large,  // a text field, or a recognition's words, beyond the bounds
  too_many,   // beyond the played songs' words one client address may send
};

// What the service keeps of the fingerprints of played songs that devices
// uploaded, and takes of them. The recognition index holds their words in
// memory, some eight times their bytes: beyond held_bytes in all (some 400
// songs of four minutes) the oldest of the device that uploaded the most
// goes, so that devices which upload many cannot push out another's (the
// service asks for a song's fingerprint again when it is registered anew;
// those the test hooks seeded stay). Indexing words holds the service's
// lock, some hundred milliseconds for the longest song: one client address
// may send bytes_per_source of them a minute (each song's end sends its
// own, some 80 KB for four minutes), beyond them it is refused (429) until
// its minute is over, and the player sends the words again the next time
// the song is played through. A bench that uploads a catalogue of
// thousands of songs at once lifts both (0: no bound).
struct played_words_bounds {
  std::int64_t held_bytes = 32 << 20;
  int bytes_per_source = 8 << 20;
};

class service_state {
 public:
  service_state();
  ~service_state();

  service_state(const service_state&) = delete;
  service_state& operator=(const service_state&) = delete;

  // Opens (creating the tables) the database at `path`; ":memory:" or an
  // empty path keeps it in memory.
  bool open(const std::string& path, std::string* error);

  // Answers one call. `base_url` is where the service is reached
  // ("http://127.0.0.1:<port>"), for the urls it hands out.
  // `source` is the client's address (the ceiling on new accounts counts
  // by it).
  rpc_outcome call(const std::string& method, const picojson::object& params,
                   const std::string& base_url, const std::string& source = std::string());

  // A device the service knows and trusts, without an account.
  void add_device(const std::string& user_id);
  // Keeps a multipart upload's fingerprint (the file part, under the
  // "song" field, or "songId") for the trusted device its "user" field
  // names; one with action "fingerprint" is stored as the fingerprint of
  // the song with that server id, which the device's owner registered
  // (8 MB of such words a minute from one client address `source`).
  upload_verdict store_upload(const std::vector<form_part>& parts,
                              const std::string& source = std::string());
  // The image `name` of the seeded art; false when there is none.
  bool art(const std::string& name, std::string* content_type, std::string* data);

  // The other devices of `user_id`'s account, by user id; none without an
  // account.
  std::vector<std::string> account_devices(const std::string& user_id);
  // The p2p session handed out as `old_id` is known as `new_id` (the one
  // the rendezvous stand-in opened).
  void replace_session(const std::string& old_id, const std::string& new_id);

  // Test hooks.
  // Forgets everything.
  void reset();
  // Adds what `seed` holds: "songs" [{serverId, title, artist, album,
  // genre, fingerprint}], "art" [{name, contentType, data}], "artworks"
  // [{serverId, art, width, height}], "moods" (the reply's form),
  // "devices" [userId...], "uploads" [{userId, serverId, uploadId,
  // localId}] (songs a known device registered). False (and why) when it is not such an object.
  bool seed(const picojson::value& seed, std::string* error);
  // Marks a device online or offline with its addresses ({"userId",
  // "online", "publicAddress", "publicPort", "privatePort",
  // "privateAddresses"}); false when no such device.
  bool set_online(const picojson::object& device);
  // The moods "get_mood_map" answers from.
  void set_mood_map(const picojson::array& moods);
  // Counts rows of one of the tables above (tests look at the state).
  std::int64_t count(const std::string& table);
  // A song's stored fingerprint ("" when none).
  std::string fingerprint(const std::string& server_id);
  // The bytes of recognition uploads still held.
  std::int64_t held_upload_bytes();
  // The clock of the login limits (tests move it on).
  void set_clock(std::function<std::chrono::steady_clock::time_point()> now);
  void set_played_words_bounds(const played_words_bounds& bounds);

  // Whether a device login that asks for a new device may be answered for
  // a client at `source` (its address): at most 30 a minute from one
  // address, and while the service keeps fewer than 64 devices it made;
  // each one admitted is counted. Lets go of the devices whose time is
  // over first. Refused: `retry_seconds` says when to ask again.
  bool admit_device_login(const std::string& source, std::int64_t* retry_seconds);

 private:
  struct db_closer {
    void operator()(sqlite3* db) const;
  };
  class statement;
  class transaction;

  // `call` inside its transaction.
  rpc_outcome answer(const std::string& method, const picojson::object& params,
                     const std::string& base_url, const std::string& source);
  // The failed-login limits of an account, for one device and for all of
  // them (not for a device that has logged in to it before). Guarded by
  // _lock.
  bool login_allowed(std::int64_t account_id, const std::string& device);
  // Whether `device` has logged in to (or registered) the account before.
  bool has_logged_in(std::int64_t account_id, const std::string& device);
  void note_failed_login(std::int64_t account_id, const std::string& device);
  // The device `user` joins the account `to` from the account `from` (0:
  // none), and leaves `account`: its uploads move with it (see the head of
  // this file). Inside a call's transaction; guarded by _lock.
  void join_account(const std::string& user, std::int64_t from, std::int64_t to);
  void leave_account(const std::string& user, std::int64_t account);
  bool exec(const char* sql);
  std::string random_hex(int digits);
  // The service's clock in seconds: it goes on from where it was when the
  // database was last closed, with the monotonic clock (_now) while the
  // service runs, whatever the time of day does; a new database starts it
  // at the time of day. What the service stamps (devices seen, uploads,
  // sessions) is stamped with it. keep_clock writes it to the database
  // once it has moved on. Guarded by _lock.
  std::int64_t clock_seconds();
  void keep_clock();
  // The device `user` called or uploaded now. Guarded by _lock.
  void note_seen(const std::string& user);
  // Devices that never answered their challenge within an hour, and
  // devices outside any account the service has not seen for 30 days of
  // its time, go (a few at a time); forget_device lets one go with all
  // it holds. Inside a transaction; guarded by _lock.
  void let_devices_go();
  void forget_device(const std::string& user);

  // The recognition catalogue of the stored songs' fingerprints: read from
  // the database when it opens, then kept up to date song by song (never
  // built anew after an upload). Guarded by _lock.
  const fingerprint_catalogue& catalogue();
  // A song's fingerprint is stored (or replaced): the catalogue and the
  // exact copies learn it.
  void remember_fingerprint(const std::string& server_id, const std::string& bytes);
  // The song's fingerprint `bytes` goes (and the song with it when a
  // registration made it and no one holds it). Guarded by _lock.
  void forget_fingerprint(const std::string& server_id, const std::string& bytes);
  // The server id of the first stored song whose fingerprint is `bytes`
  // (a song's own file identified); "" when none is. Found by the hash of
  // the bytes, whatever the size of the catalogue.
  std::string exact_copy(const std::string& bytes);

  std::mutex _lock;
  std::unique_ptr<sqlite3, db_closer> _db;
  fingerprint_catalogue _catalogue;
  // The songs by the hash of their fingerprint's bytes (a song the seed
  // gave other words stays listed under its old ones too).
  std::unordered_multimap<std::uint32_t, std::string> _copies;
  bool _catalogue_loaded = false;
  std::mt19937_64 _random;
  std::function<std::chrono::steady_clock::time_point()> _now;
  // The service's clock: _clock_base seconds at _clock_origin; the most it
  // has answered, and the seconds last written. Guarded by _lock.
  std::int64_t _clock_base = 0;
  std::chrono::steady_clock::time_point _clock_origin;
  std::int64_t _clock_last = 0;
  std::int64_t _clock_kept = 0;
  // Wrong passwords by account id and device user id, by account id alone,
  // and device logins by client address. Guarded by _lock.
  windowed_counts<std::pair<std::int64_t, std::string>> _device_failures;
  windowed_counts<std::int64_t> _account_failures;
  windowed_counts<std::string> _device_logins;
  // New accounts by device user id and by client address. Guarded by
  // _lock.
  windowed_counts<std::string> _accounts_by_device;
  windowed_counts<std::string> _accounts_by_source;
  // The bytes of played songs' words by client address, and their
  // bounds. Guarded by _lock.
  windowed_counts<std::string> _played_words_by_source;
  played_words_bounds _played_words;
};

}  // namespace stand_in

#endif  // HARMOVANTA_SERVER_WEBSERVICE_SERVICE_STATE_H_
