#include "importer/fill_song_tags.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "async_queue/prepared_statements.h"
#include "core/testing/started_library.h"
#include "core/testing/statement_trace.h"
#include "importer/tests/tag_fixture.h"
#include "music_library/song_tag_operations.h"
#include "orm/transaction.h"

namespace core2 {
namespace {

// A filler whose values come from the test.
class given_tags : public fill_song_tags_base {
 public:
  given_tags() : fill_song_tags_base(didDefault) {}
  void fill(song&) override {}
};

struct tags {
  tags(std::string artist, std::string album = "", std::string album_artist = "",
       std::string artwork = "", std::string genre = "")
      : artist(std::move(artist)),
        album(std::move(album)),
        album_artist(std::move(album_artist)),
        artwork(std::move(artwork)),
        genre(std::move(genre)) {}
  std::string artist, album, album_artist, artwork, genre;
  int album_year = 0;
};

class FillSongTagsTest : public testing::started_library {
 protected:
  // Stores one song with `t` in its own transaction, as a fill does.
  song store(const tags& t, song s = song()) {
    s.song_title = "title";
    artist ar;
    ar.artist_name = t.artist;
    album al;
    al.album_name = t.album;
    al.album_artist_name = t.album_artist;
    al.album_year = t.album_year;
    artwork aw;
    aw.artwork_filename = t.artwork;
    orm::transaction tr(db());
    filler_.store(s, ar, al, aw, t.genre);
    return s;
  }
  // How often the kept lookup statement ran so far.
  static int lookups(prepared_statements::statement_name name) {
    return sqlite3_stmt_status(prepared_statements::instance().get(didDefault)[name]->handle(),
                               SQLITE_STMTSTATUS_RUN, 0);
  }
  static std::int64_t artist_of(const song& s) { return s.song_artist.peek()->artist_id; }
  static std::int64_t album_of(const song& s) { return s.song_album.peek()->album_id; }
  static std::int64_t artwork_of(const song& s) { return s.song_artwork.peek()->artwork_id; }

