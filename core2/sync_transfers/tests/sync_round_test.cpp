// Library sync between two devices in one process, over the real
// peer-to-peer library on 127.0.0.1 with the rendezvous stand-in:
//
//   device A  the core's own engine: the sync timer, the peers reply
//             handler, start_sync_command, p2p_manager with the feeder and
//             saver of library sync, the diff and merge commands;
//   device B  a library of its own behind a second p2plib context whose
//             callbacks serve and merge with the diff and merge code
//             directly, as a peer device's core would.
//
// One round: A's timer fires, A fetches B's library ("d*sp0;rd"), B, asked
// to pull in turn, fetches A's library from A's feeder. Both end with the
// other's songs and playlists. A third client that asks A for hostile
// resource ids gets nothing, and nothing is written outside A's cache
// folder.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "async_queue/async_queue.h"
#include "core/testing/started_library.h"
#include "music_library/playlists.h"
#include "orm/device_clock.h"
#include "orm/transaction.h"
#include "p2p.h"
#include "p2p/p2p_manager.h"
#include "p2p_testing.h"
#include "rendezvous_server.h"
#include "sync_lookups/get_song_command.h"
#include "sync_lookups/peer_lookups.h"
#include "sync_transfers/sync_transfers.h"
#include "synchronization/clean_duplicates_from_sync_command.h"
#include "synchronization/db_diff.h"
#include "synchronization/db_merger.h"
#include "synchronization/download_list.h"
#include "synchronization/received_database.h"
#include "synchronization/synchronization_manager.h"
#include "synchronization/tests/sync_device.h"
#include "uploads/content_hasher.h"
#include "utils/core_status.h"
#include "utils/log.h"
#include "utils/testing/temp_dir.h"
#include "utils/testing/wait_until.h"
#include "web_lookups/peer_requests.h"
#include "web_peers.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;

const std::string kA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
const std::string kB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb2";
const std::string kHostile = "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh3";

// The 32 bytes of an id as the library takes them.
void copy_id(const std::string& id, unsigned char out[P2P_ID_SIZE]) {
  std::memset(out, 0, P2P_ID_SIZE);
  std::memcpy(out, id.data(), std::min<std::size_t>(id.size(), P2P_ID_SIZE));
}

p2p_peer_slot slot_of(const stand_in::rendezvous_peer& peer) {
  p2p_peer_slot slot{};
  slot.public_ip = peer.public_ip;
  slot.public_port = htons(peer.public_port);
  for (std::size_t i = 0; i < 4; ++i) slot.local_ips[i] = peer.local_ips[i];
  slot.private_port = htons(peer.private_port);
  copy_id(peer.id, slot.hole_punch_id);
  return slot;
}

// Posts to `ctx` a request for `rid` of the one peer of `session`.
void post_one(p2p_context* ctx, const stand_in::rendezvous_session& session, const std::string& rid,
              p2p_saver_cb saver, p2p_saver_finished_cb finished) {
  p2p_request_record r{};
  copy_id(session.id, r.session_id);
  r.saver = saver;
  r.saver_finished = finished;
  std::memcpy(r.resources[0].id, rid.data(), rid.size());
  r.resources[0].id_length = static_cast<unsigned char>(rid.size());
  r.resource_count = 1;
  r.peers[0] = slot_of(session.peers.at(0));
  r.peer_count = 1;
  p2p_post_request(ctx, &r);
}

// Device B's side: a library, a folder, and what its callbacks saw.
// The hash the second device's song carries, for every received file.
struct hash_21 : content_hasher {
  std::uint32_t content_hash(const std::string&) override { return 21; }
};

struct peer_device {
  std::string folder;
  std::unique_ptr<testing::sync_device> lib;
  std::mutex lock;
  std::condition_variable changed;
  bool asked_to_pull = false;  // a request of A carried "rd"
  int served = 0;              // sessions its feeder finished
  std::vector<int> results;    // saver-finished results of its own requests
  bool holds_songs = false;    // its feeder makes song requests wait
};
peer_device* device_b = nullptr;

