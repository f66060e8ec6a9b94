// core2::simstring::word_splitter: cuts a text into words at a set of
// delimiter characters. Punctuation, digits and every other character belong
// to words; a text ends at its first NUL byte.
//
//   word_splitter splitter(" \t\r\n");
//   splitter.start(text);
//   while (splitter.next()) use(splitter.word());
//
// Thread safety: one thread at a time (it holds a cursor into the text).
#ifndef HARMOVANTA_CORE2_FUZZY_WORD_SPLITTER_H_
#define HARMOVANTA_CORE2_FUZZY_WORD_SPLITTER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace core2 {
namespace simstring {

class word_splitter {
 public:
  // `delimiters` is UTF-8; each of its characters is a delimiter.
  explicit word_splitter(const std::string& delimiters);

  // Starts splitting `text`, which must outlive the calls to next().
  void start(const std::string& text);
  void start(const std::string&& text) = delete;  // would not outlive the splitting

  // Moves to the next word; false when there is none left.
  bool next();

  const std::string& word() const { return _word; }
  // The last delimiter passed (0 before any).
  std::uint32_t last_delimiter() const { return _last_delimiter; }

 private:
  bool is_delimiter(std::uint32_t cp) const;

  std::vector<std::uint32_t> _delimiters;
  const char* _cursor = nullptr;
  const char* _end = nullptr;
  std::string _word;
  std::uint32_t _last_delimiter = 0;
};

}  // namespace simstring
}  // namespace core2

#endif  // HARMOVANTA_CORE2_FUZZY_WORD_SPLITTER_H_
