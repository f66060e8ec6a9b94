// The files of one search index, named after its master file N:
//   N            master file: a 36-byte header, then every word of the index
//                followed by a NUL byte, in the order first met; a word's id
//                is the offset of its first byte
//   N.six        sentence database (one CDB++ chunk): word id -> the codes of
//                the texts holding the word, in indexing order
//   N.<k>.cdb    n-gram database of count k (one CDB++ chunk): n-gram -> the
//                ids of the words with k n-grams that have it, ascending
//
// Master header, 32-bit little-endian numbers: "SSDB", byte-order mark,
// stream version 2, size of the whole file, size of a character (1), n-gram
// length n, begin/end marks flag, number of words, and M, the largest n-gram
// count of any word.
#ifndef HARMOVANTA_CORE2_FUZZY_INDEX_FILES_H_
#define HARMOVANTA_CORE2_FUZZY_INDEX_FILES_H_

#include <cstdint>
#include <string>

namespace core2 {
namespace simstring {

constexpr std::uint32_t kMasterHeaderSize = 36;
constexpr std::uint32_t kMasterByteOrderMark = 0x62445371;
constexpr std::uint32_t kMasterVersion = 2;

inline std::string sentence_database_name(const std::string& master) { return master + ".six"; }

inline std::string ngram_database_name(const std::string& master, std::uint32_t count) {
  return master + "." + std::to_string(count) + ".cdb";
}

}  // namespace simstring
}  // namespace core2

#endif  // HARMOVANTA_CORE2_FUZZY_INDEX_FILES_H_
