// Test helpers: build an index from (kind, id, text) rows the way the
// library's build does, and read whole files.
#ifndef HARMOVANTA_CORE2_FUZZY_TESTS_INDEX_BUILDER_H_
#define HARMOVANTA_CORE2_FUZZY_TESTS_INDEX_BUILDER_H_

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzzy/ngram_generator.h"
#include "fuzzy/text_normalization.h"
#include "fuzzy/word_splitter.h"
#include "fuzzy/writer.h"

namespace core2 {
namespace simstring {
namespace testing {

struct row {
  std::uint8_t kind;
  std::uint32_t id;
  std::string text;
};

// Builds the index `master` from `rows` (n = 2, marks on, delimiters
// " \t\r\n"); texts are normalised first and empty ones skipped.
inline bool build_index(const std::string& master, const std::vector<row>& rows) {
  const ngram_generator gen(2, true);
  word_splitter splitter(" \t\r\n");
  sentence_writer writer(master, gen, splitter);
  for (const row& r : rows) {
    const std::string text = normalise_text(r.text);
    if (!text.empty() && !writer.insert(text, r.id, r.kind)) return false;
  }
  return writer.close();
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testing
}  // namespace simstring
}  // namespace core2

#endif  // HARMOVANTA_CORE2_FUZZY_TESTS_INDEX_BUILDER_H_
