/*
 * Generates a music library from a seed. A word_source first fills a vocabulary with common and
 * made-up words, then make_library draws names and titles from it and joins them into rows. Artist
 * and album names are made before the songs, because song texts and album artist rows quote them.
 * One random generator serves every step in turn, so an added, removed or moved draw changes
 * everything generated after it.
 */
#include "fuzzy/bench/synthetic_library.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "fuzzy/search_result.h"

namespace core2 {
namespace fuzzy_bench {
namespace {

// These take the first places in the vocabulary and so the highest weights.
const char* const kCommonWords[] = {"the", "of",   "a",     "love",  "in", "my",  "you",
                                    "me",  "to",   "and",   "night", "i",  "on",  "de",
                                    "la",  "live", "remix", "feat.", "no", "one", "(live)"};
// The empty onset lets a syllable start with its vowel.
const char* const kOnsets[] = {"b",  "br", "c", "ch", "d", "dr", "f", "fl", "g", "gr",
                               "h",  "j",  "k", "l",  "m", "n",  "p", "pr", "r", "s",
                               "sh", "st", "t", "tr", "v", "w",  "z", ""};
const char* const kVowels[] = {"a", "e", "i", "o", "u", "ai", "ea", "ou", "y", "oo"};
// The empty coda is listed twice to double its odds: 2 of 12 words outside the Cyrillic branch get
// no final consonant.
const char* const kCodas[] = {"", "", "n", "r", "s", "t", "l", "nd", "ck", "m", "ng", "x"};
// Accented vowels (Latin-1 and Latin Extended-A), some capitals among them.
const char* const kAccented[] = {"\xc3\xa9", "\xc3\xa8", "\xc3\xb6", "\xc3\xbc", "\xc3\xa4",
                                 "\xc3\xb1", "\xc3\xa7", "\xc3\xb8", "\xc3\x89", "\xc3\x96",
                                 "\xc5\x82", "\xc5\xba", "\xc5\xa1", "\xc4\x8d"};
// Cyrillic syllables: consonant + vowel.
const char* const kCyrConsonants[] = {"\xd0\xb1", "\xd0\xb2", "\xd0\xb3", "\xd0\xb4", "\xd0\xba",
                                      "\xd0\xbb", "\xd0\xbc", "\xd0\xbd", "\xd0\xbf", "\xd1\x80",
                                      "\xd1\x81", "\xd1\x82", "\xd0\x9c", "\xd0\x9a"};
const char* const kCyrVowels[] = {"\xd0\xb0", "\xd0\xb5", "\xd0\xb8", "\xd0\xbe",
                                  "\xd1\x83", "\xd1\x8f", "\xd1\x91"};

template <typename T, std::size_t N>
const T& pick(std::mt19937& rng, const T (&items)[N]) {
  return items[rng() % N];
}

std::string make_word(std::mt19937& rng) {
  std::string w;
  // One draw from 0 to 99 settles the script: below 5 is Cyrillic, 5 to 14 may take accents, the
  // rest is plain ASCII.
  const unsigned script = rng() % 100;
  const int syllables = 1 + rng() % 3;
  if (script < 5) {
    // The `<=` gives one syllable more than drawn, so these words have two to four.
    for (int s = 0; s <= syllables; ++s)
      w += std::string(pick(rng, kCyrConsonants)) + pick(rng, kCyrVowels);
    return w;
  }
  for (int s = 0; s < syllables; ++s) {
    w += pick(rng, kOnsets);
    // For draws of 5 to 14 each vowel has a one in three chance of an accent, so such a word can
    // still come out without one.
    w += (script < 15 && rng() % 3 == 0) ? pick(rng, kAccented) : pick(rng, kVowels);
  }
  w += pick(rng, kCodas);
  return w;
}

std::string capitalised(const std::string& w, std::mt19937& rng) {
  if (w.empty() || rng() % 4 == 0) return w;  // some titles keep lower case
  std::string c = w;
  // Only ASCII letters change, 'l' (108) to 'L' (76). "(live)" and words starting with a
  // multi-byte character stay as they are.
  if (c[0] >= 'a' && c[0] <= 'z') c[0] = static_cast<char>(c[0] - 32);
  return c;
}

// Draws words with a Zipf-like distribution over the vocabulary.
class word_source {
 public:
  // Keeps a reference to `rng`, which must outlive this object; words() goes on drawing from the
  // caller's generator.
  word_source(std::mt19937& rng, std::size_t size) : _rng(rng) {
    for (const char* w : kCommonWords) _words.push_back(w);
    while (_words.size() < size) _words.push_back(make_word(rng));
    std::vector<double> weights(_words.size());
    // The weight falls with the position: about 0.37 for the first word and 0.057 for the first
    // generated one (i = 21). Adding 3 flattens the top, so the first word is about 1.3 times as
    // likely as the second. The distribution scales the weights itself, so they need not add up to
    // 1.
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 / std::pow(i + 3.0, 0.9);
    _dist = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
  }
  std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += ' ';
      text += capitalised(_words[_dist(_rng)], _rng);
    }
    return text;
  }

