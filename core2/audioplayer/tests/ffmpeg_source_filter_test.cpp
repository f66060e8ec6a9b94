#include "audioplayer/ffmpeg_source_filter.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audioplayer/bounded_media_open.h"
#include "audioplayer/testing/fake_frames.h"
#include "audioplayer/testing/tone_steps.h"
#include "audioplayer/testing/unfinished_download.h"
#include "audioplayer/tests/reference_decode.h"
#include "audioplayer/tests/test_audio.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

using testing::fixture;

// Reads the source to its end in requests of `chunk` bytes; answers the
// bytes delivered.
std::int64_t drain(FFMPEGSourceFilter& source, std::size_t chunk = 11025) {
  std::vector<std::uint8_t> buffer(chunk);
  std::int64_t total = 0;
  while (std::size_t n = source.output_pin(0)->read(buffer.data(), chunk)) total += n;
  return total;
}

std::int64_t frames_of(const FFMPEGSourceFilter& source, std::int64_t bytes) {
  return bytes / (2 * source.output_pin(0)->format().channels);
}

struct decode_case {
  const char* file;
  double seconds;
};

class FFMPEGSourceFilterDecode : public ::testing::TestWithParam<decode_case> {};

// Every kind of file decodes to its full length, the length of a drained
// decode by FFmpeg itself, as 16-bit PCM of at most two channels.
TEST_P(FFMPEGSourceFilterDecode, WholeSongAsFFmpegDecodesIt) {
  const decode_case& c = GetParam();
  const std::string path = fixture(c.file);
  const testing::reference_result reference = testing::reference_decode(path);
  ASSERT_TRUE(reference.opened) << c.file;

  FFMPEGSourceFilter source;
  ASSERT_TRUE(source.open(std::string(kFileutfScheme) + path)) << c.file;
  ASSERT_EQ(1u, source.output_pin_count());
  const pin_format& format = source.output_pin(0)->format();
  EXPECT_EQ(pin_format::kPcm, format.kind);
  EXPECT_EQ(16, format.bits);
  EXPECT_EQ(reference.rate, format.rate);
  EXPECT_EQ(reference.channels, format.channels);
  EXPECT_LE(format.channels, 2);
  EXPECT_NEAR(c.seconds * 1000, static_cast<double>(source.duration()), 100) << c.file;

  const std::int64_t frames = frames_of(source, drain(source));
  EXPECT_EQ(reference.frames, frames) << c.file;
  EXPECT_NEAR(c.seconds, static_cast<double>(frames) / format.rate, 0.1) << c.file;
  EXPECT_EQ(0.0, source.error_ratio()) << c.file;
  // The end stays the end.
  std::uint8_t byte[4];
  EXPECT_EQ(0u, source.process(byte, sizeof byte));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FFMPEGSourceFilterDecode,
    ::testing::Values(decode_case{"tone.wav", 1.0}, decode_case{"tone.mp3", 3.0},
                      decode_case{"tone.m4a", 3.0}, decode_case{"tone.flac", 3.0},
                      decode_case{"tone.ogg", 3.0}, decode_case{"tone.opus", 3.0},
                      decode_case{"tone.wma", 3.0}, decode_case{"tone51.ac3", 3.0},
                      decode_case{"video.mp4", 3.0}, decode_case{"grüße ♫.mp3", 2.0}),
    [](const auto& info) { return testing::case_name(info.param.file); });

TEST(FFMPEGSourceFilterTest, SamplesAreThoseOfTheFile) {
  core2::testing::temp_dir dir;
  const std::string path = dir.file("stereo.wav");
  testing::write_wav(path, 22050, 2, 5000);
  const std::vector<std::int16_t> expected = testing::tone_samples(22050, 2, 5000);
  FFMPEGSourceFilter source;
  ASSERT_TRUE(source.open(path));  // a plain path works as well
  std::vector<std::int16_t> samples(expected.size() + 10);
  auto* bytes = reinterpret_cast<std::uint8_t*>(samples.data());
  std::size_t total = 0;
  // Requests that end inside a sample.
  while (std::size_t n = source.process(bytes + total,
                                        std::min<std::size_t>(777, samples.size() * 2 - total))) {
    total += n;
  }
  ASSERT_EQ(expected.size() * 2, total);
  samples.resize(expected.size());
  EXPECT_EQ(expected, samples);
}

