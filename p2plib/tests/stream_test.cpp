// The streaming server: a stream session fed through the transfer's saver
// callbacks (no network) and read back over HTTP with libcurl.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_renderer/ffmpeg_renderer.h"
#include "audio_renderer/tests/renderer_test_audio.h"
#include "audioplayer/testing/alsa_test_device.h"
#include "audioplayer/tests/reference_decode.h"
#include "audioplayer/tests/test_threads.h"
#include "file_bytes.h"
#include "p2p_context.h"
#include "p2p_ranges.h"
#include "p2p_stream.h"
#include "p2p_stream_session.h"
#include "p2p_test_support.h"

namespace {

using namespace p2p_test;
using namespace std::chrono_literals;

// Takes the transfer's place: keeps the requests the library would post.
struct transfer_stand_in {
  static std::mutex lock;
  static std::vector<p2p_request_record> requests;
  static void hook(p2p_context*, const p2p_request_record* record) {
    std::lock_guard<std::mutex> guard(lock);
    requests.push_back(*record);
  }
  static p2p_request_record last() {
    std::lock_guard<std::mutex> guard(lock);
    return requests.back();
  }
  static size_t count() {
    std::lock_guard<std::mutex> guard(lock);
    return requests.size();
  }
};
std::mutex transfer_stand_in::lock;
std::vector<p2p_request_record> transfer_stand_in::requests;

struct http_reply {
  long code = 0;
  std::string headers;
  std::string body;
  CURLcode result = CURLE_OK;
};

// What a reader has received so far, for a test to wait on.
struct reader_watch {
  std::mutex lock;
  std::condition_variable changed;
  bool headers = false;
  size_t body = 0;
  bool wait(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, 10s, done);
  }
};

struct fetch_sink {
  std::string* text;
  reader_watch* watch;
  bool is_body;
};

size_t append_watched(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<fetch_sink*>(user);
  sink->text->append(data, size * n);
  if (sink->watch != nullptr) {
    {
      std::lock_guard<std::mutex> guard(sink->watch->lock);
      if (sink->is_body)
        sink->watch->body = sink->text->size();
      else
        sink->watch->headers = size * n == 2;  // the blank line ends the headers
    }
    sink->watch->changed.notify_all();
  }
  return size * n;
}

http_reply fetch(uint16_t port, const std::string& target, const std::string& range = "",
                 long timeout_ms = 10000, reader_watch* watch = nullptr,
                 const char* source_address = nullptr) {
  http_reply reply;
  fetch_sink body{&reply.body, watch, true}, headers{&reply.headers, watch, false};
  CURL* curl = curl_easy_init();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_watched);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append_watched);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (source_address != nullptr) curl_easy_setopt(curl, CURLOPT_INTERFACE, source_address);
  struct curl_slist* list = nullptr;
  if (!range.empty()) list = curl_slist_append(list, ("Range: " + range).c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  reply.result = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.code);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return reply;
}

// The raw bytes the server sends for a request (texts without a header
// block that libcurl would not show as a body).
std::string raw_request(uint16_t port, const std::string& request) {
  CURL* curl = curl_easy_init();
  std::string url = "http://127.0.0.1:" + std::to_string(port);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
  std::string answer;
  if (curl_easy_perform(curl) == CURLE_OK) {
    size_t sent = 0;
    curl_easy_send(curl, request.data(), request.size(), &sent);
    auto until = std::chrono::steady_clock::now() + 5s;
    curl_socket_t socket;
    curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{socket, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buffer[4096];
      size_t n = 0;
      CURLcode rc = curl_easy_recv(curl, buffer, sizeof buffer, &n);
      if (rc == CURLE_AGAIN) continue;
      if (rc != CURLE_OK || n == 0) break;
      answer.append(buffer, n);
    }
  }
  curl_easy_cleanup(curl);
  return answer;
}

