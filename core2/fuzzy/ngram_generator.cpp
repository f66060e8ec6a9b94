/*
 * Cuts a word in three passes: the byte offset of each character is recorded, windows are copied
 * between offsets n apart, and the sorted windows are numbered where they repeat.
 */
#include "fuzzy/ngram_generator.h"

#include <algorithm>

#include "utils/assertion.h"
#include "utils/utf8.h"

namespace core2 {
namespace simstring {

void ngram_generator::operator()(const std::string& str, std::vector<std::string>& ngrams) const {
  HV_ASSERT(str.length());
  HV_ASSERT(_num > 0);
  const std::size_t n = static_cast<std::size_t>(_num);
  const std::string mark(n - 1, '\x01');
  std::string source = _marks ? mark + str + mark : str;

  // Offsets of the characters of the source, and its end.
  std::vector<std::size_t> starts;
  starts.reserve(source.size() + n + 1);
  for (const char *p = source.data(), *end = p + source.size(); p < end;
       p += utf8_decode<utf8_policy::lenient>(p, end).length) {
    starts.push_back(static_cast<std::size_t>(p - source.data()));
  }
  if (starts.size() < n) {
    // Without marks a short word is padded to one whole window.
    const std::size_t padding = n - starts.size();
    // These offsets must be taken before the append below, while source.size() is still where the
    // first padding byte will land.
    for (std::size_t i = 0; i < padding; ++i) starts.push_back(source.size() + i);
    source.append(padding, '\x01');
  }
  starts.push_back(source.size());

  std::vector<std::string> windows;
  // Framed "abab" has six characters, so seven offsets with the end, and n = 2 leaves 7 - 2 = 5
  // windows.
  windows.reserve(starts.size() - n);
  for (std::size_t i = 0; i + n < starts.size(); ++i) {
    windows.emplace_back(source, starts[i], starts[i + n] - starts[i]);
  }
  std::sort(windows.begin(), windows.end());
  for (std::size_t i = 0; i < windows.size();) {
    // Sorting put equal windows side by side, so [i, j) becomes one run; two "ab" give "ab", then
    // "ab2".
    std::size_t j = i + 1;
    while (j < windows.size() && windows[j] == windows[i]) ++j;
    ngrams.push_back(windows[i]);
    for (std::size_t k = 2; k <= j - i; ++k) ngrams.push_back(windows[i] + std::to_string(k));
    i = j;
  }
}

}  // namespace simstring
}  // namespace core2