TEST(FFMPEGSourceFilterTest, FloatSamplesBecome16BitWithSaturation) {
  core2::testing::temp_dir dir;
  const std::string path = dir.file("float.wav");
  // Packed stereo float: exact 16-bit values, and values beyond full scale.
  std::vector<float> samples;
  std::vector<std::int16_t> expected;
  for (int i = 0; i < 1004; ++i) {  // with the six below, not a multiple of the vector width
    const std::int16_t v = static_cast<std::int16_t>(i * 61 - 30000);
    samples.push_back(v / 32768.0f);
    expected.push_back(v);
  }
  for (float f : {1.5f, -1.5f, 1.0f, -1.0f, 0.99999f, 40.0f}) samples.push_back(f);
  for (std::int16_t v : {32767, -32768, 32767, -32768, 32767, 32767}) expected.push_back(v);
  testing::write_float_wav(path, 8000, 2, samples);

  FFMPEGSourceFilter source;
  ASSERT_TRUE(source.open(path));
  std::vector<std::int16_t> decoded(expected.size() + 4);
  const std::size_t n = source.process(decoded.data(), decoded.size() * 2);
  ASSERT_EQ(expected.size() * 2, n);
  decoded.resize(expected.size());
  EXPECT_EQ(expected, decoded);
}

TEST(FFMPEGSourceFilterTest, PlanarFloatStereoKeepsItsChannels) {
  // The MP3 decoder gives planar float; the fixture has 440 Hz on the left
  // and 660 Hz on the right, each at an eighth of full scale.
  FFMPEGSourceFilter source;
  ASSERT_TRUE(source.open(fixture("tone.mp3")));
  std::vector<std::int16_t> samples(2 * 44100);
  ASSERT_EQ(samples.size() * 2, source.process(samples.data(), samples.size() * 2));
  int peak[2] = {0, 0};
  int crossings[2] = {0, 0};
  for (std::size_t i = 2; i < samples.size(); ++i) {
    const int c = static_cast<int>(i % 2);
    peak[c] = std::max(peak[c], std::abs(static_cast<int>(samples[i])));
    if ((samples[i - 2] < 0) != (samples[i] < 0)) ++crossings[c];
  }
  for (int c = 0; c < 2; ++c) {
    EXPECT_GT(peak[c], 3500) << c;
    EXPECT_LT(peak[c], 4700) << c;
  }
  // One second: about 2 x 440 and 2 x 660 zero crossings.
  EXPECT_NEAR(880, crossings[0], 20);
  EXPECT_NEAR(1320, crossings[1], 20);
}

TEST(FFMPEGSourceFilterTest, OpenFailures) {
  core2::testing::temp_dir dir;
  testing::write_text(dir.file("subtitles.srt"), "1\n00:00:01,000 --> 00:00:02,000\nHello\n");
  testing::write_text(dir.file("text.mp3"), "not audio at all, only some text\n");
  for (const std::string& url :
       {std::string(kFileutfScheme) + dir.file("missing ♫.mp3"),
        std::string(kFileutfScheme) + dir.file("subtitles.srt"), dir.file("text.mp3"),
        dir.path().string(), std::string(kFileutfScheme)}) {
    FFMPEGSourceFilter source;
    EXPECT_FALSE(source.open(url)) << url;
    EXPECT_EQ(0u, source.output_pin_count()) << url;
    EXPECT_EQ(-1, source.duration());
    std::uint8_t byte[4];
    EXPECT_EQ(0u, source.process(byte, sizeof byte));
    EXPECT_FALSE(source.seek(0));
  }
}