  given_tags filler_;
};

TEST_F(FillSongTagsTest, ConsecutiveArtistsAreLookedUpOncePerChange) {
  const int before = lookups(prepared_statements::artist_by_exact_name);
  const song a1 = store({"A"});
  const song a2 = store({"A"});
  const song b = store({"B"});
  const song a3 = store({"A"});
  EXPECT_EQ(lookups(prepared_statements::artist_by_exact_name) - before, 3);
  EXPECT_EQ(artist_of(a1), artist_of(a2));
  EXPECT_EQ(artist_of(a1), artist_of(a3));
  EXPECT_NE(artist_of(a1), artist_of(b));
  EXPECT_EQ(texts("SELECT artist_name FROM artists ORDER BY artist_name"),
            (std::vector<std::string>{"A", "B"}));
  // The kept statement is left reset, not holding its last row.
  EXPECT_FALSE(sqlite3_stmt_busy(prepared_statements::instance()
                                     .get(didDefault)[prepared_statements::artist_by_exact_name]
                                     ->handle()));
}

TEST_F(FillSongTagsTest, AlbumArtistsDecideWhichAlbumASongJoins) {
  struct step {
    tags t;
    int joins;  // index of the earlier step whose album it joins, -1 for a new one
  } const steps[] = {
      {{"", "X", "Y"}, -1}, {{"", "X", ""}, 0},  // no album artist: stays with the cached X by Y
      {{"", "X", "Z"}, -1},                      // another album artist: another album
      {{"", "X", "Y"}, 0},                       // found again by name and album artist
      {{"", "W", ""}, -1},
  };
  std::vector<song> songs;
  for (const step& st : steps) {
    songs.push_back(store(st.t));
    const std::int64_t id = album_of(songs.back());
    if (st.joins >= 0) {
      EXPECT_EQ(id, album_of(songs[st.joins])) << songs.size();
    } else {
      for (std::size_t i = 0; i + 1 < songs.size(); ++i)
        EXPECT_NE(id, album_of(songs[i])) << songs.size();
    }
  }
  EXPECT_EQ(number("SELECT COUNT(*) FROM albums"), 3);
}

// Files tagged on different systems spell an accented name in normal form
// C (one character for "é") or D ("e" and a combining accent): either way
// it is one artist and one album, stored as the first file said.
TEST_F(FillSongTagsTest, ANameInEitherNormalFormIsOneArtistAndOneAlbum) {
  const std::string artist_c = "Beyonc\xC3\xA9", artist_d = "Beyonce\xCC\x81";
  const std::string album_c = "D\xC3\xA9j\xC3\xA0 vu", album_d = "De\xCC\x81ja\xCC\x80 vu";
  struct row {
    const char* what;
    std::string first_artist, first_album, then_artist, then_album;
  } const rows[] = {
      {"composed first", artist_c, album_c, artist_d, album_d},
      {"decomposed first", artist_d, album_d, artist_c, album_c},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    exec("DELETE FROM songs");
    exec("DELETE FROM artists");
    exec("DELETE FROM albums");
    const song first = store({r.first_artist, r.first_album, r.first_artist});
    store({"Someone Else", "Elsewhere"});  // the cached rows are another's
    const song then = store({r.then_artist, r.then_album, r.then_artist});
    EXPECT_EQ(artist_of(then), artist_of(first));
    EXPECT_EQ(album_of(then), album_of(first));
    EXPECT_EQ(texts("SELECT artist_name FROM artists WHERE artist_name <> 'Someone Else'"),
              std::vector<std::string>{r.first_artist});
    EXPECT_EQ(texts("SELECT album_name || '/' || album_artist_name FROM albums WHERE album_name "
                    "<> 'Elsewhere'"),
              std::vector<std::string>{r.first_album + "/" + r.first_artist});
  }
}

// Songs of many albums in one folder come in no album order, so nearly
// every song asks for its artist and album again. Each lookup goes through
// an index, never through the whole table, and finds what the comparison
// finds: the row of exactly that name (bytes compared, case kept), an
// album without album artist for an empty one.
TEST_F(FillSongTagsTest, LookupsOfManyArtistsAndAlbumsReadNoWholeTable) {
  for (int i = 0; i < 300; ++i) {
    exec({"INSERT INTO artists (artist_name) VALUES (?)", {"Artist " + std::to_string(i)}});
    exec({"INSERT INTO albums (album_name, album_artist_name) VALUES (?, ?)",
          {"Album " + std::to_string(i),
           i % 2 == 0 ? orm::sql_value(nullptr) : orm::sql_value("Band " + std::to_string(i))}});
  }
  auto full_scan_steps = [](prepared_statements::statement_name name) {
    return sqlite3_stmt_status(prepared_statements::instance().get(didDefault)[name]->handle(),
                               SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
  };
  using names = prepared_statements;
  const names::statement_name lookup_statements[] = {
      names::artist_by_exact_name, names::album_by_exact_name_and_artist, names::artist_by_name,
      names::album_by_name_and_artist};
  std::vector<int> scans;
  for (names::statement_name name : lookup_statements) scans.push_back(full_scan_steps(name));
  const int exact_before = lookups(names::album_by_exact_name_and_artist);
  const int any_form_before =
      lookups(names::artist_by_name) + lookups(names::album_by_name_and_artist);
  struct lookup {
    tags t;
    const char* artist_found;  // the artist row's name, or null for a new row
    const char* album_found;   // "album|album artist" of the row found, or null for a new row
  } const cases[] = {
      {{"Artist 17", "Album 17", "Band 17"}, "Artist 17", "Album 17|Band 17"},
      {{"Artist 250", "Album 250", ""}, "Artist 250", "Album 250|"},
      {{"Artist 3", "Album 3", "Band 3"}, "Artist 3", "Album 3|Band 3"},
      {{"artist 3", "album 3", "band 3"}, nullptr, nullptr},  // another case: other rows
      {{"Artist 299", "Album 299", "Band 298"}, "Artist 299", nullptr},
      {{"Artist 0", "Album 1", ""}, "Artist 0", nullptr},  // Album 1 has an album artist
  };
  for (const lookup& c : cases) {
    const std::int64_t artists = number("SELECT MAX(artist_id) FROM artists");
    const std::int64_t albums = number("SELECT MAX(album_id) FROM albums");
    const song s = store(c.t);
    const std::int64_t artist = artist_of(s), album = album_of(s);
    if (c.artist_found != nullptr) {
      EXPECT_EQ(texts({"SELECT artist_name FROM artists WHERE artist_id = ?", {artist}}),
                std::vector<std::string>{c.artist_found});
    } else {
      EXPECT_GT(artist, artists) << c.t.artist;
    }
    if (c.album_found != nullptr) {
      EXPECT_EQ(texts({"SELECT album_name || '|' || COALESCE(album_artist_name, '') FROM albums "
                       "WHERE album_id = ?",
                       {album}}),
                std::vector<std::string>{c.album_found});
    } else {
      EXPECT_GT(album, albums) << c.t.album;
    }
  }
  EXPECT_EQ(lookups(names::album_by_exact_name_and_artist) - exact_before, 6);
  // Plain ASCII names have no other spelling to look for.
  EXPECT_EQ(lookups(names::artist_by_name) + lookups(names::album_by_name_and_artist),
            any_form_before);
  for (std::size_t i = 0; i < scans.size(); ++i)
    EXPECT_EQ(full_scan_steps(lookup_statements[i]), scans[i]) << lookup_statements[i];
}

TEST_F(FillSongTagsTest, FoundRowsAreNotUpdatedAndEmptyNamesKeepLinks) {
  exec("INSERT INTO albums (album_name, album_artist_name, album_year) VALUES ('X', '', 1990)");
  tags t{"A", "X"};
  t.album_year = 2000;
  song s = store(t);
  EXPECT_EQ(number("SELECT album_year FROM albums"), 1990);
  EXPECT_EQ(number("SELECT COUNT(*) FROM albums"), 1);

  // A song without artist or album name keeps the links it had.
  song again = store({"", "", "", "", "Jazz"}, s);
  EXPECT_EQ(artist_of(again), artist_of(s));
  EXPECT_EQ(album_of(again), album_of(s));
  EXPECT_EQ(genre_text(again), "Jazz");
}

TEST_F(FillSongTagsTest, CachedArtworkIsReusedByFileName) {
  const int before = lookups(prepared_statements::artwork_by_filename);
  const song one = store({"A", "X", "", "/covers/one.jpg"});
  const song other_album = store({"B", "Y", "", "/covers/one.jpg"});
  const song two = store({"B", "Y", "", "/covers/two.jpg"});
  EXPECT_EQ(lookups(prepared_statements::artwork_by_filename) - before, 2);
  EXPECT_EQ(artwork_of(one), artwork_of(other_album));
  EXPECT_NE(artwork_of(one), artwork_of(two));
  EXPECT_EQ(number("SELECT COUNT(*) FROM artworks"), 2);
}

TEST_F(FillSongTagsTest, GenreTextBecomesTheGenreSet) {
  const song s = store({"A", "", "", "", "rock/POP; rock"});
  song copy = s;
  EXPECT_EQ(genre_text(copy), "Pop, Rock");
  const song none = store({"A", "", "", "", ""});
  EXPECT_TRUE(none.song_genre_set.is_null());
}

// The set of the last genre text is kept for the next song: songs of one
// text share it, and another text, or none, is never given it.
TEST_F(FillSongTagsTest, ConsecutiveGenreTextsShareTheirSet) {
  const char* const texts_in_order[] = {"Rock", "Rock", "Pop", "", "Rock", "rock", "Pop"};
  std::vector<song> songs;
  for (const char* text : texts_in_order) songs.push_back(store({"A", "", "", "", text}));
  auto set_of = [&](std::size_t i) -> std::int64_t {
    const genre_set* set = songs[i].song_genre_set.peek();
    return set != nullptr ? set->genset_id : 0;
  };
  EXPECT_GT(set_of(0), 0);
  EXPECT_EQ(set_of(0), set_of(1));
  EXPECT_NE(set_of(0), set_of(2));
  EXPECT_EQ(0, set_of(3));  // no text: no set
  EXPECT_EQ(set_of(0), set_of(4));
  EXPECT_EQ(set_of(0), set_of(5));  // the same set by its canonical text
  EXPECT_EQ(set_of(2), set_of(6));
  for (std::size_t i = 0; i < songs.size(); ++i) {
    const std::string expected = *texts_in_order[i] == 'P' ? "Pop"
                                 : *texts_in_order[i]      ? "Rock"
                                                           : "";
    EXPECT_EQ(expected, genre_text(songs[i])) << i;
  }
  EXPECT_EQ(number("SELECT COUNT(*) FROM genre_sets"), 2);
}

TEST_F(FillSongTagsTest, FailedInsertEmptiesTheTitleAndStopsStoring) {
  struct row {
    const char* table;
    tags t;
  } const cases[] = {
      {"artists", {"A", "X", "", "/c.jpg", "Rock"}},
      {"albums", {"A", "X", "", "/c.jpg", "Rock"}},
      {"artworks", {"A", "X", "", "/c.jpg", "Rock"}},
  };
  for (const row& c : cases) {
    exec(std::string("CREATE TEMP TRIGGER refuse BEFORE INSERT ON ") + c.table +
         " BEGIN SELECT RAISE(ABORT, 'x'); END");
    given_tags fresh;
    song s;
    s.song_title = "title";
    artist ar;
    ar.artist_name = c.t.artist;
    album al;
    al.album_name = c.t.album;
    artwork aw;
    aw.artwork_filename = c.t.artwork;
    {
      orm::transaction tr(db());
      fresh.store(s, ar, al, aw, c.t.genre);
    }
    EXPECT_EQ(s.song_title, "") << c.table;
    EXPECT_TRUE(s.song_genre_set.is_null()) << c.table;  // nothing after the failure
    exec("DROP TRIGGER refuse");
    exec("DELETE FROM artists");
    exec("DELETE FROM albums");
    exec("DELETE FROM artworks");
  }
}

class TaglibFillSongTagsTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    boost::filesystem::create_directories(dir_.path() / "artworks");
    testing::set_reader_settings((dir_.path() / "artworks").string());
  }
};

TEST_F(TaglibFillSongTagsTest, ReadsAndStoresEachSongAndSkipsUnplayableFiles) {
  std::vector<song> songs(3);
  for (int i = 0; i < 2; ++i) {
    const std::string path = testing::copy_seed("mp3", dir_, "s" + std::to_string(i) + ".mp3");
    testing::write_generic_tags(path, {"Song " + std::to_string(i), "Artist", "Album", "hip-hop"});
    songs[i].song_filename = path;
  }
  songs[2].song_filename = dir_.file("broken.mp3");
  std::ofstream(songs[2].song_filename).close();

  taglib_fill_song_tags filler(didDefault);
  EXPECT_EQ(filler.fill_all(songs), 3);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(songs[i].song_title, "Song " + std::to_string(i));
    ASSERT_FALSE(songs[i].song_artist.is_null());
    EXPECT_EQ(songs[i].song_artist.peek()->artist_name, "Artist");
    EXPECT_EQ(songs[i].song_album.peek()->album_name, "Album");
    EXPECT_EQ(genre_text(songs[i]), "Hip-Hop");
  }
  EXPECT_EQ(songs[2].song_title, "");
  EXPECT_TRUE(songs[2].song_artist.is_null());
  EXPECT_EQ(number("SELECT COUNT(*) FROM artists"), 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM albums"), 1);
  EXPECT_TRUE(db().is_autocommit());
}

// A batch of songs of a few genres in no genre order (one folder of many
// albums) asks for each genre text's set once while its transaction
// stores it; a later batch, in a transaction of its own, asks again.
TEST_F(TaglibFillSongTagsTest, ABatchAsksForEachGenreTextsSetOnce) {
  const char* const genres[] = {"Rock", "Jazz", "Rock", "Pop", "Jazz", "Rock", "Pop", "Jazz"};
  taglib_fill_song_tags filler(didDefault);
  auto store_batch = [&](std::vector<song>& songs) {
    std::vector<file_tags> tags(songs.size());
    for (std::size_t i = 0; i < songs.size(); ++i) {
      songs[i].song_title = "Song " + std::to_string(i);
      tags[i].ar.artist_name = "Artist";
      tags[i].genre = genres[i % (sizeof genres / sizeof genres[0])];
      tags[i].read = true;
    }
    testing::statement_trace trace(db());
    filler.store_batch(songs, tags);
    return trace.count("FROM genre_sets");
  };
  std::vector<song> first(8), second(3);
  EXPECT_EQ(store_batch(first), 3);
  std::map<std::string, std::int64_t> set_of_text;
  for (std::size_t i = 0; i < first.size(); ++i) {
    const genre_set* set = first[i].song_genre_set.peek();
    ASSERT_NE(set, nullptr) << i;
    EXPECT_EQ(genre_text(first[i]), genres[i]);
    EXPECT_EQ(set_of_text.emplace(genres[i], set->genset_id).first->second, set->genset_id) << i;
  }
  EXPECT_EQ(set_of_text.size(), 3u);
  // The new transaction knows no set yet: Rock, then Jazz, are asked for
  // again, the second Rock is not.
  EXPECT_EQ(store_batch(second), 2);
  for (std::size_t i = 0; i < second.size(); ++i)
    EXPECT_EQ(second[i].song_genre_set.peek()->genset_id, set_of_text[genres[i]]) << i;
  EXPECT_EQ(number("SELECT COUNT(*) FROM genre_sets"), 3);
}

}  // namespace
}  // namespace core2
