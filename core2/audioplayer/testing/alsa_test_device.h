// core2::testing::alsa_test_device: the ALSA configuration a test plays
// through, so that audio tests run headless. It writes the configuration
// into a folder of the build tree named after the running test and points
// ALSA_CONFIG_PATH at it (and keeps JACK from starting a server); create it
// before the first output is opened in the process.
//
// Devices: use_file() captures everything played into out.raw as fast as
// the chain decodes (untimed); use_paced(bytes per second) captures through
// the alsa_pacer helper, which drains the device in real time;
// use_dying(bytes) takes that many bytes (at once, or in real time) and
// then fails every write, as a device does that is unplugged in the middle
// of a song; use_none()
// leaves the process without an output device. use_microphone(fixture)
// adds the fake microphone (fake_microphone.c) as the default capture
// device, hearing the fixture (raw S16_LE mono) in real time from the start
// of each recording and silence after its end; the output stays the one
// chosen (the null device when none was). For tests only.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_ALSA_TEST_DEVICE_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_ALSA_TEST_DEVICE_H_

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

namespace core2 {
namespace testing {

class alsa_test_device {
 public:
  alsa_test_device() {
    std::string name = "process";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
      name = std::string(info->test_suite_name()) + "." + info->name();
      for (char& c : name) {
        if (c == '/') c = '_';
      }
    }
    // The process id keeps runs of the same case side by side (a loop that
    // repeats one case in parallel) from writing into each other's files.
    _folder = boost::filesystem::path(HV_ALSA_TEST_DIR) / (name + "." + std::to_string(getpid()));
    boost::filesystem::remove_all(_folder);
    boost::filesystem::create_directories(_folder);
    setenv("JACK_NO_START_SERVER", "1", 1);
  }
  // The folder stays for a look after a failure; otherwise it goes.
  ~alsa_test_device() {
    if (!::testing::Test::HasFailure()) {
      boost::system::error_code ignored;
      boost::filesystem::remove_all(_folder, ignored);
    }
  }
  alsa_test_device(const alsa_test_device&) = delete;
  alsa_test_device& operator=(const alsa_test_device&) = delete;

  void use_file() {
    use_output("type file; slave.pcm { type null }; file \"" + capture_path() +
               "\"; format \"raw\"");
  }
  void use_paced(int bytes_per_second) {
    use_output("type file; slave.pcm { type null }; file \"|" + std::string(HV_ALSA_PACER) + " " +
               std::to_string(bytes_per_second) + " " + capture_path() + "\"; format \"raw\"");
  }
  // The file device writes into a pipe whose reader goes after `bytes`,
  // taken at once or, with `bytes_per_second`, through the pacer in real
  // time: the writes after that fail (EPIPE) and PortAudio's stream dies.
  // The signal such a write may raise is ignored, as the program ignores it
  // from its start, so that the failure is the write's answer.
  void use_dying(long bytes, int bytes_per_second = 0) {
    ::signal(SIGPIPE, SIG_IGN);
    const std::string pacer = bytes_per_second > 0
                                  ? std::string(HV_ALSA_PACER) + " " +
                                        std::to_string(bytes_per_second) + " /dev/stdout | "
                                  : std::string();
    use_output("type file; slave.pcm { type null }; file \"|" + pacer + "head -c " +
               std::to_string(bytes) + " >/dev/null\"; format \"raw\"");
  }
  // PortAudio 19.6 aborts on a configuration without any PCM, so "no
  // device" is a default that names a sound card that does not exist.
  void use_none() { use_output("type hw; card 99"); }
  // Capture from ALSA's null device, which delivers silence as fast as it
  // is read: far faster than real time.
  void use_null_microphone() {
    _microphone.clear();
    use_output("type null");
  }
  void use_microphone(const std::string& fixture) {
    _microphone = fixture;
    write_config();
  }

  std::string folder() const { return _folder.string(); }
  std::string capture_path() const { return (_folder / "out.raw").string(); }

  // The captured samples, interleaved 16-bit.
  std::vector<std::int16_t> captured() const {
    std::ifstream in(capture_path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::copy(bytes.data(), bytes.data() + samples.size() * 2,
              reinterpret_cast<char*>(samples.data()));
    return samples;
  }

 private:
  void use_output(const std::string& pcm) {
    _output = pcm;
    write_config();
  }
  void write_config() {
    std::string text;
    if (_microphone.empty()) {
      text = "pcm.!default { " + _output + " }\n";
    } else {
      text = "pcm_type.hv_fake_microphone { lib \"" + std::string(HV_FAKE_MICROPHONE) +
             "\" }\npcm.!default { type asym; playback.pcm { " + _output +
             " }; capture.pcm { type hv_fake_microphone; file \"" + _microphone + "\" } }\n";
    }
    // ALSA reads its configuration again at an open only when the file's
    // inode or time in whole seconds changed, and PortAudio stays
    // initialised across songs: a new file each time, so that a change of
    // device within the same second is seen at the next open.
    const std::string path = (_folder / "asound.conf").string();
    const std::string next = path + ".next";
    std::ofstream(next) << text;
    boost::filesystem::rename(next, path);
    setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
  }

  boost::filesystem::path _folder;
  std::string _output = "type null";
  std::string _microphone;
};

// The samples from the first frame that is not silent; a whole frame of
// zeros counts as silence. `channels` samples make a frame.
inline std::vector<std::int16_t> without_leading_silence(const std::vector<std::int16_t>& s,
                                                         int channels) {
  std::size_t i = 0;
  while (i + channels <= s.size()) {
    bool silent = true;
    for (int c = 0; c < channels; ++c) silent = silent && s[i + c] == 0;
    if (!silent) break;
    i += channels;
  }
  return std::vector<std::int16_t>(s.begin() + i, s.end());
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_ALSA_TEST_DEVICE_H_