struct served_file {
  std::ifstream in;
};

unsigned char b_feeder(const unsigned char* rid, unsigned char length, const unsigned char*,
                       const char*, unsigned char* buffer, std::uint32_t offset,
                       std::uint32_t wanted, std::uint32_t* count, void** slot) {
  *count = 0;
  auto* file = static_cast<served_file*>(*slot);
  if (file == nullptr) {
    const std::string id(reinterpret_cast<const char*>(rid), length);
    if (id.rfind("s*si", 0) == 0) {
      {
        std::lock_guard<std::mutex> guard(device_b->lock);
        if (device_b->holds_songs) return 2;  // the requester asks again later
      }
      file = new served_file;
      file->in.open(device_b->folder + "/song.mp3", std::ios::binary);
      *slot = file;
      return b_feeder(rid, length, nullptr, nullptr, buffer, offset, wanted, count, slot);
    }
    if (id.rfind("d*sp", 0) != 0) return 0;
    const long long n = std::atoll(id.c_str() + 4);
    const std::string path = device_b->folder + "/for-a.send";
    fs::remove(path);
    if (db_diff(device_b->lib->db(), path, n, false) <= 0) return 0;
    {
      std::lock_guard<std::mutex> guard(device_b->lock);
      if (id.find(";rd") != std::string::npos) device_b->asked_to_pull = true;
    }
    file = new served_file;
    file->in.open(path, std::ios::binary);
    *slot = file;
  }
  file->in.clear();
  file->in.seekg(offset);
  file->in.read(reinterpret_cast<char*>(buffer), std::min<std::uint32_t>(wanted, 1200));
  *count = static_cast<std::uint32_t>(file->in.gcount());
  return 1;
}

void b_feeder_finished(const unsigned char*, unsigned char, const unsigned char*, const char*,
                       void** slot) {
  delete static_cast<served_file*>(*slot);
  *slot = nullptr;
  std::lock_guard<std::mutex> guard(device_b->lock);
  ++device_b->served;
  device_b->changed.notify_all();
}

void b_saver(const unsigned char*, unsigned char, const char*, const unsigned char* data,
             std::uint32_t offset, std::uint32_t length, void*) {
  std::fstream out(device_b->folder + "/from-a.db",
                   std::ios::in | std::ios::out | std::ios::binary);
  if (!out.is_open())
    out.open(device_b->folder + "/from-a.db", std::ios::out | std::ios::binary | std::ios::trunc);
  out.seekp(offset);
  out.write(reinterpret_cast<const char*>(data), length);
}

void b_saver_finished(const unsigned char*, unsigned char, const char*, unsigned char result,
                      void*) {
  std::lock_guard<std::mutex> guard(device_b->lock);
  device_b->results.push_back(result);
  device_b->changed.notify_all();
}

// A third client that asks A for what it should not get.
struct hostile_client {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> results;
  std::size_t bytes = 0;
};
hostile_client* hostile = nullptr;

void hostile_saver(const unsigned char*, unsigned char, const char*, const unsigned char*,
                   std::uint32_t, std::uint32_t length, void*) {
  std::lock_guard<std::mutex> guard(hostile->lock);
  hostile->bytes += length;
}

void hostile_saver_finished(const unsigned char*, unsigned char, const char*, unsigned char result,
                            void*) {
  std::lock_guard<std::mutex> guard(hostile->lock);
  hostile->results.push_back(result);
  hostile->changed.notify_all();
}

struct context_deleter {
  void operator()(p2p_context* ctx) const {
    p2p_stop(ctx);
    p2p_free(ctx);
  }
};
using context_ptr = std::unique_ptr<p2p_context, context_deleter>;

class SyncRoundTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    // The device's time was measured (at the login, in the program).
    orm::device_clock::process().set_offset_ms(0);
    p2p_confine_to_loopback(1);
    // 127.0.0.200 as a number holds its first octet lowest: above 2^31.
    const std::uint32_t local = inet_addr("127.0.0.200");
    p2p_set_local_addresses(&local, 1);
    p2p_set_intervals(200, 100, 300);
    ASSERT_TRUE(server_.start());

    fs::create_directories(cache_a_);
    settings_store& settings = settings_store::instance();
    settings.set_string(settings_keys::p2p_server_name, "127.0.0.1", false);
    settings.set_int(settings_keys::p2p_server_port, server_.port1(), false);
    settings.set_int(settings_keys::p2p_port, 0, false);
    settings.set_string(settings_keys::user_id, kA, false);
    settings.set_string(settings_keys::p2p_path, cache_a_.string(), false);
    exec({"UPDATE kv_store SET kv_value = ? WHERE kv_key = 'store_id'", {kA}});

    b_.folder = dir_b_.path().string();
    b_.lib = std::make_unique<testing::sync_device>(dir_b_.file("b.db"), kB);
    device_b = &b_;

    register_sync_transfers();
    synchronization_manager& sync = synchronization_manager::instance();
    synchronization_manager::lookup_calls calls;
    calls.peers = [this](int flag, bool initiate) { answer_lookup(flag, initiate); };
    sync.set_lookup_calls(calls);
  }
  void TearDown() override {
    synchronization_manager::instance().stop_timer();
    synchronization_manager::instance().set_lookup_calls({});
    context_b_.reset();
    p2p_manager::instance().shutdown();
    async_queue::instance().stop();
    device_b = nullptr;
  }

  // The web service's part of a lookup: the rendezvous stand-in's view of
  // the account's other device as the JSON reply carries it, read back by
  // the reply class, then the real reply handler.
  void answer_lookup(int flag, bool initiate) {
    if (flag < 1 || flag > 3) return;
    auto* reply = reply_for(initiate);
    bool keep = true;
    on_sync_peers(flag, reply, nullptr, keep);
    if (keep) delete reply;
  }
  get_account_online_peers_response* reply_for(bool initiate) {
    const stand_in::online_peers_reply view = stand_in::online_peers(server_, kA, initiate, {kB});
    picojson::array peers;
    for (const stand_in::web_peer& peer : view.peers) {
      picojson::object p;
      p["userId"] = picojson::value(peer.user_id.substr(0, peer.user_id.find('\0')));
      p["publicPort"] = picojson::value(static_cast<double>(peer.public_port));
      p["privatePort"] = picojson::value(static_cast<double>(peer.private_port));
      p["publicAddress"] = picojson::value(static_cast<double>(peer.public_address));
      picojson::array locals;
      for (std::uint32_t a : peer.private_addresses)
        locals.push_back(picojson::value(static_cast<double>(a)));
      p["privateAddresses"] = picojson::value(locals);
      peers.push_back(picojson::value(p));
      for (std::uint32_t a : peer.private_addresses) addresses_above_2_31_ += a >= 0x80000000u;
    }
    picojson::object result;
    result["account"] = picojson::value("ann");
    result["p2pSessionId"] = picojson::value(view.p2p_session_id);
    result["peers"] = picojson::value(peers);
    // Through the text, as the reply arrives.
    picojson::value parsed;
    picojson::parse(parsed, picojson::value(result).serialize());
    auto* reply = new get_account_online_peers_response;
    reply->result_from_json(parsed.get<picojson::object>());
    return reply;
  }

  // Both devices online at the rendezvous stand-in.
  void start_devices() {
    p2p_manager::instance().start();
    ASSERT_TRUE(p2p_manager::instance().is_running());
    start_device_b();
    ASSERT_TRUE(testing::wait_until([&] { return server_.find(kA) && server_.find(kB); }));
  }
  // A's sync timer fires a two-way round at once.
  void start_round_of_a() {
    synchronization_manager& sync = synchronization_manager::instance();
    sync.set_sync_enabled(true);
    sync.set_timer_tick_for_testing(std::chrono::milliseconds(1));
    sync.start_timer(3, 1);
  }

  void start_device_b() {
    unsigned char id[P2P_ID_SIZE];
    copy_id(kB, id);
    int error = -1;
    context_b_.reset(p2p_init("127.0.0.1", server_.port1(), 0, 0, 1000, 0, 0, b_feeder,
                              b_feeder_finished, id, &error, nullptr));
    ASSERT_EQ(error, 0);
    p2p_start(context_b_.get());
  }

  std::int64_t add_song_a(const std::string& title, std::int32_t hash) {
    exec(
        {"INSERT INTO songs (song_server_id, song_filename, song_content_hash, song_title, "
         "song_tag_state, song_track, song_disc_number, song_year, song_duration) "
         "VALUES (?, ?, ?, ?, 1, -1, -1, -1, 1000)",
         {testing::test_server_id(static_cast<std::uint32_t>(hash), 200),
          "/music/" + title + ".mp3", hash, title}});
    return db().last_insert_rowid();
  }
  static void make_playlist(orm::dbo& db, const std::string& name,
                            const std::vector<std::int64_t>& songs) {
    orm::transaction t(db);
    const std::int64_t id = find_or_create_playlist(db, name, false, false, false);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(insert_playlist_songs(db, id, songs, 0));
    ASSERT_TRUE(t.commit());
  }
  static std::vector<std::string> playlist_titles(orm::dbo& db, const std::string& name) {
    std::vector<std::string> titles;
    EXPECT_TRUE(db.select_strings(
        {"SELECT song_title FROM playlist_songs INNER JOIN playlists ON pls_playlist_id = "
         "playlist_id INNER JOIN songs ON pls_song_id = song_id WHERE playlist_name = ? ORDER BY "
         "pls_song_order",
         {name}},
        titles));
    return titles;
  }
  std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    return names;
  }
  std::int64_t remote_position_b_of_a() {
    std::int64_t n = 0;
    EXPECT_FALSE(
        b_.lib->db()
            .select_first_int64({"SELECT COALESCE(sp_last_sync_remote, 0) FROM sync_points WHERE "
                                 "sp_name = ?",
                                 {kA}},
                                n)
            .failed());
    return n;
  }
  // B asks A for its changes since the position B keeps for A, and merges
  // what arrives.
  void b_pulls_from_a() {
    const stand_in::rendezvous_session session = server_.open_session(kB, {kA});
    ASSERT_EQ(session.peers.size(), 1u);
    const std::string received = b_.folder + "/from-a.db";
    fs::remove(received);
    std::size_t before;
    {
      std::lock_guard<std::mutex> guard(b_.lock);
      before = b_.results.size();
    }
    post_one(context_b_.get(), session, "d*sp" + std::to_string(remote_position_b_of_a()), b_saver,
             b_saver_finished);
    std::unique_lock<std::mutex> guard(b_.lock);
    ASSERT_TRUE(b_.changed.wait_for(guard, std::chrono::seconds(60),
                                    [&] { return b_.results.size() > before; }));
    ASSERT_EQ(b_.results.back(), 0);
    guard.unlock();
    received_database src(received, false);
    db_merger merger(src, b_.lib->db(), std::nullopt, false);
    ASSERT_TRUE(merger.run());
    clean_duplicates_from_sync(b_.lib->db());
  }

  stand_in::rendezvous_server server_;
  testing::temp_dir dir_b_;
  fs::path cache_a_ = dir_.path() / "cache";
  peer_device b_;
  context_ptr context_b_;
  int addresses_above_2_31_ = 0;
};