std::string song_bytes(size_t size) {
  std::string s(size, '\0');
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

class stream_test : public ::testing::Test {
 protected:
  void SetUp() override {
    confine();
    p2p_stream_set_request_hook(&transfer_stand_in::hook);
    {
      std::lock_guard<std::mutex> guard(transfer_stand_in::lock);
      transfer_stand_in::requests.clear();
    }
    int error = 0;
    _ctx.reset(make_context(context_options{}, &error));
    ASSERT_NE(_ctx, nullptr) << error;
    _port = p2p_streaming_port(_ctx.get());
    char folder[] = "/tmp/p2p_stream_testXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    _folder = folder;
  }
  void TearDown() override {
    _ctx.reset();
    p2p_stream_set_request_hook(nullptr);
    std::remove(path("song.flac").c_str());
    std::remove(path("song.mp3").c_str());
    rmdir(_folder.c_str());
  }

  std::string path(const std::string& name) const { return _folder + "/" + name; }

  p2p_stream_record record(const std::string& id, uint32_t size,
                           const std::string& file = "song.flac") {
    p2p_stream_record r{};
    std::string session = id32("session-for-" + id);
    memcpy(r.session_id, session.data(), P2P_ID_SIZE);
    memcpy(r.resource.id, id.data(), id.size());
    r.resource.id_length = static_cast<unsigned char>(id.size());
    snprintf(r.cache_path, sizeof r.cache_path, "%s", path(file).c_str());
    r.total_size = size;
    r.destroy = &stream_test::on_destroy;
    return r;
  }

  bool start(const std::string& id, uint32_t size, const std::string& file = "song.flac") {
    p2p_stream_record r = record(id, size, file);
    return p2p_start_stream(_ctx.get(), &r) != 0;
  }
  bool retry(const std::string& id, uint32_t size) {
    p2p_stream_record r = record(id, size);
    return p2p_retry_stream(_ctx.get(), &r) != 0;
  }

  // Hands bytes [from, to) of `song` to the stream's saver in 1200-byte blocks.
  static void deliver(const p2p_request_record& request, const std::string& song, size_t from,
                      size_t to) {
    const p2p_resource_slot& slot = request.resources[0];
    for (size_t at = from; at < to; at += 1200) {
      size_t n = std::min<size_t>(1200, to - at);
      request.saver(slot.id, slot.id_length, "peer",
                    reinterpret_cast<const unsigned char*>(&song[at]), static_cast<uint32_t>(at),
                    static_cast<uint32_t>(n), slot.user_data);
    }
  }
  static void end(const p2p_request_record& request, unsigned char result) {
    const p2p_resource_slot& slot = request.resources[0];
    request.saver_finished(slot.id, slot.id_length, "peer", result, slot.user_data);
  }

  // The "/stream" requests the server is serving.
  unsigned readers_in_progress() {
    p2p_stream_list* streams = _ctx->streams;
    pthread_mutex_lock(&streams->lock);
    unsigned n = streams->readers;
    pthread_mutex_unlock(&streams->lock);
    return n;
  }

  static void on_destroy(const unsigned char*, unsigned char, const char*, void**) { ++destroyed; }
  static std::atomic<int> destroyed;
  static std::atomic<int> finished_result;

  context_ptr _ctx;
  uint16_t _port = 0;
  std::string _folder;
};
std::atomic<int> stream_test::destroyed;
std::atomic<int> stream_test::finished_result;

std::string header_value(const std::string& headers, const std::string& name) {
  size_t at = headers.find(name + ": ");
  if (at == std::string::npos) return "";
  size_t from = at + name.size() + 2;
  return headers.substr(from, headers.find("\r\n", from) - from);
}

TEST_F(stream_test, ranges_of_a_complete_song) {
  const uint32_t size = 10000;
  std::string song = song_bytes(size);
  ASSERT_TRUE(start("song-a", size));
  p2p_request_record transfer = transfer_stand_in::last();
  deliver(transfer, song, 0, size);
  end(transfer, 0);

  struct {
    const char* range;
    size_t first, last;
  } cases[] = {
      {"bytes=100-", 100, size - 1},
      {"bytes=-500", size - 500, size - 1},
      {"", 0, size - 1},
      {"bytes=10-20", 10, 20},
      {"bytes=9000-99999", 9000, size - 1},
      // The last 128 bytes, once they have arrived, are the song's own.
      {"bytes=-100", size - 100, size - 1},
      {"bytes=9950-", 9950, size - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    http_reply reply = fetch(_port, "/stream?id=song-a", c.range);
    EXPECT_EQ(reply.result, CURLE_OK);
    EXPECT_EQ(reply.code, 200);
    EXPECT_EQ(header_value(reply.headers, "Content-Range"), "bytes " + std::to_string(c.first) +
                                                                "-" + std::to_string(c.last) + "/" +
                                                                std::to_string(size));
    EXPECT_EQ(header_value(reply.headers, "Content-Type"), "application/octet-stream");
    EXPECT_TRUE(reply.body == song.substr(c.first, c.last - c.first + 1));
  }
}

TEST_F(stream_test, a_start_in_the_last_128_bytes_gets_zeros_until_they_arrive) {
  const uint32_t size = 5000;
  ASSERT_TRUE(start("song-z", size, "song.mp3"));
  // Nothing has arrived: the tail still answers, without waiting.
  for (uint32_t from : {size - 128, size - 1}) {
    http_reply reply =
        fetch(_port, "/stream?id=song-z", "bytes=" + std::to_string(from) + "-", 2000);
    EXPECT_EQ(reply.result, CURLE_OK);
    EXPECT_EQ(reply.code, 200);
    EXPECT_EQ(header_value(reply.headers, "Content-Type"), "audio/mpeg");
    EXPECT_EQ(reply.body, std::string(size - from, '\0'));
  }
  // The tail arrives before the bytes in front of it (a second peer served
  // it): from then on it is the song's own.
  std::string song = song_bytes(size);
  deliver(transfer_stand_in::last(), song, 4800, size);
  http_reply reply = fetch(_port, "/stream?id=song-z", "bytes=-100", 2000);
  EXPECT_EQ(reply.code, 200);
  EXPECT_TRUE(reply.body == song.substr(size - 100));
  EXPECT_TRUE(p2p_stop_stream(_ctx.get(), reinterpret_cast<const unsigned char*>("song-z"), 6));
  end(transfer_stand_in::last(), 6);
}

TEST_F(stream_test, requests_that_cannot_be_served) {
  const uint32_t size = 3000;
  ASSERT_TRUE(start("song-b", size));
  p2p_request_record transfer = transfer_stand_in::last();
  deliver(transfer, song_bytes(size), 0, size);

  EXPECT_EQ(raw_request(_port, "GET /stream HTTP/1.1\r\nHost: x\r\n\r\n"),
            "HTTP/1.1 500  Error\r\n\r\nHost: resource id is mandatory");
  EXPECT_EQ(raw_request(_port, "GET /stream?other=1 HTTP/1.1\r\nHost: x\r\n\r\n"),
            "HTTP/1.1 500  Error\r\n\r\nHost: resource id is mandatory");
  EXPECT_EQ(raw_request(_port, "GET /stream?id=unknown HTTP/1.1\r\nHost: x\r\n\r\n"),
            "HTTP/1.1 404  Not found\r\n\r\n");

  // Only this device's own player, at 127.0.0.1, is served.
  http_reply stranger = fetch(_port, "/stream?id=song-b", "", 5000, nullptr, "127.0.0.2");
  EXPECT_EQ(stranger.code, 403);
  EXPECT_EQ(stranger.body, "");

  for (const char* range : {"bytes=3000-", "bytes=5000-6000", "bytes=200-100"}) {
    SCOPED_TRACE(range);
    http_reply reply = fetch(_port, "/stream?id=song-b", range);
    EXPECT_EQ(reply.code, 416);
    EXPECT_EQ(reply.body, "");
  }
  end(transfer, 0);
}

TEST_F(stream_test, a_cache_file_that_cannot_be_read_gets_only_the_error) {
  ASSERT_TRUE(start("song-f", 4000));
  p2p_request_record transfer = transfer_stand_in::last();
  deliver(transfer, song_bytes(4000), 0, 4000);
  end(transfer, 0);
  ASSERT_EQ(std::remove(path("song.flac").c_str()), 0);
  EXPECT_EQ(raw_request(_port, "GET /stream?id=song-f HTTP/1.1\r\nHost: x\r\n\r\n"),
            "HTTP/1.1 500  Error\r\n\r\n");
}

TEST_F(stream_test, freeing_the_library_ends_a_reader_of_a_failed_stream) {
  const uint32_t size = 50000;
  std::string song = song_bytes(size);
  destroyed = 0;
  ASSERT_TRUE(start("song-g", size));
  p2p_request_record transfer = transfer_stand_in::last();
  deliver(transfer, song, 0, 4800);
  end(transfer, 1);  // failed and never retried
  http_reply reply;
  reader_watch watch;
  std::thread reader(
      [&] { reply = fetch(_port, "/stream?id=song-g", "bytes=1000-", 20000, &watch); });
  ASSERT_TRUE(watch.wait([&] { return watch.body == (4800u - 1000u) / 512 * 512; }));
  _ctx.reset();
  reader.join();
  // The contiguous bytes, then the end of a reply shorter than announced.
  EXPECT_EQ(reply.result, CURLE_PARTIAL_FILE);
  EXPECT_EQ(reply.body.size(), 4800u - 1000u);
  EXPECT_TRUE(reply.body == song.substr(1000, 4800 - 1000));
  EXPECT_EQ(destroyed, 1);
}

// A player that plays a stream to the song's end has been served every byte;
// it stops the session, often before the peer's closing message. With every
// byte in the file the stream is complete; with bytes missing it is not.
TEST_F(stream_test, a_stream_stopped_once_every_byte_came_is_complete) {
  const uint32_t size = 6000;
  const std::string song = song_bytes(size);
  struct {
    uint32_t delivered;
    unsigned char end_result, reported;
  } cases[] = {{size, 6, 0}, {size, 2, 0}, {size, 0, 0}, {size - 1200, 6, 6}, {size - 1200, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.delivered) + " bytes, end " + std::to_string(c.end_result));
    p2p_stream_record r = record("song-e", size);
    r.finished = [](const unsigned char*, unsigned char, const char*, const char*,
                    unsigned char result, void**) { finished_result = result; };
    finished_result = 255;
    ASSERT_NE(p2p_start_stream(_ctx.get(), &r), 0);
    p2p_request_record transfer = transfer_stand_in::last();
    deliver(transfer, song, 0, c.delivered);
    EXPECT_TRUE(p2p_stop_stream(_ctx.get(), reinterpret_cast<const unsigned char*>("song-e"), 6));
    end(transfer, c.end_result);
    EXPECT_EQ(finished_result, c.reported);
  }
}

TEST_F(stream_test, a_second_start_with_the_same_id_is_refused) {
  ASSERT_TRUE(start("song-c", 2000));
  p2p_request_record transfer = transfer_stand_in::last();
  deliver(transfer, song_bytes(2000), 0, 2000);
  EXPECT_FALSE(start("song-c", 2000, "song.mp3"));
  EXPECT_EQ(transfer_stand_in::count(), 1u);
  // The first stream and its file are untouched.
  end(transfer, 0);
  EXPECT_TRUE(fetch(_port, "/stream?id=song-c").body == song_bytes(2000));
}

// A stop by record stops that stream alone: a newer stream of the same
// id, started once the older was stopped (its transfer still running), is
// left alone.
TEST_F(stream_test, a_stop_by_record_leaves_a_newer_stream_of_the_same_id_alone) {
  const std::string id = "song-n";
  const auto* bytes = reinterpret_cast<const unsigned char*>(id.data());
  const auto length = static_cast<unsigned char>(id.size());
  int older_record = 0, newer_record = 0;
  p2p_stream_record older = record(id, 2000);
  older.resource.user_data = &older_record;
  ASSERT_TRUE(p2p_start_stream(_ctx.get(), &older));
  const p2p_request_record older_transfer = transfer_stand_in::last();
  EXPECT_TRUE(p2p_stop_stream(_ctx.get(), bytes, length));
  p2p_stream_record newer = record(id, 2000, "song.mp3");
  newer.resource.user_data = &newer_record;
  ASSERT_TRUE(p2p_start_stream(_ctx.get(), &newer));
  const p2p_request_record newer_transfer = transfer_stand_in::last();

  EXPECT_FALSE(p2p_stop_stream_of(_ctx.get(), bytes, length, &older_record));
  end(older_transfer, 6);
  const std::string song = song_bytes(2000);
  deliver(newer_transfer, song, 0, 2000);
  end(newer_transfer, 0);
  EXPECT_TRUE(fetch(_port, "/stream?id=song-n").body == song);
  EXPECT_TRUE(p2p_stop_stream_of(_ctx.get(), bytes, length, &newer_record));
  EXPECT_EQ(fetch(_port, "/stream?id=song-n").code, 404);
}

TEST_F(stream_test, a_reader_beyond_the_received_bytes_follows_the_blocks_and_ends_at_a_stop) {
  const uint32_t size = 20000;
  std::string song = song_bytes(size);
  destroyed = 0;
  ASSERT_TRUE(start("song-d", size));
  p2p_request_record transfer = transfer_stand_in::last();
  deliver(transfer, song, 0, 2400);

  http_reply reply;
  reader_watch watch;
  std::thread reader(
      [&] { reply = fetch(_port, "/stream?id=song-d", "bytes=3000-", 10000, &watch); });
  ASSERT_TRUE(watch.wait([&] { return watch.headers; }));
  EXPECT_EQ(watch.body, 0u);
  deliver(transfer, song, 2400, 8400);
  // Served in whole 512-byte chunks while the stream runs.
  EXPECT_TRUE(watch.wait([&] { return watch.body == (8400u - 3000u) / 512 * 512; }));
  deliver(transfer, song, 12000, 14400);  // after a gap: never served
  end(transfer, 2);                       // the transfer failed: the reader keeps waiting
  EXPECT_TRUE(retry("song-d", size));
  p2p_request_record retry = transfer_stand_in::last();
  EXPECT_EQ(retry.resources[0].start_offset, 8400u);
  deliver(retry, song, 8400, 9600);
  EXPECT_TRUE(p2p_stop_stream(_ctx.get(), reinterpret_cast<const unsigned char*>("song-d"), 6));
  reader.join();
  EXPECT_EQ(reply.code, 200);
  EXPECT_EQ(reply.result, CURLE_PARTIAL_FILE);
  EXPECT_EQ(reply.body.size(), 9600u - 3000u);
  EXPECT_TRUE(reply.body == song.substr(3000, 9600 - 3000));
  EXPECT_EQ(destroyed, 0);  // the retried transfer still holds the session
  end(retry, 6);
  EXPECT_EQ(destroyed, 1);
  // A stopped stream is no longer served.
  EXPECT_EQ(fetch(_port, "/stream?id=song-d").code, 404);
}

TEST_F(stream_test, readers_that_seek_and_leave_free_the_server) {
  const uint32_t size = 1000000;
  std::string song = song_bytes(size);
  ASSERT_TRUE(start("song-e", size));
  p2p_request_record transfer = transfer_stand_in::last();
  deliver(transfer, song, 0, 12000);
  // Ten readers ask beyond what arrived and give up after 300 ms, as a
  // player's seeks do; more readers than the server has workers.
  std::vector<std::thread> readers;
  for (int i = 0; i < 10; ++i)
    readers.emplace_back([&, i] {
      fetch(_port, "/stream?id=song-e", "bytes=" + std::to_string(100000 + i * 50000) + "-", 300);
    });
  for (auto& r : readers) r.join();
  auto asked = std::chrono::steady_clock::now();
  http_reply reply = fetch(_port, "/stream?id=song-e", "bytes=0-9999", 5000);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2500ms);
  EXPECT_EQ(reply.code, 200);
  EXPECT_TRUE(reply.body == song.substr(0, 10000));
  end(transfer, 0);
}