 private:
  std::mt19937& _rng;
  std::vector<std::string> _words;
  std::discrete_distribution<std::size_t> _dist;
};

}  // namespace

std::vector<library_row> make_library(std::size_t songs, std::uint32_t seed,
                                      std::vector<song_parts>* parts) {
  std::mt19937 rng(seed);
  word_source vocabulary(rng, 30000);
  std::vector<library_row> rows;

  // 20,000 songs give 1,600 artists, 2,500 albums, 160 playlists and 80 genres. The minimum of 1
  // keeps the `rng() % artists` and `rng() % albums` below from dividing by zero in tiny
  // libraries.
  const std::size_t artists = std::max<std::size_t>(1, songs * 2 / 25);
  const std::size_t albums = std::max<std::size_t>(1, songs / 8);
  const std::size_t playlists = std::max<std::size_t>(1, songs / 125);
  const std::size_t genres = std::max<std::size_t>(1, songs / 250);

  std::vector<std::string> artist_names(artists), album_names(albums);
  // Holds zero-based indexes into `artist_names`; the ids in rows and parts are one higher.
  std::vector<std::size_t> album_artist(albums);
  for (std::size_t i = 0; i < artists; ++i) artist_names[i] = vocabulary.words(1 + rng() % 3);
  for (std::size_t i = 0; i < albums; ++i) {
    album_names[i] = vocabulary.words(1 + rng() % 4);
    album_artist[i] = rng() % artists;
  }
  // An upper bound: albums count twice for their album artist rows, about a quarter of which are
  // left out later.
  rows.reserve(songs + artists + albums * 2 + playlists + genres);

  for (std::size_t i = 0; i < songs; ++i) {
    const std::size_t album = rng() % albums;
    // Most songs are by their album's artist.
    const std::size_t artist = rng() % 5 ? album_artist[album] : rng() % artists;
    // Gives one to six words: a draw of 2.7 is cut to 2 and makes three, -0.4 makes one, and 7.1
    // is capped at 5 and makes six.
    const int title_words =
        1 + std::min<int>(5, static_cast<int>(std::abs(std::normal_distribution<>(2.0, 1.2)(rng))));
    const std::string title = vocabulary.words(title_words);
    rows.push_back({search_kind_song, static_cast<std::uint32_t>(i + 1),
                    title + " " + artist_names[artist] + " " + album_names[album]});
    if (parts != nullptr) {
      parts->push_back(
          {title, static_cast<std::uint32_t>(artist + 1), static_cast<std::uint32_t>(album + 1)});
    }
  }
  // Ids start again at 1 for each kind, so only kind and id together identify a row.
  for (std::size_t i = 0; i < artists; ++i) {
    rows.push_back({search_kind_artist, static_cast<std::uint32_t>(i + 1), artist_names[i]});
  }
  for (std::size_t i = 0; i < albums; ++i) {
    rows.push_back({search_kind_album, static_cast<std::uint32_t>(i + 1), album_names[i]});
  }
  for (std::size_t i = 0; i < playlists; ++i) {
    // About one playlist in three gets its index appended, which puts numbers among the searchable
    // words.
    rows.push_back({search_kind_playlist, static_cast<std::uint32_t>(i + 1),
                    vocabulary.words(1 + rng() % 3) + (rng() % 3 ? "" : " " + std::to_string(i))});
  }
  for (std::size_t i = 0; i < albums; ++i) {
    if (rng() % 4 == 0) continue;
    // Carries the album's id but the artist's name as text.
    rows.push_back({search_kind_album_artist, static_cast<std::uint32_t>(i + 1),
                    artist_names[album_artist[i]]});
  }
  for (std::size_t i = 0; i < genres; ++i) {
    rows.push_back(
        {search_kind_genre, static_cast<std::uint32_t>(i + 1), vocabulary.words(1 + rng() % 2)});
  }
  return rows;
}

}  // namespace fuzzy_bench
}  // namespace core2