TEST_F(SyncRoundTest, OneRoundMovesSongsAndAPlaylistBothWays) {
  const std::int64_t a1 = add_song_a("A one", 11);
  const std::int64_t a2 = add_song_a("A two", 12);
  add_song_a("A three", 13);
  make_playlist(db(), "Road Trip", {a2, a1});
  const std::int64_t b1 = b_.lib->add_song("B one", "", "", 21, testing::test_server_id(21, 300));
  b_.lib->add_song("B two", "", "", 22, testing::test_server_id(22, 300));
  make_playlist(b_.lib->db(), "Gym", {b1});

  start_devices();

  // A's round: the timer fires, A fetches B's whole library and asks B to
  // pull in turn.
  synchronization_manager& sync = synchronization_manager::instance();
  start_round_of_a();
  ASSERT_TRUE(testing::wait_until([&] {
    return number("SELECT COUNT(*) FROM songs WHERE song_sp_id IS NOT NULL") == 2 &&
           number({"SELECT COUNT(*) FROM sync_points WHERE sp_name = ? AND "
                   "sp_last_sync_remote > 0",
                   {kB}}) == 1 &&
           !playlist_titles(db(), "Gym").empty();
  }));
  EXPECT_EQ(playlist_titles(db(), "Gym"), (std::vector<std::string>{"B one"}));
  EXPECT_GT(addresses_above_2_31_, 0) << "the local address travelled as a number above 2^31";
  {
    std::lock_guard<std::mutex> guard(b_.lock);
    EXPECT_TRUE(b_.asked_to_pull);
  }
  ASSERT_TRUE(testing::wait_until([&] { return sync.sync_sessions_count() == 0; }));

  // B's turn: A's feeder builds the diff on A's queue and serves it.
  b_pulls_from_a();
  EXPECT_EQ(b_.lib->number("SELECT COUNT(*) FROM songs WHERE song_sp_id IS NOT NULL"), 3);
  EXPECT_EQ(playlist_titles(b_.lib->db(), "Road Trip"),
            (std::vector<std::string>{"A two", "A one"}));

  EXPECT_GT(remote_position_b_of_a(), 0);

  // The next round of A asks B only for what changed since the first.
  b_.lib->add_song("B three", "", "", 23, testing::test_server_id(23, 300));
  start_round_of_a();
  ASSERT_TRUE(testing::wait_until(
      [&] { return number("SELECT COUNT(*) FROM songs WHERE song_sp_id IS NOT NULL") == 3; }));

  // Nothing left behind in A's cache folder; the feeding status and the
  // download list's pause were given back.
  EXPECT_TRUE(testing::wait_until([&] { return files_in(cache_a_).empty(); }))
      << files_in(cache_a_).size();
  EXPECT_TRUE(testing::wait_until([&] { return download_list::instance().is_active(); }));
  EXPECT_TRUE(testing::wait_until([&] { return p2p_manager::instance().transfer_count() == 0; }));
}

