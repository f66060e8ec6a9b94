// The two windowed-sinc tables of the bandlimited-interpolation resampler
// kernels: one wing of a Kaiser-windowed (beta 9) low-pass at 0.45 of the
// input rate, 256 entries per zero crossing, scaled so that the first
// coefficient is 32767, with the table of differences to the next entry
// (the last entry's difference is minus its value) for 7-bit linear
// interpolation between entries.
//
//   small: 13 zero crossings, 1536 entries, unity-gain scale 13128
//   large: 65 zero crossings, 8192 entries, unity-gain scale 14746
//
// The tables are computed once, on first use, from the kernel's own design
// function. Thread safety: the getters may be called from any thread; the
// tables are immutable.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_KAISER_TABLES_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_KAISER_TABLES_H_

#include <cstdint>
#include <vector>

namespace core2 {

struct kaiser_table {
  int scale;  // LpScl before any down-sampling adjustment
  int nwing;  // entries of one wing
  int nmult;  // zero crossings (odd)
  std::vector<std::int16_t> imp;
  std::vector<std::int16_t> imp_delta;
  // The same entries by phase: entry p + 256 k at [p * per_phase + k], so
  // that one wing's taps for a phase lie side by side.
  int per_phase;
  std::vector<std::int16_t> imp_by_phase;
  std::vector<std::int16_t> delta_by_phase;
  // And farthest first: entry p + 256 (per_phase - 1 - j) at
  // [p * per_phase + j].
  std::vector<std::int16_t> imp_by_phase_reversed;
  std::vector<std::int16_t> delta_by_phase_reversed;
  // Entry and difference in one word (entry in the low 16 bits, difference
  // in the high 16 bits), for reading the table at arbitrary steps.
  std::vector<std::int32_t> packed;
};

const kaiser_table& small_kaiser_table();
const kaiser_table& large_kaiser_table();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_KAISER_TABLES_H_
