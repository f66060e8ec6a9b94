// The source over the local peer stream: FFmpeg's HTTP protocol, whose
// blocking reads give up when the graph stops.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "audioplayer/ffmpeg_source_filter.h"
#include "audioplayer/media_graph.h"
#include "audioplayer/tests/test_audio.h"
#include "audioplayer/tests/test_threads.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

// Serves one HTTP request on 127.0.0.1 with the first `first` bytes of
// `body`, then stalls until release(), then sends the rest and closes.
class stalling_server {
 public:
  stalling_server(std::string body, std::size_t first) : _body(std::move(body)), _first(first) {
    _listen = testing::listen_on_loopback(&_port);
    _thread = std::thread([this] { serve(); });
  }
  ~stalling_server() {
    release();
    shutdown(_listen, SHUT_RDWR);
    _thread.join();
    close(_listen);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(_port) + "/stream?id=1"; }
  void release() {
    std::lock_guard<std::mutex> lock(_mutex);
    _released = true;
    _wake.notify_all();
  }

 private:
  void send_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t sent = send(fd, p, n, MSG_NOSIGNAL);
      if (sent <= 0) return;
      p += sent;
      n -= static_cast<std::size_t>(sent);
    }
  }
  void serve() {
    const int fd = accept(_listen, nullptr, nullptr);
    if (fd < 0) return;
    std::string request;
    char c;
    while (request.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) {
      request.push_back(c);
    }
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nConnection: close\r\n\r\n";
    send_all(fd, head.data(), head.size());
    send_all(fd, _body.data(), _first);
    {
      std::unique_lock<std::mutex> lock(_mutex);
      _wake.wait_for(lock, std::chrono::seconds(30), [this] { return _released; });
    }
    send_all(fd, _body.data() + _first, _body.size() - _first);
    close(fd);
  }

  std::string _body;
  std::size_t _first;
  int _listen;
  int _port = 0;
  std::mutex _mutex;
  std::condition_variable _wake;
  bool _released = false;
  std::thread _thread;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using testing::within_seconds;

TEST(NetworkSourceTest, StopInterruptsAStalledReadAndStartReadsOn) {
  core2::testing::temp_dir dir;
  const std::string path = dir.file("song.wav");
  testing::write_wav(path, 8000, 1, 8000 * 12);  // twelve seconds, 192000 bytes of samples
  const std::string body = read_file(path);
  // The header and nine seconds: opening reads ahead (five seconds of
  // analysis, 128 KiB of probing for compressed audio inside the WAV).
  const std::size_t first = 44 + 9 * 16000;
  stalling_server server(body, first);

  MediaGraph graph(nullptr);
  auto owned = std::make_unique<FFMPEGSourceFilter>();
  FFMPEGSourceFilter& source = *owned;
  graph.append_to_chain(owned.get());
  graph.add_filter(std::move(owned));
  ASSERT_TRUE(source.open(server.url()));
  EXPECT_EQ(8000, source.output_pin(0)->format().rate);

  constexpr std::size_t kReadBuffer = 4000;
  std::atomic<std::size_t> taken{0};
  auto reader = std::async(std::launch::async, [&] {
    std::uint8_t buffer[kReadBuffer];
    while (std::size_t n = source.process(buffer, sizeof buffer)) taken += n;
    return taken.load();
  });
  // The reader has taken the audio sent before the stall, but for what one
  // demuxer packet (4 KiB) and one read buffer hold back: nothing else can
  // come, so its next read waits on the network, where the stop finds it.
  const std::size_t sent_audio = first - 44;
  testing::wait_until([&] { return taken.load() >= sent_audio - 4096 - kReadBuffer; }, 10,
                      "the reader taking the audio sent");
  EXPECT_TRUE(graph.stop());
  const std::size_t before = within_seconds(reader, 5, "the stalled read");
  EXPECT_LE(before, 9 * 16000u);
  EXPECT_GE(before, 8 * 16000u);

  // Started again, the source reads the rest of the stream.
  EXPECT_TRUE(graph.start());
  server.release();
  auto rest = std::async(std::launch::async, [&] {
    std::uint8_t buffer[4000];
    std::size_t total = 0;
    while (std::size_t n = source.process(buffer, sizeof buffer)) total += n;
    return total;
  });
  const std::size_t after = within_seconds(rest, 5, "the resumed read");
  EXPECT_EQ(192000u, before + after);
}

// A peer that dies mid-stream must reach the user as a dead peer, which the
// stream session decides (no progress for its 60 s stall limit, then up to
// three look-ups), and not as an interrupted stream because the player's
// read gave up first. So a read of the local peer stream outwaits the
// session; other network sources keep the short time-out.
TEST(NetworkSourceTest, APeerStreamReadOutwaitsTheStreamSessionsVerdict) {
  constexpr std::int64_t kSecond = 1000000;
  constexpr std::int64_t kSessionVerdict = (60 + 3 * 60) * kSecond;
  const std::int64_t peer_stream =
      FFMPEGSourceFilter::network_read_timeout_us("http://127.0.0.1:1025/stream?id=s*si0123*h42");
  EXPECT_GT(peer_stream, kSessionVerdict);
  EXPECT_LE(peer_stream, 3600 * kSecond) << "a read that never ends";
  struct {
    const char* url;
    std::int64_t timeout;
  } const others[] = {
      {"http://192.168.1.4:8000/song.mp3", 15 * kSecond},
      {"https://127.0.0.1:443/song.mp3", 15 * kSecond},
      {"http://127.0.0.10:1025/stream?id=1", 15 * kSecond},
      {"/home/user/Music/song.mp3", 0},
      {"fileutf:///home/user/Music/song.mp3", 0},
  };
  for (const auto& c : others)
    EXPECT_EQ(c.timeout, FFMPEGSourceFilter::network_read_timeout_us(c.url)) << c.url;
}

}  // namespace
}  // namespace core2