TEST_F(SyncRoundTest, RemoteSongIsDownloadedIntoTheLibrary) {
  b_.lib->add_song("B one", "", "", 21, testing::test_server_id(21, 300));
  std::ofstream(b_.folder + "/song.mp3", std::ios::binary) << std::string(5000, 's');
  start_devices();
  synchronization_manager& sync = synchronization_manager::instance();
  start_round_of_a();
  ASSERT_TRUE(testing::wait_until(
      [&] { return number("SELECT COUNT(*) FROM songs WHERE song_sp_id IS NOT NULL") == 1; }));

  // The download list's request for the remote song: its file arrives and
  // the row becomes local.
  hash_21 hash;
  scoped_listener<content_hasher> hashed(content_hasher::slot(), hash);
  std::mutex lock;
  std::vector<std::pair<int, std::int64_t>> outcomes;
  boost::signals2::scoped_connection heard =
      sync.connect_get_song_result([&](int code, std::int64_t id, bool) {
        std::lock_guard<std::mutex> guard(lock);
        outcomes.emplace_back(code, id);
      });
  synchronization_manager::peer_lookup_record song;
  song.server_id = testing::test_server_id(21, 300);
  song.hash_text = "21";
  song.song_id = number("SELECT song_id FROM songs WHERE song_sp_id IS NOT NULL");
  // The round's end gives the download list's pause back; a paused list
  // starts no download.
  ASSERT_TRUE(testing::wait_until([&] { return download_list::instance().is_active(); }));
  get_song_command(reply_for(true), song).execute();
  ASSERT_TRUE(testing::wait_until([&] {
    std::lock_guard<std::mutex> guard(lock);
    return !outcomes.empty();
  }));
  {
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(outcomes.front(), std::make_pair(0, song.song_id));
  }
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs WHERE song_sp_id IS NULL"), 1);
  std::string file;
  ASSERT_TRUE(db().select_string("SELECT song_filename FROM songs", file));
  EXPECT_EQ(fs::path(file).parent_path(), cache_a_);
  EXPECT_EQ(fs::file_size(file), 5000u);
}

