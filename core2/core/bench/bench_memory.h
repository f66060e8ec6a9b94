// Peak memory of a phase of a benchmark, from /proc/self: reset the peak,
// run the phase, read how far the peak rose above the resident size at the
// reset. Linux only; -1 when /proc cannot tell.
//
// Thread safety: one phase at a time, from one thread.
#ifndef HARMOVANTA_CORE2_CORE_BENCH_BENCH_MEMORY_H_
#define HARMOVANTA_CORE2_CORE_BENCH_BENCH_MEMORY_H_

#include <fstream>
#include <string>

namespace core2 {
namespace bench {

// The value in kB of a "Name:   123 kB" line of /proc/self/status.
inline long status_kb(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(status, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

class peak_memory {
 public:
  peak_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak restarts here
    _start_kb = status_kb("VmRSS");
  }
  // How far the peak rose, in MB.
  double rise_mb() const {
    const long peak = status_kb("VmHWM");
    return peak < 0 || _start_kb < 0 ? -1.0 : (peak - _start_kb) / 1024.0;
  }

 private:
  long _start_kb;
};

}  // namespace bench
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_BENCH_BENCH_MEMORY_H_