TEST(FFMPEGSourceFilterTest, ReopensAfterClose) {
  FFMPEGSourceFilter source;
  ASSERT_TRUE(source.open(fixture("tone.wav")));
  const std::int64_t first = drain(source);
  source.close();
  EXPECT_EQ(0u, source.output_pin_count());
  ASSERT_TRUE(source.open(fixture("grüße ♫.mp3")));
  EXPECT_EQ(16000, source.output_pin(0)->format().rate);
  ASSERT_TRUE(source.open(fixture("tone.wav")));  // open while open replaces the input
  EXPECT_EQ(1u, source.output_pin_count());
  EXPECT_EQ(first, drain(source));
}

struct seek_case {
  const char* file;
  std::int64_t target_ms;
  FFMPEGSourceFilter::seek_method method;
  double tolerance_ms;  // how far the audio after the seek may start from the target
};

class FFMPEGSourceFilterSeek : public ::testing::TestWithParam<seek_case> {};

// After a seek, what is left to decode is the song from the target on.
TEST_P(FFMPEGSourceFilterSeek, RestStartsAtTheTarget) {
  const seek_case& c = GetParam();
  FFMPEGSourceFilter source;
  ASSERT_TRUE(source.open(fixture(c.file)));
  const std::int64_t total = frames_of(source, drain(source));
  const int rate = source.output_pin(0)->format().rate;
  ASSERT_TRUE(source.seek(c.target_ms)) << c.file;
  EXPECT_EQ(c.method, source.last_seek_method()) << c.file;
  const std::int64_t rest = frames_of(source, drain(source));
  const double rest_ms = 1000.0 * static_cast<double>(rest) / rate;
  const double expected_ms = 1000.0 * static_cast<double>(total) / rate - c.target_ms;
  EXPECT_NEAR(expected_ms, rest_ms, c.tolerance_ms) << c.file;
  EXPECT_EQ(0.0, source.error_ratio()) << c.file;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FFMPEGSourceFilterSeek,
    ::testing::Values(seek_case{"tone.flac", 1500, FFMPEGSourceFilter::seek_method::timestamp, 5},
                      seek_case{"tone.mp3", 1000, FFMPEGSourceFilter::seek_method::timestamp, 5},
                      seek_case{"tone.m4a", 2000, FFMPEGSourceFilter::seek_method::timestamp, 5},
                      seek_case{"tone.ogg", 500, FFMPEGSourceFilter::seek_method::timestamp, 5},
                      seek_case{"tone.wav", 250, FFMPEGSourceFilter::seek_method::timestamp, 5},
                      seek_case{"tone51.ac3", 1000, FFMPEGSourceFilter::seek_method::timestamp, 5}),
    [](const auto& info) { return testing::case_name(info.param.file); });