// The download list's pause reaches the peer-to-peer service: the song in
// transfer ends as terminated (20), goes to the back, and arrives after
// the resume.
TEST_F(SyncRoundTest, PauseEndsTheSongTransferAndTheResumeFetchesIt) {
  b_.lib->add_song("B one", "", "", 21, testing::test_server_id(21, 300));
  std::ofstream(b_.folder + "/song.mp3", std::ios::binary) << std::string(5000, 's');
  start_devices();
  start_round_of_a();
  ASSERT_TRUE(testing::wait_until(
      [&] { return number("SELECT COUNT(*) FROM songs WHERE song_sp_id IS NOT NULL") == 1; }));
  download_list& list = download_list::instance();
  ASSERT_TRUE(testing::wait_until([&] { return list.is_active(); }));
  hash_21 hash;
  scoped_listener<content_hasher> hashed(content_hasher::slot(), hash);
  synchronization_manager& sync = synchronization_manager::instance();
  std::mutex lock;
  std::vector<std::pair<int, std::int64_t>> outcomes;
  boost::signals2::scoped_connection heard =
      sync.connect_get_song_result([&](int code, std::int64_t id, bool) {
        std::lock_guard<std::mutex> guard(lock);
        outcomes.emplace_back(code, id);
      });
  const auto heard_of = [&](int code) {
    std::lock_guard<std::mutex> guard(lock);
    return std::find_if(outcomes.begin(), outcomes.end(),
                        [&](const auto& o) { return o.first == code; }) != outcomes.end();
  };
  synchronization_manager::lookup_calls calls;
  calls.peers = [this](int flag, bool initiate) { answer_lookup(flag, initiate); };
  calls.song = [this](const synchronization_manager::peer_lookup_record& r) {
    get_song_command(reply_for(true), r).execute();
  };
  sync.set_lookup_calls(calls);
  {
    std::lock_guard<std::mutex> guard(b_.lock);
    b_.holds_songs = true;
  }
  const std::int64_t song = number("SELECT song_id FROM songs WHERE song_sp_id IS NOT NULL");
  list.add_song({song, testing::test_server_id(21, 300), 21});
  list.start_next();
  ASSERT_TRUE(testing::wait_until([&] { return p2p_manager::instance().transfer_count() == 1; }));
  list.pause(true);  // a stream starts
  ASSERT_TRUE(testing::wait_until([&] { return heard_of(20); })) << "the transfer did not end";
  EXPECT_EQ(list.song_ids(), std::vector<std::int64_t>{song});
  EXPECT_EQ(list.in_flight(), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs WHERE song_sp_id IS NULL"), 0);
  {
    std::lock_guard<std::mutex> guard(b_.lock);
    b_.holds_songs = false;
  }
  list.pause(false);  // the stream ended
  ASSERT_TRUE(testing::wait_until([&] { return heard_of(0); })) << "no download after the resume";
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs WHERE song_sp_id IS NULL"), 1);
  EXPECT_FALSE(list.has_songs());
  EXPECT_TRUE(testing::wait_until([&] { return files_in(cache_a_).size() == 1; }))
      << "only the received song stays in the cache folder";
}

TEST_F(SyncRoundTest, HostilePeerGetsNothingAndTheDeviceKeepsSyncing) {
  add_song_a("A one", 11);
  b_.lib->add_song("B one", "", "", 21, testing::test_server_id(21, 300));
  start_devices();

  // Its hole-punch id is a path with a NUL inside: the feeder sees
  // "../../evil/x" as the requester.
  std::string evil_id = std::string("../../evil/x") + '\0' + "tail";
  evil_id.resize(P2P_ID_SIZE, 'z');
  hostile_client seen;
  hostile = &seen;
  unsigned char id[P2P_ID_SIZE];
  copy_id(evil_id, id);
  int error = -1;
  context_ptr client(p2p_init("127.0.0.1", server_.port1(), 0, 0, 100, 0, 0, nullptr, nullptr, id,
                              &error, nullptr));
  ASSERT_EQ(error, 0);
  p2p_start(client.get());
  ASSERT_TRUE(testing::wait_until(
      [&] { return server_.find(kA) && server_.find(kB) && server_.find(evil_id); }));
  const std::vector<std::string> before = files_in(dir_.path());

  const std::string digits(251, '7');
  const std::vector<std::string> ids = {
      "d*sp1';DROP TABLE songs;--",
      "d*sp" + digits,
      "d*sp-5",
      "d*sp1*sp2",
      "s*si../../../../etc/passwd*h7",
      "s*si' OR '1'='1*h7",
      "s*si" + testing::test_server_id(11, 200),
      "x*y;rd",
      ";;;",
      "rd",
      std::string(255, '\''),
  };
  for (const std::string& rid : ids) {
    SCOPED_TRACE(rid);
    const stand_in::rendezvous_session session = server_.open_session(evil_id, {kA});
    ASSERT_EQ(session.peers.size(), 1u);
    std::unique_lock<std::mutex> guard(seen.lock);
    const std::size_t n = seen.results.size();
    guard.unlock();
    post_one(client.get(), session, rid, hostile_saver, hostile_saver_finished);
    guard.lock();
    ASSERT_TRUE(seen.changed.wait_for(guard, std::chrono::seconds(30),
                                      [&] { return seen.results.size() > n; }));
    // "resource not found" (5); when both sides had connected, the second
    // connection may reach A after it ended the session and bring
    // "invalid p2p session" (4) first. Either way nothing was served.
    EXPECT_TRUE(seen.results.back() == 5 || seen.results.back() == 4) << seen.results.back();
  }
  EXPECT_EQ(seen.bytes, 0u);
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs"), 1) << "no statement of the ids ran";

  // A diff asked for under that requester id is written inside the cache
  // folder only, under a cleaned name, and removed after the transfer.
  {
    const stand_in::rendezvous_session session = server_.open_session(evil_id, {kA});
    std::unique_lock<std::mutex> guard(seen.lock);
    const std::size_t n = seen.results.size();
    guard.unlock();
    post_one(client.get(), session, "d*sp0", hostile_saver, hostile_saver_finished);
    guard.lock();
    ASSERT_TRUE(seen.changed.wait_for(guard, std::chrono::seconds(60),
                                      [&] { return seen.results.size() > n; }));
  }
  EXPECT_EQ(files_in(dir_.path()), before) << "nothing beside the library and the cache";
  EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "evil"));
  EXPECT_TRUE(testing::wait_until([&] { return files_in(cache_a_).empty(); }));

  // The device still syncs with its real peer.
  start_round_of_a();
  ASSERT_TRUE(testing::wait_until(
      [&] { return number("SELECT COUNT(*) FROM songs WHERE song_sp_id IS NOT NULL") == 1; }));
  client.reset();
  hostile = nullptr;
}

