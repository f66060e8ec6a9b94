// The microphone recorder over the tests' fake microphone: what it writes,
// what it refuses, and that a refused start leaves nothing open.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "audioplayer/testing/alsa_test_device.h"
#include "identify/recorder_factory.h"
#include "identify/recorder_holder.h"
#include "utils/testing/temp_dir.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

using testing::alsa_test_device;

std::vector<std::int16_t> read_samples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::copy(bytes.data(), bytes.data() + samples.size() * 2,
            reinterpret_cast<char*>(samples.data()));
  return samples;
}

// The files this process holds open, by the paths they were opened under.
std::vector<std::string> open_files() {
  std::vector<std::string> paths;
  for (const auto& entry : boost::filesystem::directory_iterator("/proc/self/fd")) {
    boost::system::error_code error;
    const auto target = boost::filesystem::read_symlink(entry.path(), error);
    if (!error) paths.push_back(target.string());
  }
  return paths;
}

bool is_open(const std::string& path) {
  const auto files = open_files();
  return std::find(files.begin(), files.end(), path) != files.end();
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ten seconds of a fixture no two frames of which repeat within it.
    fixture_.resize(110250);
    std::uint32_t x = 12345;
    for (auto& s : fixture_) {
      x = x * 1664525u + 1013904223u;
      s = static_cast<std::int16_t>(x >> 16);
    }
    std::ofstream(dir_.file("fixture.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(fixture_.data()),
               static_cast<std::streamsize>(fixture_.size() * 2));
    register_portaudio_recorder();
  }

  alsa_test_device device_;
  testing::temp_dir dir_;
  std::vector<std::int16_t> fixture_;
};

TEST_F(RecorderTest, EightSecondsAreTheFixturesFirstEightSeconds) {
  device_.use_microphone(dir_.file("fixture.raw"));
  recorder_holder holder;
  holder.create_recorder(portaudio_recorder_id);
  EXPECT_EQ(11025, holder.sample_rate());
  EXPECT_EQ(1, holder.channels());

  const std::string path = dir_.file("take.raw");
  ASSERT_TRUE(holder.start(path));
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(holder.is_recording());
  // A second start is refused and the first recording goes on.
  EXPECT_FALSE(holder.start(dir_.file("other.raw")));
  EXPECT_FALSE(boost::filesystem::exists(dir_.file("other.raw")));
  ASSERT_TRUE(testing::wait_until(
      [&] { return std::chrono::steady_clock::now() - began >= std::chrono::seconds(8); },
      std::chrono::seconds(20)));
  holder.stop();
  EXPECT_FALSE(holder.is_recording());
  EXPECT_FALSE(is_open(path));
  holder.stop();  // harmless

  const std::vector<std::int16_t> taken = read_samples(path);
  // Within one period of the device (at most 4096 frames at this rate).
  EXPECT_NEAR(88200.0, static_cast<double>(taken.size()), 4096.0);
  RecordProperty("frames", static_cast<int>(taken.size()));
  ASSERT_LE(taken.size(), fixture_.size());
  EXPECT_TRUE(std::equal(taken.begin(), taken.end(), fixture_.begin()))
      << "the recording is not the fixture";
}

// ALSA's null device delivers silence as fast as it is read: it once
// filled 2 GB in the 8 s of a recording. The recording stops within its
// 8 s of frames and is marked failed long before the 8 s have passed.
TEST_F(RecorderTest, AnInputFasterThanRealTimeFailsFastWithinEightSecondsOfFrames) {
  device_.use_null_microphone();
  recorder_holder holder;
  holder.create_recorder(portaudio_recorder_id);
  const std::string path = dir_.file("take.raw");
  ASSERT_TRUE(holder.start(path));
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing::wait_until([&] { return holder.failed(); }, std::chrono::seconds(8)));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(4));
  holder.stop();
  EXPECT_LE(boost::filesystem::file_size(path), 88200u * 2);
  // A sound microphone afterwards records and does not fail.
  device_.use_microphone(dir_.file("fixture.raw"));
  holder.create_recorder(portaudio_recorder_id);
  ASSERT_TRUE(holder.start(path));
  ASSERT_TRUE(testing::wait_until([&] { return boost::filesystem::file_size(path) >= 4000; }));
  EXPECT_FALSE(holder.failed());
  holder.stop();
}

TEST_F(RecorderTest, AnUnwritablePathIsRefusedWithNothingOpen) {
  device_.use_microphone(dir_.file("fixture.raw"));
  recorder_holder holder;
  holder.create_recorder(portaudio_recorder_id);
  EXPECT_FALSE(holder.start(dir_.file("no-such-folder/take.raw")));
  EXPECT_FALSE(holder.is_recording());
  // The holder is free again: a good path records.
  const std::string path = dir_.file("take.raw");
  ASSERT_TRUE(holder.start(path));
  ASSERT_TRUE(testing::wait_until([&] {
    return boost::filesystem::exists(path) && boost::filesystem::file_size(path) >= 2000;
  }));
  holder.stop();
  holder.stop();
}

TEST_F(RecorderTest, AStartWithoutAMicrophoneClosesItsFileAgain) {
  device_.use_none();
  recorder_holder holder;
  holder.create_recorder(portaudio_recorder_id);
  const std::string path = dir_.file("take.raw");
  EXPECT_FALSE(holder.start(path));
  EXPECT_FALSE(holder.is_recording());
  EXPECT_FALSE(is_open(path));
}

TEST_F(RecorderTest, AnUnknownRecorderIdHoldsNoRecorder) {
  recorder_holder holder;
  holder.create_recorder(77);
  EXPECT_EQ(0, holder.sample_rate());
  EXPECT_EQ(0, holder.channels());
  EXPECT_FALSE(holder.start(dir_.file("take.raw")));
  holder.stop();
  EXPECT_FALSE(register_portaudio_recorder());  // registered once in SetUp
}

}  // namespace
}  // namespace core2
