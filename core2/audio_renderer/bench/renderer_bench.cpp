// Renderer benchmarks, over the headless ALSA devices of the tests.
//
// 1. Whole chain: a 60-second 44.1 kHz stereo MP3 (made at start with the
//    ffmpeg program) played by ffmpeg_renderer on the untimed file device,
//    which through the device seam refuses 44.1 kHz and defaults to 48 kHz:
//    decode, fingerprinter, resampler 44.1k -> 48k, read-ahead, volume and
//    equaliser (a preset, bass boost on). Reported as a realtime factor
//    (goal: at least 100x) and against a baseline run in the same process:
//    decoding the same file alone through FFMPEGSourceFilter.
// 2. Callback time over a paced minute: the same song on the device the
//    pacer drains in real time; every device callback is timed through the
//    seam. Reports the worst and the 99.9th percentile (goal: under 1 ms)
//    and the allocations made on the callback thread (goal: none).
// 3. Open to the first non-silent sample handed to the paced device (goal:
//    under 150 ms), median and worst of 5 opens.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "audio_renderer/ffmpeg_renderer.h"
#include "audioplayer/ffmpeg_source_filter.h"
#include "audioplayer/portaudio_calls.h"
#include "utils/bench/bench_support.h"
#include "utils/testing/temp_dir.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Allocations counted on the callback thread only.
thread_local bool in_callback = false;
std::atomic<long> callback_allocations{0};

}  // namespace

// The replaced operator new allocates with malloc, so free is its match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (in_callback) callback_allocations.fetch_add(1);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

core2::testing::temp_dir folder;

// The device seam: refuses 44.1 kHz (defaulting to 48 kHz) and times every
// callback of the stream.
PaStreamCallback* real_callback = nullptr;
std::vector<double> callback_us(1 << 20);
std::vector<double> callback_cpu_us(1 << 20);  // the callback thread's CPU time

double thread_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}
std::atomic<std::size_t> callbacks{0};
std::atomic<bool> heard{false};
std::atomic<std::size_t> allocating_callback{0};  // the last one that allocated
clock_type::time_point first_sound;

int timed_callback(const void* in, void* out, unsigned long frames,
                   const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags, void* user) {
  in_callback = true;
  const long allocations = callback_allocations.load();
  const auto begin = clock_type::now();
  const double cpu_begin = thread_cpu_us();
  const int result = real_callback(in, out, frames, time, flags, user);
  const double cpu = thread_cpu_us() - cpu_begin;
  const auto end = clock_type::now();
  in_callback = false;
  const std::size_t i = callbacks.fetch_add(1);
  if (callback_allocations.load() != allocations) allocating_callback.store(i);
  if (i < callback_us.size()) {
    callback_us[i] = std::chrono::duration<double, std::micro>(end - begin).count();
    callback_cpu_us[i] = cpu;
  }
  if (!heard.load()) {
    const auto* samples = static_cast<const std::int16_t*>(out);
    for (unsigned long s = 0; s < frames * 2; ++s) {
      if (samples[s] != 0) {
        first_sound = end;
        heard.store(true);
        break;
      }
    }
  }
  return result;
}

const PaDeviceInfo* device_info(PaDeviceIndex device) {
  static PaDeviceInfo info;
  const PaDeviceInfo* real = Pa_GetDeviceInfo(device);
  if (real == nullptr) return nullptr;
  info = *real;
  info.defaultSampleRate = 48000;
  return &info;
}

PaError open_stream(PaStream** stream, const PaStreamParameters* in, const PaStreamParameters* out,
                    double rate, unsigned long frames, PaStreamFlags flags,
                    PaStreamCallback* callback, void* user) {
  if (rate == 44100) return paInvalidSampleRate;
  real_callback = callback;
  return Pa_OpenStream(stream, in, out, rate, frames, flags, timed_callback, user);
}

void use_device(const std::string& pcm) {
  const std::string path = folder.file("asound.conf");
  std::ofstream(path) << "pcm.!default { type file; slave.pcm { type null }; file \"" << pcm
                      << "\"; format \"raw\" }\n";
  setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
}

std::string make_song() {
  const std::string path = folder.file("song.mp3");
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
      "\"sine=frequency=440:sample_rate=44100:duration=60\" -f lavfi -i "
      "\"anoisesrc=color=pink:sample_rate=44100:duration=60:amplitude=0.2\" "
      "-filter_complex \"[0:a][1:a]amerge=inputs=2[a]\" -map \"[a]\" -c:a libmp3lame -b:a 192k \"" +
      path + "\"";
  return std::system(command.c_str()) == 0 ? path : "";
}

using core2::bench::seconds_since;

double decode_only(const std::string& path) {
  core2::FFMPEGSourceFilter source;
  if (!source.open(path)) return -1;
  std::vector<std::uint8_t> buffer(48000);
  const auto begin = clock_type::now();
  while (source.process(buffer.data(), buffer.size()) > 0) {
  }
  return seconds_since(begin);
}

