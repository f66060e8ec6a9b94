// core2::simstring::ngram_generator: cuts a word into its character n-grams,
// the unit the index matches words by.
//
// With begin/end marks on, the word is framed by n - 1 bytes 0x01 on each
// side; a window of n characters (UTF-8 code points) slides over it, so a
// word of L characters gives L + n - 1 n-grams. With marks off, a word
// shorter than n characters is padded with 0x01 to n characters. Equal
// n-grams are numbered: the distinct n-grams come out in ascending byte
// order, and an n-gram g that occurs k >= 2 times is followed by g "2", g
// "3" ... g "k". "abab" (n = 2, marks on) gives: \x01a, ab, ab2, b\x01, ba.
// The number of n-grams given out is the word's n-gram count.
//
// Thread safety: const, so one generator may serve several threads.
#ifndef HARMOVANTA_CORE2_FUZZY_NGRAM_GENERATOR_H_
#define HARMOVANTA_CORE2_FUZZY_NGRAM_GENERATOR_H_

#include <string>
#include <vector>

namespace core2 {
namespace simstring {

class ngram_generator {
 public:
  explicit ngram_generator(int n = 2, bool marks = true) : _num(n), _marks(marks) {}

  // Appends the n-grams of the non-empty `word` to `ngrams`.
  void operator()(const std::string& word, std::vector<std::string>& ngrams) const;

  int num() const { return _num; }
  bool marks() const { return _marks; }

 private:
  int _num;
  bool _marks;
};

}  // namespace simstring
}  // namespace core2

#endif  // HARMOVANTA_CORE2_FUZZY_NGRAM_GENERATOR_H_
