// A seeded synthetic music library for measuring the search index: songs
// with titles, artists and albums, the artists, albums, album artists,
// playlists and genres, as the rows the library's index build reads (a
// song's text is its title, artist name and album name joined by blanks).
//
// Words follow a Zipf-like frequency over a generated vocabulary: mostly
// ASCII, some with Latin-1 and Latin Extended-A letters, some Cyrillic, and
// a few very common short words ("the", "of", "a" ...), so that the common
// queries are as heavy as in a real library. For benchmarks and the
// command-line tool only.
#ifndef HARMOVANTA_CORE2_FUZZY_BENCH_SYNTHETIC_LIBRARY_H_
#define HARMOVANTA_CORE2_FUZZY_BENCH_SYNTHETIC_LIBRARY_H_

#include <cstdint>
#include <string>
#include <vector>

namespace core2 {
namespace fuzzy_bench {

struct library_row {
  std::uint8_t kind;
  std::uint32_t id;
  std::string text;
};

// A song's parts: its title and the ids (from 1) of its artist and album
// among the artist and album rows.
struct song_parts {
  std::string title;
  std::uint32_t artist;
  std::uint32_t album;
};

// About 1.3 rows per song: `songs` songs, songs / 12.5 artists, songs / 8
// albums, about three quarters of them with an album artist, songs / 125
// playlists and songs / 250 genres. The same seed gives the same library.
// With `parts`, each song's parts are appended there too, in song order.
std::vector<library_row> make_library(std::size_t songs, std::uint32_t seed,
                                      std::vector<song_parts>* parts = nullptr);

}  // namespace fuzzy_bench
}  // namespace core2

#endif  // HARMOVANTA_CORE2_FUZZY_BENCH_SYNTHETIC_LIBRARY_H_