// A 40-second Opus song made by the ffmpeg program, sought to `target_ms`:
// what the source delivers from there on is, sample for sample, what
// FFmpeg's own accurate seek ("ffmpeg -ss") decodes. Opus songs begin with
// a pre-skip of 312 frames, which must not shift a seek.
TEST(FFMPEGSourceFilterTest, OpusSeeksLandOnTheSampleOfFFmpegsAccurateSeek) {
  core2::testing::temp_dir dir;
  const std::string song = dir.file("noise.opus");
  const std::string make =
      "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
      "\"anoisesrc=d=40:c=pink:r=48000:a=0.5:s=7\" -ac 2 -c:a libopus "
      "-b:a 96k \"" +
      song + "\"";
  ASSERT_EQ(0, std::system(make.c_str()));
  struct seek {
    int target_ms;
    std::size_t read_first;  // bytes played before the seek
  };
  for (const seek& c : {seek{30000, 0}, seek{30000, 48000 * 4 * 2}, seek{12345, 48000 * 4}}) {
    SCOPED_TRACE(std::to_string(c.target_ms) + " ms after " + std::to_string(c.read_first) +
                 " bytes");
    const int target_ms = c.target_ms;
    const std::string reference = dir.file("reference.raw");
    const std::string decode = "ffmpeg -hide_banner -loglevel error -nostdin -y -ss " +
                               std::to_string(target_ms / 1000.0) + " -i \"" + song +
                               "\" -f s16le -ac 2 -ar 48000 \"" + reference + "\"";
    ASSERT_EQ(0, std::system(decode.c_str()));
    std::ifstream in(reference, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> expected(bytes.size() / 2);
    std::memcpy(expected.data(), bytes.data(), expected.size() * 2);

    FFMPEGSourceFilter source;
    ASSERT_TRUE(source.open(song));
    std::vector<std::int16_t> buffer(4096);
    for (std::size_t read = 0; read < c.read_first;) {
      const std::size_t n = source.output_pin(0)->read(buffer.data(), buffer.size() * 2);
      ASSERT_GT(n, 0u);
      read += n;
    }
    ASSERT_TRUE(source.seek(target_ms));
    std::vector<std::int16_t> got;
    while (std::size_t n = source.output_pin(0)->read(buffer.data(), buffer.size() * 2))
      got.insert(got.end(), buffer.begin(), buffer.begin() + n / 2);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(got.size(), expected.size())
        << "frames off: "
        << (static_cast<long long>(expected.size()) - static_cast<long long>(got.size())) / 2;
    std::size_t first_difference = 0;
    while (first_difference < got.size() && got[first_difference] == expected[first_difference])
      ++first_difference;
    EXPECT_EQ(first_difference, got.size());
  }
}

}  // namespace

// Reaches the byte seek, which the fixtures' formats never need in FFmpeg
// 5.1 (their timestamp seeks succeed).
class FFMPEGSourceFilterPeer {
 public:
  static bool seek_by_bytes(FFMPEGSourceFilter& source, std::int64_t ms) {
    mutex_guard lock(source._mutex);
    source.flush_locked();
    if (source.seek_by_bytes(ms) < 0) return false;
    ffmpeg().avcodec_flush_buffers(source._codec.get());
    source._draining = false;
    return true;
  }
  static std::int64_t bytes_read(FFMPEGSourceFilter& source) {
    mutex_guard lock(source._mutex);
    return source._file.bytes_read();
  }
};