// Forged song requests of a third client: each names A's one local song
// wrongly (its hash, a server id of no row, SQL in either value). A ends
// the session ("resource not found"), logs why and serves nothing; the
// true id, asked last, is served whole.
TEST_F(SyncRoundTest, ForgedSongRequestsAreRefusedLoggedAndServeNothing) {
  const std::int64_t song = add_song_a("A one", 11);
  const std::string file = dir_.file("a-one.mp3");
  std::ofstream(file, std::ios::binary) << std::string(5000, 'a');
  exec({"UPDATE songs SET song_filename = ? WHERE song_id = ?", {file, song}});
  const std::string server_id = testing::test_server_id(11, 200);
  const std::string nobody = testing::test_server_id(99, 200);
  start_devices();
  enable_error_log();

  hostile_client seen;
  hostile = &seen;
  unsigned char id[P2P_ID_SIZE];
  copy_id(kHostile, id);
  int error = -1;
  context_ptr client(p2p_init("127.0.0.1", server_.port1(), 0, 0, 100, 0, 0, nullptr, nullptr, id,
                              &error, nullptr));
  ASSERT_EQ(error, 0);
  p2p_start(client.get());
  ASSERT_TRUE(testing::wait_until([&] { return server_.find(kA) && server_.find(kHostile); }));

  // Asks A for `rid`; the session's result and what A wrote on stderr.
  const auto ask = [&](const std::string& rid, int* result) {
    const stand_in::rendezvous_session session = server_.open_session(kHostile, {kA});
    EXPECT_EQ(session.peers.size(), 1u);
    if (session.peers.size() != 1) return std::string();
    std::unique_lock<std::mutex> guard(seen.lock);
    const std::size_t n = seen.results.size();
    guard.unlock();
    ::testing::internal::CaptureStderr();
    post_one(client.get(), session, rid, hostile_saver, hostile_saver_finished);
    guard.lock();
    const bool ended = seen.changed.wait_for(guard, std::chrono::seconds(30),
                                             [&] { return seen.results.size() > n; });
    *result = ended ? seen.results.back() : -1;
    guard.unlock();
    return ::testing::internal::GetCapturedStderr();
  };
  const struct {
    const char* what;
    std::string rid;
    std::string logged;
  } forged[] = {
      {"wrong hash", "s*si" + server_id + "*h12", "no songs found with server id = " + server_id},
      {"no row", "s*si" + nobody + "*h11", "no songs found with server id = " + nobody},
      {"SQL as the server id", "s*si" + server_id + "' OR '1'='1*h11",
       "no songs found with server id = " + server_id + "' OR '1'='1"},
      {"SQL as the hash", "s*si" + server_id + "*h11 OR 1=1",
       "no songs found with server id = " + server_id},
      {"SQL with a comment", "s*si' OR 1=1 --*h11", "no songs found with server id = ' OR 1=1 --"},
  };
  for (const auto& f : forged) {
    SCOPED_TRACE(f.what);
    int result = 0;
    const std::string log = ask(f.rid, &result);
    // "resource not found" (5); a second connection reaching A after it
    // ended the session may bring "invalid p2p session" (4) first.
    EXPECT_TRUE(result == 5 || result == 4) << result;
    EXPECT_NE(log.find("ERROR: feed_song: " + f.logged + "\n"), std::string::npos) << log;
  }
  {
    std::lock_guard<std::mutex> guard(seen.lock);
    EXPECT_EQ(seen.bytes, 0u) << "a forged request was served";
  }
  int result = -1;
  ask("s*si" + server_id + "*h11", &result);
  EXPECT_EQ(result, 0);
  {
    std::lock_guard<std::mutex> guard(seen.lock);
    EXPECT_EQ(seen.bytes, 5000u) << "the true id is served whole";
  }
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs"), 1) << "no statement of the ids ran";
  client.reset();
  hostile = nullptr;
}

}  // namespace
}  // namespace core2
