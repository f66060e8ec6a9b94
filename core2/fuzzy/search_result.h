// Search result codes and the two containers a search fills.
//
// A code is 32 bits: the row id in bits 0-23, the kind in bits 24-30 and,
// set later by the library for songs a device hides, bit 31. Kinds: 1 song
// (title, artist and album), 2 album, 4 artist, 8 playlist, 16 album
// artist, 32 genre. A kind mask selects kinds by these bits.
//
// Thread safety: plain values.
#ifndef HARMOVANTA_CORE2_FUZZY_SEARCH_RESULT_H_
#define HARMOVANTA_CORE2_FUZZY_SEARCH_RESULT_H_

#include <cstdint>
#include <map>
#include <vector>

namespace core2 {

enum search_kind : std::uint8_t {
  search_kind_song = 1,
  search_kind_album = 2,
  search_kind_artist = 4,
  search_kind_playlist = 8,
  search_kind_album_artist = 16,
  search_kind_genre = 32,
};

// Row ids must stay below this for their code to be exact; the index leaves
// rows with larger ids out, and rows with id 0 (no table row has it).
constexpr std::uint32_t kSearchRowIdLimit = 1u << 24;

inline std::uint32_t search_result_code(std::uint32_t row_id, std::uint8_t kind) {
  return row_id | static_cast<std::uint32_t>(kind) << 24;
}

// Whether `code` can come out of an index: a row id other than 0 and one
// of the six kinds (so bit 31 clear).
inline bool is_search_result_code(std::uint32_t code) {
  const std::uint32_t kind = code >> 24;
  return (code & 0xFFFFFFu) != 0 && kind != 0 && kind <= search_kind_genre &&
         (kind & (kind - 1)) == 0;
}

// The codes of one search, best hit first.
typedef std::vector<std::uint32_t> search_result_t;
// The row ids (low 24 bits of the codes) by kind, best first within a kind.
typedef std::map<std::uint8_t, std::vector<std::uint32_t>> search_result_by_type_t;

}  // namespace core2

#endif  // HARMOVANTA_CORE2_FUZZY_SEARCH_RESULT_H_