// Polls `done` (without sleeping) until it holds or `limit` passes.
template <typename F>
bool holds_within(F done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// A plain TCP connection to the server that a test leaves hanging.
class hanging_client {
 public:
  hanging_client(uint16_t port, const std::string& request) {
    _fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = ip("127.0.0.1");
    if (connect(_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 && !request.empty())
      (void)!send(_fd, request.data(), request.size(), 0);
  }
  ~hanging_client() { close(_fd); }
  hanging_client(const hanging_client&) = delete;
  hanging_client& operator=(const hanging_client&) = delete;

 private:
  int _fd = -1;
};

// A fetch on a thread of its own, for a test that waits for its end.
class background_fetch {
 public:
  background_fetch(uint16_t port, const std::string& target, const std::string& range = "")
      : _thread([this, port, target, range] {
          _reply = fetch(port, target, range, 30000);
          _done = true;
        }) {}
  ~background_fetch() {
    if (_thread.joinable()) _thread.join();
  }
  background_fetch(const background_fetch&) = delete;
  background_fetch& operator=(const background_fetch&) = delete;

  bool done_within(std::chrono::milliseconds limit) {
    return holds_within([this] { return _done.load(); }, limit);
  }
  // Waits for the end.
  const http_reply& reply() {
    if (_thread.joinable()) _thread.join();
    return _reply;
  }

 private:
  http_reply _reply;
  std::atomic<bool> _done{false};
  std::thread _thread;
};

// Ten clients hold on to the server - four never send their request, six
// wait for a song whose bytes never come - and a player still plays
// another song to its end while it arrives.
TEST_F(stream_test, stalled_readers_do_not_starve_a_player) {
  ASSERT_TRUE(start("stuck", 1000000, "song.mp3"));
  std::vector<std::unique_ptr<hanging_client>> stalled;
  for (int i = 0; i < 4; ++i) stalled.push_back(std::make_unique<hanging_client>(_port, ""));
  for (int i = 0; i < 6; ++i)
    stalled.push_back(std::make_unique<hanging_client>(
        _port, "GET /stream?id=stuck HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(holds_within([&] { return readers_in_progress() >= 6; }, 10000ms))
      << "the stalled clients hold every worker of the server";

  const char* name = "tone.mp3";
  std::string song = p2p_test::file_bytes(std::string(AUDIOPLAYER_TEST_DATA) + "/" + name);
  ASSERT_FALSE(song.empty());
  ASSERT_TRUE(start("playing", static_cast<uint32_t>(song.size()), name));
  p2p_request_record transfer = transfer_stand_in::last();
  deliver(transfer, song, 0, 1200);
  std::atomic<bool> played{false};
  core2::testing::reference_result streamed;
  std::thread player([&] {
    streamed = core2::testing::reference_decode("http://127.0.0.1:" + std::to_string(_port) +
                                                "/stream?id=playing");
    played = true;
  });
  for (size_t at = 1200; at < song.size(); at += 1200)
    deliver(transfer, song, at, std::min(song.size(), at + 1200));
  end(transfer, 0);
  bool in_time = holds_within([&] { return played.load(); }, 10000ms);
  // Let the stalled ones go, so that a starved player can finish and the
  // test report it.
  stalled.clear();
  p2p_stop_stream(_ctx.get(), reinterpret_cast<const unsigned char*>("stuck"), 5);
  player.join();
  EXPECT_TRUE(in_time) << "the player was starved by the stalled readers";
  core2::testing::reference_result local =
      core2::testing::reference_decode(std::string(AUDIOPLAYER_TEST_DATA) + "/" + name);
  EXPECT_TRUE(streamed.opened);
  EXPECT_EQ(streamed.frames, local.frames);
  EXPECT_EQ(streamed.checksum, local.checksum);
  end(transfer_stand_in::requests[0], 6);
  p2p_stop_stream(_ctx.get(), reinterpret_cast<const unsigned char*>("playing"), 7);
  std::remove(path(name).c_str());
}

// A stream whose transfer failed stays for a retry that may never come. A
// reader waiting for its bytes ends within the stream's wait: it sends the
// contiguous bytes it has and closes, instead of holding a worker for ever.
TEST_F(stream_test, a_reader_of_a_failed_stream_ends_within_the_stream_wait) {
  _ctx.reset();
  p2p_set_stream_wait(300);
  int error = 0;
  _ctx.reset(make_context(context_options{}, &error));
  ASSERT_NE(_ctx, nullptr) << error;
  _port = p2p_streaming_port(_ctx.get());

  const uint32_t size = 50000;
  const std::string song = song_bytes(size);
  ASSERT_TRUE(start("song-w", size));
  p2p_request_record transfer = transfer_stand_in::last();
  deliver(transfer, song, 0, 4800);
  end(transfer, 1);  // failed, and no retry comes
  background_fetch reader(_port, "/stream?id=song-w", "bytes=1000-");
  const bool in_time = reader.done_within(10000ms);
  if (!in_time) p2p_stop_stream(_ctx.get(), reinterpret_cast<const unsigned char*>("song-w"), 6);
  const http_reply& reply = reader.reply();
  EXPECT_TRUE(in_time) << "the reader of the failed stream still waits";
  EXPECT_EQ(reply.code, 200);
  EXPECT_EQ(reply.result, CURLE_PARTIAL_FILE);
  EXPECT_TRUE(reply.body == song.substr(1000, 4800 - 1000));
  // The stream itself stays for its retry, and a retry that delivers
  // serves a new reader.
  ASSERT_TRUE(retry("song-w", size));
  p2p_request_record again = transfer_stand_in::last();
  EXPECT_EQ(again.resources[0].start_offset, 4800u);
  deliver(again, song, 4800, size);
  end(again, 0);
  EXPECT_TRUE(fetch(_port, "/stream?id=song-w", "bytes=1000-").body == song.substr(1000));
}

// Forty players wait for the bytes of a stream that failed (more readers
// than the server has workers); a player of a song that has arrived whole
// is still served at once. The readers that waited longest give way.
TEST_F(stream_test, forty_waiting_readers_leave_a_new_client_served_within_a_second) {
  const uint32_t stuck_size = 1000000;
  ASSERT_TRUE(start("stuck", stuck_size, "song.mp3"));
  p2p_request_record stuck = transfer_stand_in::last();
  deliver(stuck, song_bytes(stuck_size), 0, 2400);
  end(stuck, 2);  // failed: kept for a retry
  std::vector<std::unique_ptr<hanging_client>> waiting;
  for (int i = 0; i < 40; ++i)
    waiting.push_back(std::make_unique<hanging_client>(
        _port, "GET /stream?id=stuck HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" +
                   std::to_string(10000 + i) + "-\r\n\r\n"));
  ASSERT_TRUE(holds_within([&] { return readers_in_progress() >= 16; }, 10000ms));

  const uint32_t size = 10000;
  const std::string song = song_bytes(size);
  ASSERT_TRUE(start("whole", size));
  p2p_request_record transfer = transfer_stand_in::last();
  deliver(transfer, song, 0, size);
  end(transfer, 0);
  background_fetch player(_port, "/stream?id=whole");
  const bool in_time = player.done_within(1000ms);
  // Let the waiting ones go, so that a starved player finishes and the
  // test reports it.
  p2p_stop_stream(_ctx.get(), reinterpret_cast<const unsigned char*>("stuck"), 5);
  const http_reply& reply = player.reply();
  EXPECT_TRUE(in_time) << "the waiting readers held every worker of the server";
  EXPECT_EQ(reply.code, 200);
  EXPECT_TRUE(reply.body == song);
}

// FFmpeg reads the stream's URL like any other source while its blocks
// arrive, and decodes what it decodes from the file itself.
TEST_F(stream_test, ffmpeg_decodes_a_stream_while_it_arrives) {
  for (const char* name : {"tone.flac", "tone.mp3"}) {
    SCOPED_TRACE(name);
    std::string song = p2p_test::file_bytes(std::string(AUDIOPLAYER_TEST_DATA) + "/" + name);
    ASSERT_FALSE(song.empty());
    std::string id = std::string("media-") + name;
    ASSERT_TRUE(start(id, static_cast<uint32_t>(song.size()), name));
    p2p_request_record transfer = transfer_stand_in::last();
    deliver(transfer, song, 0, 1200);
    core2::testing::reference_result streamed;
    std::thread player([&] {
      streamed = core2::testing::reference_decode("http://127.0.0.1:" + std::to_string(_port) +
                                                  "/stream?id=" + id);
    });
    for (size_t at = 1200; at < song.size(); at += 1200)
      deliver(transfer, song, at, std::min(song.size(), at + 1200));
    end(transfer, 0);
    player.join();
    core2::testing::reference_result local =
        core2::testing::reference_decode(std::string(AUDIOPLAYER_TEST_DATA) + "/" + name);
    EXPECT_TRUE(streamed.opened);
    EXPECT_GT(local.frames, 0);
    EXPECT_EQ(streamed.frames, local.frames);
    EXPECT_EQ(streamed.checksum, local.checksum);
    p2p_stop_stream(_ctx.get(), reinterpret_cast<const unsigned char*>(id.data()),
                    static_cast<unsigned char>(id.size()));
    std::remove(path(name).c_str());
  }
}

// The song file decoded by FFmpeg to interleaved 16-bit samples (floats
// scaled by 32768, rounded to nearest and clipped), without its all-silent
// frames; `channels` is set from the stream.
std::vector<int16_t> decoded_pcm16(const std::string& file, int* channels) {
  std::vector<int16_t> out;
  auto sample = [&](const AVFrame& frame, int i, int c) -> int16_t {
    const AVSampleFormat format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = core2::ffmpeg().av_sample_fmt_is_planar(format);
    const uint8_t* plane = frame.extended_data[planar ? c : 0];
    const int at = planar ? i : i * *channels + c;
    switch (core2::ffmpeg().av_get_packed_sample_fmt(format)) {
      case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(plane)[at];
      case AV_SAMPLE_FMT_FLT: {
        float v = std::nearbyint(reinterpret_cast<const float*>(plane)[at] * 32768.0f);
        return static_cast<int16_t>(std::min(32767.0f, std::max(-32768.0f, v)));
      }
      default:
        ADD_FAILURE() << "sample format " << format;
        return 0;
    }
  };
  core2::testing::reference_decode(file, [&](const AVFrame& frame) {
    *channels = frame.ch_layout.nb_channels;
    for (int i = 0; i < frame.nb_samples; ++i)
      for (int c = 0; c < *channels; ++c) out.push_back(sample(frame, i, c));
  });
  return core2::testing::without_silent_frames(out, *channels);
}

// The player's renderer plays a stream's URL through the test's ALSA file
// device while the blocks arrive: one block at a time until the renderer
// has opened the song and started it, then the rest. The song ends once,
// and the device gets what FFmpeg decodes from the file itself.
class stream_play_test : public stream_test, public ::testing::WithParamInterface<const char*> {};

TEST_P(stream_play_test, the_renderer_plays_a_stream_while_it_arrives) {
  core2::testing::alsa_test_device device;
  device.use_file();
  const std::string name = GetParam();
  const std::string file = std::string(AUDIOPLAYER_TEST_DATA) + "/" + name;
  const std::string song = p2p_test::file_bytes(file);
  ASSERT_FALSE(song.empty());
  const std::string id = "play-" + name;
  ASSERT_TRUE(start(id, static_cast<uint32_t>(song.size()), name));
  const p2p_request_record transfer = transfer_stand_in::last();

  std::atomic<int> ends{0};
  auto renderer = std::make_unique<core2::ffmpeg_renderer>([&] { ends.fetch_add(1); });
  std::atomic<bool> started{false};
  size_t delivered_at_start = 0;
  std::thread feeder([&] {
    size_t at = 0;
    while (at < song.size() && !started) {
      const size_t next = std::min(song.size(), at + 1200);
      deliver(transfer, song, at, next);
      at = next;
      holds_within([&] { return started.load(); }, 250ms);
    }
    delivered_at_start = at;
    deliver(transfer, song, at, song.size());
    end(transfer, 0);
  });
  const bool opened =
      renderer->open("http://127.0.0.1:" + std::to_string(_port) + "/stream?id=" + id, false);
  if (opened) {
    renderer->set_volume(1.0);
    renderer->play();
  }
  started = true;
  feeder.join();
  ASSERT_TRUE(opened);
  EXPECT_LT(delivered_at_start, song.size());
  core2::testing::wait_until([&] { return ends.load() >= 1; }, 20, "the end of the stream");
  EXPECT_GE(renderer->position(), 2900);
  renderer.reset();  // closes the device: the capture is complete
  EXPECT_EQ(ends.load(), 1);
  p2p_stop_stream(_ctx.get(), reinterpret_cast<const unsigned char*>(id.data()),
                  static_cast<unsigned char>(id.size()));
  std::remove(path(name).c_str());

  int channels = 0;
  const std::vector<int16_t> expected = decoded_pcm16(file, &channels);
  ASSERT_GT(expected.size(), 20000u);
  const std::vector<int16_t> played =
      core2::testing::without_silent_frames(device.captured(), channels);
  EXPECT_EQ(played.size(), expected.size());
  EXPECT_TRUE(played == expected);
}

INSTANTIATE_TEST_SUITE_P(fixtures, stream_play_test, ::testing::Values("tone.flac", "tone.mp3"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(5);
                         });

TEST(stream_ranges, merge_absorbs_prepends_and_inserts) {
  struct step {
    uint32_t offset, length;
    std::vector<std::pair<uint32_t, uint32_t>> after;
  };
  const std::vector<step> steps = {
      {1200, 1200, {{1200, 1200}}},
      {4800, 1200, {{1200, 1200}, {4800, 1200}}},
      {0, 1200, {{0, 2400}, {4800, 1200}}},                   // prepended
      {8400, 1200, {{0, 2400}, {4800, 1200}, {8400, 1200}}},  // appended
      {2400, 1200, {{0, 3600}, {4800, 1200}, {8400, 1200}}},  // grown
      {3600, 1200, {{0, 6000}, {8400, 1200}}},                // grown, absorbs the next
      {6000, 1200, {{0, 7200}, {8400, 1200}}},
      {7500, 100, {{0, 7200}, {7500, 100}, {8400, 1200}}},  // inserted between
      {0, 1200, {{0, 7200}, {7500, 100}, {8400, 1200}}},    // a block received twice
  };
  p2p_ranges ranges{};
  for (const step& s : steps) {
    SCOPED_TRACE(s.offset);
    ASSERT_EQ(p2p_ranges_add(&ranges, s.offset, s.length), 0);
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (size_t i = 0; i < ranges.count; ++i)
      got.emplace_back(ranges.items[i].offset, ranges.items[i].length);
    EXPECT_EQ(got, s.after);
  }
  p2p_ranges_release(&ranges);
}

TEST(stream_mime, endings_by_table_without_case) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/song.mp3", "audio/mpeg"},
      {"/a/SONG.MP3", "audio/mpeg"},
      {"x.M4a", "audio/mp4"},
      {"x.wav", "audio/x-wav"},
      {"x.ra", "audio/x-pn-realaudio"},
      {"x.oga", "audio/ogg"},
      {".mp3", "application/octet-stream"},
      {"x.flac", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_STREQ(p2p_mime_type(c.first), c.second) << c.first;
}

}  // namespace
