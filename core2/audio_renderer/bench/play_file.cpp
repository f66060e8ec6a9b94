// play_file <file> [--seek MS] [--preset N]: plays a song through the
// player's renderer on the default output device, printing the position
// every second and the end. With --preset the equaliser plays that preset.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio_renderer/ffmpeg_renderer.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: play_file <file> [--seek MS] [--preset N]\n");
  return 2;
}

// Accepts text only when strtoll consumes all of it and the value lies in min to max, both
// included; otherwise *out keeps its old value. A number too big for long long is clamped to the
// largest one, which the limits used here reject.
bool parse_number(const char* text, long long min, long long max, long long* out) {
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || value < min || value > max) return false;
  *out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string path = argv[1];
  // Negative means not given: the parser accepts nothing below 0, so --seek 0 still counts as a
  // request.
  long long seek = -1;
  long long preset = -1;
  for (int i = 2; i < argc; ++i) {
    // An option in last place has no value to read and ends in the usage message.
    if (std::strcmp(argv[i], "--seek") == 0 && i + 1 < argc) {
      if (!parse_number(argv[++i], 0, 1LL << 40, &seek)) return usage();
    } else if (std::strcmp(argv[i], "--preset") == 0 && i + 1 < argc) {
      if (!parse_number(argv[++i], 0, 1000, &preset)) return usage();
    } else {
      return usage();
    }
  }

  // Declared before the renderer so that it outlives it: the callback sets this flag from the
  // audio thread.
  std::atomic<bool> ended{false};
  core2::ffmpeg_renderer renderer([&ended] { ended.store(true); });
  if (preset >= 0) {
    std::vector<std::string> names;
    renderer.preset_names(names);
    if (static_cast<std::size_t>(preset) >= names.size()) {
      std::fprintf(stderr, "play_file: there are %zu presets (0 to %zu)\n", names.size(),
                   names.size() - 1);
      return 2;
    }
    renderer.select_preset(static_cast<std::size_t>(preset));
    renderer.set_equalizer_enabled(true);
    std::printf("preset %lld: %s\n", preset, names[preset].c_str());
  }
  if (!renderer.open(path, false)) {
    std::fprintf(stderr, "play_file: cannot play %s\n", path.c_str());
    return 1;
  }
  const long long duration = renderer.graph()->duration();
  std::printf("playing %s (%lld ms)\n", path.c_str(), duration);
  if (seek >= 0) renderer.seek(seek);
  renderer.set_volume(1.0);
  renderer.play();
  auto next = std::chrono::steady_clock::now();
  while (!ended.load()) {
    // Counted from the previous deadline, so time spent printing does not add up to drift.
    next += std::chrono::seconds(1);
    // Short sleeps let the loop notice the end within about 20 ms instead of a full second.
    while (!ended.load() && std::chrono::steady_clock::now() < next) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const long long ms = renderer.position();
    // For example, 83456 ms prints as 1:23.456.
    std::printf("%lld:%02lld.%03lld\n", ms / 60000, ms / 1000 % 60, ms % 1000);
    std::fflush(stdout);
  }
  renderer.pause();
  std::printf("end\n");
  return 0;
}
