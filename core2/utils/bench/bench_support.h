// Helpers shared by the benchmarks and developer tools: elapsed time, the
// process's resident and peak memory read from /proc/self (Linux only;
// -1 when /proc cannot tell), and a loop shared out over threads.
//
// Thread safety: the clocks may be read from any thread; one peak_memory
// phase at a time, from one thread.
#ifndef HARMOVANTA_CORE2_UTILS_BENCH_BENCH_SUPPORT_H_
#define HARMOVANTA_CORE2_UTILS_BENCH_BENCH_SUPPORT_H_

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace core2 {
namespace bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The value in kB of a "Name:   123 kB" line of /proc/self/status.
inline long status_kb(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(status, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

// Resident and peak resident size of the process, in kB.
inline long resident_kb() { return status_kb("VmRSS"); }
inline long peak_kb() { return status_kb("VmHWM"); }

// Peak memory of a phase: made at the phase's start (the peak restarts at
// the resident size then), read at its end.
class peak_memory {
 public:
  peak_memory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    _reset = static_cast<bool>(clear);
    _start_kb = resident_kb();
  }
  // Whether the peak could be restarted (Linux 4.0 and later); without it
  // the rise also counts what came before the phase.
  bool reset() const { return _reset; }
  // How far the peak rose, in MB.
  double rise_mb() const {
    const long peak = peak_kb();
    return peak < 0 || _start_kb < 0 ? -1.0 : (peak - _start_kb) / 1024.0;
  }

 private:
  bool _reset = false;
  long _start_kb = -1;
};

// Runs body(i) for every i in [0, n) on `threads` threads, each taking
// the next i when it is done with one; returns when all have run.
template <typename Body>
void parallel_for(int n, int threads, Body body) {
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (int i = next++; i < n; i = next++) body(i);
    });
  for (std::thread& worker : workers) worker.join();
}

}  // namespace bench
}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_BENCH_BENCH_SUPPORT_H_
