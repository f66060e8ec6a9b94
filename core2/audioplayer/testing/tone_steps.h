// core2::testing tone-step songs: songs whose tone steps up every two
// seconds (step k sounds at 200 + 40 k Hz), so that a test reads where a
// song plays from its sound, in every format a user plays. The songs are
// made by the ffmpeg program from a WAV written here and kept in the build
// tree (HV_TONE_STEP_DIR), so that a format is encoded once for every test
// that plays it.
//
//   const std::string song = testing::tone_step_song(testing::tone_step_formats()[0]);
//   const int step = testing::tone_step_at(samples, 44100, 2, frame);  // -1: no tone
//
// For tests only. Threads: any; processes that make the same song at once
// each write their own copy and rename it into place.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_TONE_STEPS_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_TONE_STEPS_H_

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "audioplayer/testing/pcm_wav.h"

namespace core2 {
namespace testing {

constexpr int kToneStepMs = 2000;
constexpr int kToneStepSongSeconds = 180;

// The frequency of step `k`.
inline double tone_step_frequency(int k) { return 200.0 + 40.0 * k; }

// The step that sounds at `ms` into a tone-step song.
inline int tone_step_of(std::int64_t ms) { return static_cast<int>(ms / kToneStepMs); }

struct tone_step_format {
  const char* name;       // a test name: letters and digits
  const char* extension;  // with its dot
  const char* encoder;    // the ffmpeg program's output options
  int rate;
};

// gtest prints a format by its name.
inline void PrintTo(const tone_step_format& format, std::ostream* out) { *out << format.name; }

// MP3 at a constant bit rate (an "Info" header) and at a variable one (a
// "Xing" header with its table of contents), FLAC, Ogg Vorbis, Opus, AAC
// in MP4 and WAV.
inline const std::vector<tone_step_format>& tone_step_formats() {
  static const std::vector<tone_step_format> formats{
      {"Mp3Cbr", ".mp3", "-c:a libmp3lame -b:a 128k", 44100},
      {"Mp3Vbr", ".mp3", "-c:a libmp3lame -q:a 4", 44100},
      {"Flac", ".flac", "-c:a flac", 44100},
      {"OggVorbis", ".ogg", "-c:a libvorbis -q:a 3", 44100},
      {"Opus", ".opus", "-c:a libopus -b:a 96k", 48000},
      {"M4a", ".m4a", "-c:a aac -b:a 128k", 44100},
      {"Wav", ".wav", "-c:a pcm_s16le", 44100},
  };
  return formats;
}

// Stereo 16-bit samples of `seconds` of tone steps at `rate`; the right
// channel is the left one a quarter turn later, so that no frame of the
// tone is silent.
inline std::vector<std::int16_t> tone_step_samples(int rate, int seconds) {
  const std::size_t frames = static_cast<std::size_t>(rate) * seconds;
  std::vector<std::int16_t> samples(frames * 2);
  double phase = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const int step = tone_step_of(static_cast<std::int64_t>(i * 1000 / rate));
    phase += 2 * M_PI * tone_step_frequency(step) / rate;
    if (phase > 2 * M_PI) phase -= 2 * M_PI;
    samples[2 * i] = static_cast<std::int16_t>(8000 * std::sin(phase));
    samples[2 * i + 1] = static_cast<std::int16_t>(8000 * std::cos(phase));
  }
  return samples;
}

// Writes the song of `format`, `seconds` long, at `path`, titled `title`
// when that is not empty; false when the ffmpeg program failed.
inline bool write_tone_step_song(const std::string& path, const tone_step_format& format,
                                 int seconds, const std::string& title = std::string()) {
  const std::string wav = path + ".source.wav";
  write_pcm_wav(wav, format.rate, 2, tone_step_samples(format.rate, seconds));
  const std::string tag = title.empty() ? std::string() : " -metadata title=\"" + title + "\"";
  const std::string command = std::string("ffmpeg -hide_banner -loglevel error -nostdin -y -i \"") +
                              wav + "\" " + format.encoder + tag + " \"" + path + "\"";
  const bool made = std::system(command.c_str()) == 0;
  std::remove(wav.c_str());
  return made;
}

// The 3-minute song of `format`, made once in the build tree; empty when
// it cannot be made.
inline std::string tone_step_song(const tone_step_format& format) {
  const boost::filesystem::path folder(HV_TONE_STEP_DIR);
  boost::system::error_code ignored;
  boost::filesystem::create_directories(folder, ignored);
  // The name carries what the song is made of: a changed recipe makes a
  // new file.
  const std::string name = std::string("steps1-") + format.name + "-" +
                           std::to_string(kToneStepSongSeconds) + format.extension;
  const boost::filesystem::path path = folder / name;
  if (boost::filesystem::exists(path)) return path.string();
  const boost::filesystem::path part = folder / (std::to_string(::getpid()) + ".part-" + name);
  if (!write_tone_step_song(part.string(), format, kToneStepSongSeconds)) return std::string();
  boost::filesystem::rename(part, path, ignored);
  return ignored ? std::string() : path.string();
}

// The step that sounds in the tenth of a second from `frame` on (channel
// 0 of `channels` interleaved at `rate`), read from how often the tone
// crosses zero; -1 when that stretch holds no step's tone (silence, or not
// enough samples).
inline int tone_step_at(const std::vector<std::int16_t>& samples, int rate, int channels,
                        std::size_t frame) {
  const std::size_t window = static_cast<std::size_t>(rate / 10);
  if ((frame + window) * channels > samples.size()) return -1;
  int crossings = 0;
  int loud = 0;
  for (std::size_t i = frame + 1; i < frame + window; ++i) {
    const std::int16_t a = samples[(i - 1) * channels];
    const std::int16_t b = samples[i * channels];
    if ((a < 0) != (b < 0)) ++crossings;
    if (std::abs(static_cast<int>(b)) > 2000) ++loud;
  }
  if (loud < static_cast<int>(window / 4)) return -1;
  const double frequency = crossings / 2.0 * 10.0;
  const double k = (frequency - tone_step_frequency(0)) / 40.0;
  const int step = static_cast<int>(std::lround(k));
  if (step < 0 || std::fabs(k - step) > 0.3) return -1;
  return step;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_TONE_STEPS_H_
