/*
 * Checks what probe_media_file reports about a file (format name, duration in seconds, tags on
 * request) and what it refuses or leaves alone. Fixtures and WAV files written on the spot cover
 * the successful probes; text, empty, missing and special files cover the refusals. Inputs that
 * might block go through probe_within_seconds, which probes on a second thread under a time limit.
 * For playlists, open_watch and listener observe from outside the probe whether it opened the file
 * or contacted the address that the list names.
 */
#include "audioplayer/probe_media_file.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "audioplayer/ffmpeg_library.h"
#include "audioplayer/tests/test_audio.h"
#include "audioplayer/tests/test_threads.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

using testing::fixture;

// Whether FFmpeg's format library is in the process.
bool ffmpeg_is_loaded() {
  // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking does not
  // load it. A handle obtained this way still adds a reference, which the dlclose gives back. The
  // major version comes from the headers, so the name matches the library this build uses.
  void* handle =
      ::dlopen("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) ::dlclose(handle);
  return handle != nullptr;
}

// Looks once every static object of the program is built and before the
// first case runs.
bool g_ffmpeg_loaded_at_start = true;
// Registering the environment during static initialisation makes GoogleTest run SetUp before the
// first case, whatever the case order; GoogleTest then owns and deletes the object. The flag
// starts as true, so the case that reads it fails if SetUp never ran.
class ffmpeg_at_start : public ::testing::Environment {
 public:
  void SetUp() override { g_ffmpeg_loaded_at_start = ffmpeg_is_loaded(); }
};
::testing::Environment* const g_ffmpeg_check =
    ::testing::AddGlobalTestEnvironment(new ffmpeg_at_start);

// A program that never probes or decodes a file (a rescan of an unchanged
// library) does not pay for loading FFmpeg and the hundred libraries it
// brings: the first probe loads it.
TEST(FfmpegLibrary, LoadedByTheFirstProbeNotAtStart) {
  // The value saved at start is used because an earlier case in the same process may already have
  // loaded the library.
  EXPECT_FALSE(g_ffmpeg_loaded_at_start);
  media_probe_result result;
  ASSERT_TRUE(probe_media_file(result, fixture("tone.wav"), false));
  EXPECT_TRUE(ffmpeg_is_loaded());
}

struct probe_case {
  const char* file;
  const char* format;  // expected format name (one of FFmpeg's names)
  double seconds;
};

class ProbeMediaFileTable : public ::testing::TestWithParam<probe_case> {};

TEST_P(ProbeMediaFileTable, FormatAndDuration) {
  const probe_case& c = GetParam();
  for (const std::string prefix : {"", "fileutf://"}) {
    media_probe_result result;
    ASSERT_TRUE(probe_media_file(result, prefix + fixture(c.file), false)) << c.file;
    // A substring is enough because FFmpeg may name a demuxer by a comma-separated list, as with
    // the MP4 family that includes m4a.
    EXPECT_NE(std::string::npos, result.format_name.find(c.format)) << result.format_name;
    EXPECT_NEAR(c.seconds, result.duration, 0.1) << c.file;
    EXPECT_TRUE(result.tags.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ProbeMediaFileTable,
    ::testing::Values(probe_case{"tone.wav", "wav", 1.0}, probe_case{"tone.mp3", "mp3", 3.0},
                      probe_case{"tone.flac", "flac", 3.0}, probe_case{"tone.m4a", "m4a", 3.0},
                      probe_case{"tone.ogg", "ogg", 3.0}, probe_case{"grüße ♫.mp3", "mp3", 2.0}),
    [](const auto& info) { return testing::case_name(info.param.file); });

TEST(ProbeMediaFileTest, WavWrittenHereGivesWavAndItsDuration) {
  core2::testing::temp_dir dir;
  const std::string path = dir.file("two and a half.wav");
  // 22050 * 5 / 2 is 55125 frames, which at 22050 Hz last 2.5 seconds.
  testing::write_wav(path, 22050, 2, 22050 * 5 / 2);
  media_probe_result result;
  ASSERT_TRUE(probe_media_file(result, path, false));
  EXPECT_EQ("wav", result.format_name);
  EXPECT_NEAR(2.5, result.duration, 0.001);
}

TEST(ProbeMediaFileTest, TagsOnlyWhenAskedFor) {
  core2::testing::temp_dir dir;
  const std::string path = dir.file("titled.wav");
  testing::write_wav(path, 8000, 1, 8000, "Ünïcode title");
  media_probe_result result;
  // An entry left from earlier use must be gone after the probe, so results are replaced and not
  // merged.
  result.tags["stale"] = "x";
  ASSERT_TRUE(probe_media_file(result, path, true));
  EXPECT_EQ(0u, result.tags.count("stale"));
  EXPECT_EQ("Ünïcode title", result.tags["title"]);

  media_probe_result untagged;
  ASSERT_TRUE(probe_media_file(untagged, path, false));
  EXPECT_TRUE(untagged.tags.empty());
}

// Probes on another thread; a probe stuck on a stalled connection ends the
// test process as failed instead of hanging it.
bool probe_within_seconds(const std::string& path, int seconds) {
  // The future of std::async waits for its thread when destroyed, so returning early on a time-out
  // would still hang here. The path is captured by copy, so the thread does not depend on the
  // caller's string.
  auto probe = std::async(std::launch::async, [path] {
    media_probe_result result;
    return probe_media_file(result, path, true);
  });
  return testing::within_seconds(probe, seconds, path.c_str());
}

TEST(ProbeMediaFileTest, FilesThatAreNotMediaAnswerFalse) {
  core2::testing::temp_dir dir;
  testing::write_text(dir.file("text.mp3"), "hello, this is just some text\nand another line\n");
  testing::write_text(dir.file("empty.mp3"), "");
  ASSERT_EQ(0, mkfifo(dir.file("fifo.mp3").c_str(), 0600));  // opening it would block
  for (const std::string& path :
       {dir.file("text.mp3"), dir.file("empty.mp3"), dir.file("missing.mp3"), dir.path().string(),
        std::string(""), std::string("fileutf://")}) {
    media_probe_result result;
    EXPECT_FALSE(probe_media_file(result, path, true)) << path;
    EXPECT_EQ("", result.format_name) << path;
  }
  // A FIFO without a writer blocks whoever opens it for reading, so this probe runs under the time
  // limit rather than in the loop above.
  EXPECT_FALSE(probe_within_seconds(dir.file("fifo.mp3"), 10));
}

// Counts the opens of one file while it lives.
class open_watch {
 public:
  explicit open_watch(const std::string& path) {
    _fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (_fd >= 0) inotify_add_watch(_fd, path.c_str(), IN_OPEN);
  }
  ~open_watch() {
    if (_fd >= 0) close(_fd);
  }
  bool valid() const { return _fd >= 0; }
  // Reading empties the queue, so a call counts the opens since the previous call or, the first
  // time, since the watch was added. The descriptor is non-blocking: an empty queue makes read
  // fail, and that ends the loop.
  int opens() {
    alignas(inotify_event) char buffer[4096];
    int count = 0;
    ssize_t n;
    while ((n = read(_fd, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        if (event->mask & IN_OPEN) ++count;
        // Records vary in length: each header is followed by len bytes of name, so the step must
        // include both.
        p += sizeof(inotify_event) + event->len;
      }
    }
    return count;
  }

 private:
  int _fd = -1;
};

// A listening socket on 127.0.0.1 that tells whether anyone connected.
class listener {
 public:
  listener() { _fd = testing::listen_on_loopback(&_port); }
  ~listener() { close(_fd); }
  int port() const { return _port; }
  // A listening socket becomes readable once a connection is waiting to be accepted. The zero
  // time-out makes this a look and not a wait, and since nothing accepts, the connection stays
  // queued for poll to find.
  bool was_contacted() {
    pollfd p{_fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

 private:
  int _fd;
  int _port = 0;
};

TEST(ProbeMediaFileTest, ListsThatNameOtherFilesOrUrlsOpenNothingElse) {
  core2::testing::temp_dir dir;
  const std::string victim = dir.file("victim.wav");
  testing::write_wav(victim, 8000, 1, 8000);
  listener server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/x.wav";

  struct list_file {
    const char* name;
    std::string text;
  };
  // The lists cover HLS and ffconcat, each with a local name and with a URL. Relative names
  // resolve to the victim because it lies in the same directory, and disguised.mp3 holds a list
  // under an audio file's name, so its extension gives no hint of the content.
  const list_file lists[] = {
      {"local.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1,\nvictim.wav\n#EXT-X-ENDLIST\n"},
      {"remote.m3u8",
       "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1,\n" + url + "\n#EXT-X-ENDLIST\n"},
      {"local.ffconcat", "ffconcat version 1.0\nfile victim.wav\n"},
      {"absolute.ffconcat", "ffconcat version 1.0\nfile '" + victim + "'\n"},
      {"remote.ffconcat", "ffconcat version 1.0\nfile '" + url + "'\n"},
      {"disguised.mp3", "ffconcat version 1.0\nfile victim.wav\n"},
  };
  for (const list_file& list : lists) {
    const std::string path = dir.file(list.name);
    testing::write_text(path, list.text);
    // Created after the victim was written and anew for each list, so neither that write nor an
    // earlier list adds to the count.
    open_watch watch(victim);
    ASSERT_TRUE(watch.valid());
    // The answer is dropped because only the side effects matter. The time limit is needed as the
    // listener never replies, so a probe that did connect would wait for data.
    probe_within_seconds(path, 10);  // may or may not find stream information
    EXPECT_EQ(0, watch.opens()) << list.name;
    EXPECT_FALSE(server.was_contacted()) << list.name;
  }
}

}  // namespace
}  // namespace core2