namespace {

TEST(FFMPEGSourceFilterTest, ByteSeekOfRawAc3LandsNearTheTarget) {
  FFMPEGSourceFilter source;
  ASSERT_TRUE(source.open(fixture("tone51.ac3")));
  const std::int64_t total = frames_of(source, drain(source));
  ASSERT_TRUE(FFMPEGSourceFilterPeer::seek_by_bytes(source, 1000));
  const std::int64_t rest = frames_of(source, drain(source));
  // A constant bit rate puts the byte position within a frame or two.
  EXPECT_NEAR(static_cast<double>(total - 48000), static_cast<double>(rest), 2 * 1536);
}

// The file of a pre-allocated download (an announced ID3v2 tag, then
// zeros to 2 GiB) fails to open, after a bounded read, rather than holding
// the player while FFmpeg reads and keeps all of it.
TEST(FFMPEGSourceFilterTest, AnUnfinishedDownloadFailsToOpenAfterABoundedRead) {
  core2::testing::temp_dir dir;
  const std::string path = dir.file("x.mp3");
  ASSERT_TRUE(testing::write_unfinished_download(path, 10000000));
  FFMPEGSourceFilter source;
  EXPECT_FALSE(source.open(path));
  EXPECT_EQ(0u, source.output_pin_count());
  EXPECT_GT(FFMPEGSourceFilterPeer::bytes_read(source), 0);
  EXPECT_LE(FFMPEGSourceFilterPeer::bytes_read(source),
            kMaxOpenHeadBytes + kMaxStreamInfoBytes + (1 << 20));
  // The filter opens a song afterwards.
  ASSERT_TRUE(source.open(fixture("tone.mp3")));
  EXPECT_GT(drain(source), 0);
}

// A song followed by zeros to 2 GiB (a download that was written in
// place): it plays to the end of its audio, and the look for a next frame
// in the zeros ends after a bounded read.
TEST(FFMPEGSourceFilterTest, ASongFollowedByZerosPlaysItsAudioAfterABoundedRead) {
  core2::testing::temp_dir dir;
  const std::string path = dir.file("tail.mp3");
  std::ifstream in(fixture("tone.mp3"), std::ios::binary);
  const std::string song{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  testing::write_text(path, song);
  ASSERT_EQ(0, ::truncate(path.c_str(), static_cast<off_t>(testing::kUnfinishedDownloadBytes)));

  FFMPEGSourceFilter whole;
  ASSERT_TRUE(whole.open(fixture("tone.mp3")));
  const std::int64_t expected = frames_of(whole, drain(whole));

  FFMPEGSourceFilter source;
  ASSERT_TRUE(source.open(path));
  // The song's end padding is not cut at an end that is not the file's:
  // a frame at most more.
  const std::int64_t frames = frames_of(source, drain(source));
  EXPECT_GE(frames, expected);
  EXPECT_LE(frames, expected + 1152);
  EXPECT_LE(FFMPEGSourceFilterPeer::bytes_read(source),
            static_cast<std::int64_t>(song.size()) + kMaxPacketReadBytes + (1 << 20));
}

// Fake frames (an MPEG header every four bytes, each announcing a frame
// that does not decode), alone and after a real song: the stream serves
// the song's audio, then ends after a bounded read of input that decoded
// to nothing, and says so; a seek starts afresh. The source had read all
// of such a file in one process call, seconds per gigabyte, and ended as
// if at the song's end.
TEST(FFMPEGSourceFilterTest, FakeFramesEndTheStreamAsUndecodableAfterABoundedRead) {
  std::ifstream in(fixture("tone.mp3"), std::ios::binary);
  const std::string song{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  FFMPEGSourceFilter whole;
  ASSERT_TRUE(whole.open(fixture("tone.mp3")));
  const std::int64_t song_frames = frames_of(whole, drain(whole));
  EXPECT_FALSE(whole.undecodable());

  const struct {
    const char* name;
    std::string head;
    bool undecodable;
  } cases[] = {
      {"fake.mp3", std::string(), true},
      {"song then fake.mp3", song, true},
      {"song.mp3", song, false},
  };
  const std::int64_t fake_bytes = 4 * kMaxUndecodedBytes;
  core2::testing::temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    ASSERT_TRUE(testing::write_fake_frames(path, c.undecodable ? fake_bytes : 0, c.head));
    FFMPEGSourceFilter source;
    ASSERT_TRUE(source.open(path));
    const std::int64_t opened = FFMPEGSourceFilterPeer::bytes_read(source);
    const std::int64_t frames = frames_of(source, drain(source));
    EXPECT_EQ(c.undecodable, source.undecodable());
    // The song's audio, give or take the end padding of its last frame.
    EXPECT_NEAR(static_cast<double>(c.head.empty() ? 0 : song_frames), static_cast<double>(frames),
                1152);
    EXPECT_LE(FFMPEGSourceFilterPeer::bytes_read(source),
              opened + static_cast<std::int64_t>(c.head.size()) + kMaxUndecodedBytes + (1 << 20));
    ASSERT_TRUE(source.seek(0));
    EXPECT_FALSE(source.undecodable());
  }
}

// A stop (interrupt_reads) ends a process call before the next packet,
// whatever the packets hold, and the next start decodes on where it
// stopped: the read-ahead producer never holds up a skip, and a pause
// loses nothing.
TEST(FFMPEGSourceFilterTest, AStopEndsAProcessCallAndTheNextStartGoesOn) {
  core2::testing::temp_dir dir;
  const std::string path = dir.file("fake.mp3");
  ASSERT_TRUE(testing::write_fake_frames(path, 4 * kMaxUndecodedBytes));
  std::vector<std::uint8_t> buffer(1 << 20);
  {
    FFMPEGSourceFilter source;
    ASSERT_TRUE(source.open(path));
    const std::int64_t opened = FFMPEGSourceFilterPeer::bytes_read(source);
    source.interrupt_reads();
    EXPECT_EQ(0u, source.process(buffer.data(), buffer.size()));
    EXPECT_LE(FFMPEGSourceFilterPeer::bytes_read(source), opened + 65536);
    EXPECT_FALSE(source.undecodable());
    ASSERT_TRUE(source.start());
    EXPECT_EQ(0, drain(source));
    EXPECT_TRUE(source.undecodable());
  }

  FFMPEGSourceFilter whole;
  ASSERT_TRUE(whole.open(fixture("tone.mp3")));
  const std::int64_t expected = drain(whole);
  FFMPEGSourceFilter source;
  ASSERT_TRUE(source.open(fixture("tone.mp3")));
  ASSERT_EQ(4096u, source.process(buffer.data(), 4096));
  source.interrupt_reads();
  // What the first frame holds beyond the first read, and no more.
  const std::size_t served = source.process(buffer.data(), buffer.size());
  EXPECT_LT(served, 1152u * 4);
  ASSERT_TRUE(source.start());
  EXPECT_EQ(expected, static_cast<std::int64_t>(4096 + served) + drain(source));
  EXPECT_FALSE(source.undecodable());
}

// The step of the tone that the source serves after `skip_ms`. (A seek's
// first fifth of a second may not be the tone: an MP3 decoder's first
// frames after a seek lack their bit reservoir, and FFmpeg's own accurate
// seek gives them as silence or noise too.)
int next_tone_step(FFMPEGSourceFilter& source, int skip_ms = 300) {
  const pin_format& format = source.output_pin(0)->format();
  const std::size_t frames = static_cast<std::size_t>(format.rate) * (skip_ms + 100) / 1000;
  std::vector<std::int16_t> samples(frames * format.channels);
  std::size_t got = 0;
  while (got < samples.size() * 2) {
    const std::size_t n = source.output_pin(0)->read(
        reinterpret_cast<std::uint8_t*>(samples.data()) + got, samples.size() * 2 - got);
    if (n == 0) return -1;
    got += n;
  }
  return testing::tone_step_at(samples, format.rate, format.channels,
                               static_cast<std::size_t>(format.rate) * skip_ms / 1000);
}

class FFMPEGSourceFilterStoppedSeek : public ::testing::TestWithParam<testing::tone_step_format> {};

// A seek of a stopped source (a paused song) lands on its target in every
// format a user plays, forward and back, and so does the seek to 0 of a
// stop; a seek made while a stop is under way (reads refused) fails
// rather than answer success where it may have moved nowhere. Reads had
// been refused from a stop to the next start: MP3 and Opus forward seeks
// were lost and Ogg Vorbis landed 2 s off, each answering success.
TEST_P(FFMPEGSourceFilterStoppedSeek, LandsOnItsTargetOrFails) {
  const std::string song = testing::tone_step_song(GetParam());
  ASSERT_FALSE(song.empty());
  FFMPEGSourceFilter source;
  ASSERT_TRUE(source.open(song));
  ASSERT_EQ(testing::tone_step_of(100), next_tone_step(source, 0));
  for (const std::int64_t target : {150000, 1000, 0, 90500}) {
    SCOPED_TRACE(target);
    // A stop under way.
    source.interrupt_reads();
    EXPECT_FALSE(source.seek(target));
    // The stop is over: the graph stands, as while paused.
    source.resume_reads();
    ASSERT_TRUE(source.seek(target));
    EXPECT_EQ(testing::tone_step_of(target + 300), next_tone_step(source));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FFMPEGSourceFilterStoppedSeek,
                         ::testing::ValuesIn(testing::tone_step_formats()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FFMPEGSourceFilterTest, SeekAtOrPastTheEndFailsButFlushes) {
  FFMPEGSourceFilter source;
  ASSERT_TRUE(source.open(fixture("tone.wav")));
  std::vector<std::uint8_t> buffer(100);
  ASSERT_EQ(100u, source.process(buffer.data(), 100));  // leaves most of a frame buffered
  const std::int64_t duration = source.duration();
  ASSERT_EQ(1000, duration);
  EXPECT_FALSE(source.seek(duration));
  EXPECT_FALSE(source.seek(duration + 5000));
  EXPECT_FALSE(source.seek(-1));
  // The buffered rest of the frame is gone; decoding goes on from the next
  // packet.
  const std::int64_t rest = drain(source);
  EXPECT_LT(rest, 16000 - 100);
  EXPECT_EQ(0, rest % 2);
}

TEST(FFMPEGSourceFilterTest, DamagedMp3CountsErrorsAndGoesOn) {
  core2::testing::temp_dir dir;
  std::ifstream in(fixture("tone.mp3"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Overwrite a stretch in the middle with junk that looks like frame headers.
  for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 2000; i += 4) {
    bytes[i] = '\xff';
    bytes[i + 1] = '\xfb';
    bytes[i + 2] = static_cast<char>(i * 7);
    bytes[i + 3] = static_cast<char>(i * 13);
  }
  const std::string path = dir.file("damaged.mp3");
  testing::write_text(path, bytes);
  FFMPEGSourceFilter source;
  ASSERT_TRUE(source.open(path));
  const std::int64_t frames = frames_of(source, drain(source));
  EXPECT_GT(source.error_ratio(), 0.0);
  EXPECT_LT(source.error_ratio(), 0.5);
  // Most of the three seconds still play.
  EXPECT_GT(frames, 44100 * 2);
}

TEST(FFMPEGSourceFilterTest, FramesOfAnotherFormatInsideTheStreamAreSkipped) {
  // Two MP3 streams back to back: 44100 Hz stereo, then 16000 Hz mono.
  core2::testing::temp_dir dir;
  std::ifstream a(fixture("tone.mp3"), std::ios::binary);
  std::ifstream b(fixture("grüße ♫.mp3"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
  bytes.append(std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>());
  const std::string path = dir.file("chained.mp3");
  testing::write_text(path, bytes);

  FFMPEGSourceFilter source;
  ASSERT_TRUE(source.open(path));
  ASSERT_EQ(44100, source.output_pin(0)->format().rate);
  ASSERT_EQ(2, source.output_pin(0)->format().channels);
  const std::int64_t frames = frames_of(source, drain(source));
  // Only the first stream's three seconds reach the pin.
  EXPECT_NEAR(3.0, static_cast<double>(frames) / 44100, 0.1);
  EXPECT_GT(source.error_ratio(), 0.0);
}

TEST(FFMPEGSourceFilterTest, SeeksWhileAnotherThreadPulls) {
  // The read-ahead pulls on its own thread while the player seeks.
  FFMPEGSourceFilter source;
  ASSERT_TRUE(source.open(fixture("tone.flac")));
  std::atomic<bool> done{false};
  std::atomic<std::int64_t> pulled{0};
  std::thread puller([&] {
    std::vector<std::uint8_t> buffer(1001);
    while (!done.load()) pulled += source.process(buffer.data(), buffer.size());
  });
  for (int i = 0; i < 200; ++i) {
    EXPECT_TRUE(source.seek((i * 397) % 2900));
    if (i % 3 == 0) source.flush();
  }
  done = true;
  puller.join();
  EXPECT_GT(pulled.load(), 0);
  // Still whole: a last seek gives the rest of the song from there.
  ASSERT_TRUE(source.seek(2000));
  EXPECT_NEAR(1.0, static_cast<double>(frames_of(source, drain(source))) / 22050, 0.005);
  EXPECT_EQ(0.0, source.error_ratio());
}

TEST(FFMPEGSourceFilterTest, ErrorRatioBeforeAnyPacketIsNotANumber) {
  FFMPEGSourceFilter source;
  EXPECT_TRUE(std::isnan(source.error_ratio()));
  EXPECT_FALSE(source.error_ratio() > 0.05);
}

}  // namespace
}  // namespace core2