// Plays the song to its end; the seconds from play to the end.
double play_through(core2::ffmpeg_renderer& renderer, std::atomic<bool>& ended,
                    const std::string& path) {
  ended.store(false);
  if (!renderer.open(path, true)) return -1;
  renderer.set_volume(1.0);
  const auto begin = clock_type::now();
  renderer.play();
  while (!ended.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double s = seconds_since(begin);
  renderer.pause();
  return s;
}

// A control run beside the paced minute: a thread of its own copies one
// callback's worth of samples (4,800 bytes) every 25 ms, timed like a
// callback. Its tail is what this machine adds to any code (vCPU
// descheduling shows up as thread CPU time in a virtual machine).
struct control_times {
  std::vector<double> wall_us, cpu_us;
};
void run_control(const std::atomic<bool>& done, control_times* out) {
  std::vector<std::uint8_t> from(48000, 1), to(4800);
  std::size_t offset = 0;
  while (!done.load()) {
    const auto begin = clock_type::now();
    const double cpu_begin = thread_cpu_us();
    std::memcpy(to.data(), from.data() + offset, to.size());
    offset = (offset + to.size()) % from.size();
    out->cpu_us.push_back(thread_cpu_us() - cpu_begin);
    out->wall_us.push_back(
        std::chrono::duration<double, std::micro>(clock_type::now() - begin).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main() {
  const std::string song = make_song();
  if (song.empty()) {
    std::fprintf(stderr, "renderer_bench: the ffmpeg program could not make the song\n");
    return 1;
  }
  core2::portaudio_calls calls = core2::real_portaudio_calls();
  calls.get_device_info = device_info;
  calls.open_stream = open_stream;
  core2::set_portaudio_calls(&calls);

  std::atomic<bool> ended{false};
  core2::ffmpeg_renderer renderer([&ended] { ended.store(true); });
  renderer.select_preset(3);
  renderer.set_equalizer_enabled(true);
  renderer.set_bass_boost(true);
  renderer.set_bass_level(6);

  // 1. The whole chain, untimed.
  use_device(folder.file("out.raw"));
  const double decode = decode_only(song);
  const double chain = play_through(renderer, ended, song);
  std::printf(
      "whole chain (MP3, resampled to 48 kHz, equaliser): %.2f s for 60 s of audio, "
      "realtime factor %.0fx (goal >= 100x)\n",
      chain, 60.0 / chain);
  std::printf("  baseline decode alone: %.2f s (%.0fx); chain / decode = %.2f\n", decode,
              60.0 / decode, chain / decode);

  // 2 and 3 on the paced device: 48 kHz stereo drained in real time.
  use_device("|" + std::string(HV_ALSA_PACER) + " 192000 " + folder.file("paced.raw"));
  std::vector<double> open_ms, open_only_ms;
  for (int i = 0; i < 5; ++i) {
    // A renderer of its own each time: closing the paced device waits for
    // the pacer to drain its pipe, which is no part of opening.
    std::atomic<bool> done{false};
    auto fresh = std::make_unique<core2::ffmpeg_renderer>([&done] { done.store(true); });
    heard.store(false);
    const auto begin = clock_type::now();
    if (!fresh->open(song, true)) return 1;
    open_only_ms.push_back(
        std::chrono::duration<double, std::milli>(clock_type::now() - begin).count());
    fresh->set_volume(1.0);
    fresh->play();
    while (!heard.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    open_ms.push_back(std::chrono::duration<double, std::milli>(first_sound - begin).count());
    fresh->pause();
  }
  std::printf(
      "open to first non-silent sample (paced): median %.1f ms, worst %.1f ms "
      "(goal < 150 ms)\n",
      percentile(open_ms, 0.5), percentile(open_ms, 1.0));
  std::printf("  of which the open itself (PortAudio, device, decoder): median %.1f ms\n",
              percentile(open_only_ms, 0.5));

  callbacks.store(0);
  callback_allocations.store(0);
  std::atomic<bool> control_done{false};
  control_times control;
  control.wall_us.reserve(8192);
  control.cpu_us.reserve(8192);
  std::thread control_thread(run_control, std::cref(control_done), &control);
  const double paced = play_through(renderer, ended, song);
  control_done.store(true);
  control_thread.join();
  const std::size_t n = std::min(callbacks.load(), callback_us.size());
  std::vector<double> times(callback_us.begin(), callback_us.begin() + n);
  std::vector<double> cpu_times(callback_cpu_us.begin(), callback_cpu_us.begin() + n);
  std::printf(
      "paced minute (%.1f s, %zu callbacks): worst %.0f us, p99.9 %.0f us, median "
      "%.0f us (goal p99.9 < 1000 us); allocations on the callback thread: %ld "
      "(goal 0)\n",
      paced, n, percentile(times, 1.0), percentile(times, 0.999), percentile(times, 0.5),
      callback_allocations.load());
  std::printf(
      "  CPU time of the callback thread: worst %.0f us, p99.9 %.0f us (the rest of the "
      "wall time is waiting or preemption)\n",
      percentile(cpu_times, 1.0), percentile(cpu_times, 0.999));
  std::printf(
      "  control (a 4,800-byte copy every 25 ms on a thread of its own, %zu runs): wall "
      "worst %.0f us, p99.9 %.0f us; CPU worst %.0f us, p99.9 %.0f us\n",
      control.wall_us.size(), percentile(control.wall_us, 1.0), percentile(control.wall_us, 0.999),
      percentile(control.cpu_us, 1.0), percentile(control.cpu_us, 0.999));
  if (callback_allocations.load() > 0) {
    std::printf("  the last allocating callback: %zu of %zu\n", allocating_callback.load(), n);
  }
  std::printf("  slowest callbacks at:");
  for (int k = 0; k < 3; ++k) {
    auto worst = std::max_element(times.begin(), times.end());
    std::printf(" #%zu (%.0f us)", static_cast<std::size_t>(worst - times.begin()), *worst);
    *worst = 0;
  }
  std::printf("\n");
  core2::set_portaudio_calls(nullptr);
  return 0;
}
