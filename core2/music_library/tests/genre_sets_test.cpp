/*
 * Checks how free genre text turns into a canonical list of names, and how that list is stored as
 * one genre_sets row tied through gss to its genres rows. The text cases need no database. The
 * others run against the fixture's library: they resolve a text, then read the tables back with
 * SQL to see which rows were added or reused. Negative results tell which insert failed, and zero
 * means the text held no genre.
 */
#include "music_library/genre_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/started_library.h"
#include "orm/transaction.h"

namespace core2 {
namespace {

TEST(GenreSetsTest, SplitsCapitalisesAndOrdersNames) {
  // Spaces and hyphens between words count as one run. In "--drum -- and--bass-" the run " -- "
  // ends in a space and becomes one, "--" ends in a hyphen and becomes "-", and the hyphens at
  // both ends are dropped, which gives "Drum And-Bass".
  struct row {
    const char* text;
    const char* canonical;
  } const cases[] = {
      {"rock/POP; rock", "Pop, Rock"},
      {"hip-hop", "Hip-Hop"},
      {"  new   wave  ", "New Wave"},
      {"--drum -- and--bass-", "Drum And-Bass"},  // a run keeps its last character
      {"rock - pop", "Rock Pop"},
      {"jazz\tblues|soul\\funk:disco", "Blues, Disco, Funk, Jazz, Soul"},
      {"Pop, Rock", "Pop, Rock"},
      {"Rock/Pop", "Pop, Rock"},
      {"ÉLECTRO ÀCCENTS", "Électro Àccents"},
      {"рок; ПОП", "Поп, Рок"},  // byte order: "П" before "Р"
      {",;", ""},
      {" - , -", ""},
      {"", ""},
  };
  for (const row& c : cases) {
    EXPECT_EQ(canonical_genre_text(c.text), c.canonical) << c.text;
  }
  // Three pieces give two names, because the second "rock" is a duplicate.
  EXPECT_EQ(split_genre_names("rock/POP; rock").size(), 2u);
}

class GenreSetsDbTest : public testing::started_library {
 protected:
  // Opens a transaction around each call, since resolve_genre_set inserts nothing without one.
  std::int64_t resolve(const std::string& text, genre_set* out = nullptr) {
    genre_set row;
    orm::transaction t(db());
    const std::int64_t id = resolve_genre_set(db(), text, row);
    if (out != nullptr) *out = row;
    return id;
  }
  // Sorted by name, so the expected lists don't depend on the order in which links were inserted.
  std::vector<std::string> genres_of(std::int64_t set) {
    return texts(
        {"SELECT genre_name FROM gss JOIN genres ON gss_genre_id = genre_id "
         "WHERE gss_genset_id = ? ORDER BY genre_name",
         {set}});
  }
};

TEST_F(GenreSetsDbTest, InsertsSetGenresAndLinksOnce) {
  genre_set row;
  const std::int64_t id = resolve("rock/POP; rock", &row);
  ASSERT_GT(id, 0);
  EXPECT_EQ(row.genset_id, id);
  EXPECT_EQ(row.genset_text, "Pop, Rock");
  EXPECT_EQ(texts("SELECT genset_text FROM genre_sets"), std::vector<std::string>{"Pop, Rock"});
  EXPECT_EQ(genres_of(id), (std::vector<std::string>{"Pop", "Rock"}));

  // Other spellings of the same set find it and add nothing.
  for (const char* text : {"Pop, Rock", "Rock/Pop", "pop;ROCK", "rock, pop, rock"}) {
    genre_set again;
    EXPECT_EQ(resolve(text, &again), id) << text;
    EXPECT_EQ(again.genset_id, id) << text;
  }
  EXPECT_EQ(number("SELECT COUNT(*) FROM genre_sets"), 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM genres"), 2);
  EXPECT_EQ(number("SELECT COUNT(*) FROM gss"), 2);
}

TEST_F(GenreSetsDbTest, StoredTextIsFoundAsItIs) {
  // "Rock" and "rock" differ as texts but name one set, whose text is the
  // canonical one; a text found as stored comes back unchanged.
  genre_set first, second;
  const std::int64_t id = resolve("rock", &first);
  EXPECT_EQ(resolve("Rock", &second), id);
  EXPECT_EQ(first.genset_text, "Rock");
  EXPECT_EQ(second.genset_text, "Rock");
}

TEST_F(GenreSetsDbTest, NewSetReusesExistingGenres) {
  const std::int64_t rock = resolve("Rock");
  const std::int64_t both = resolve("Rock/Jazz");
  ASSERT_GT(rock, 0);
  ASSERT_GT(both, rock);
  // Rock is taken from the first set and only Jazz is added; linking it again leaves the first
  // set's own links alone.
  EXPECT_EQ(number("SELECT COUNT(*) FROM genres"), 2);
  EXPECT_EQ(genres_of(both), (std::vector<std::string>{"Jazz", "Rock"}));
  EXPECT_EQ(genres_of(rock), std::vector<std::string>{"Rock"});
}

TEST_F(GenreSetsDbTest, TextWithoutGenresGivesZero) {
  genre_set row;
  row.genset_text = "untouched";
  EXPECT_EQ(resolve(",;", &row), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM genres"), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM genre_sets"), 0);
}

TEST_F(GenreSetsDbTest, LinkFailureFailsTheSet) {
  // RAISE(ABORT) undoes only the failing statement, so genre and set rows inserted before it need
  // separate undoing.
  exec("CREATE TEMP TRIGGER no_links BEFORE INSERT ON gss BEGIN SELECT RAISE(ABORT, 'x'); END");
  EXPECT_EQ(resolve("Funk/Soul"), -3);
  exec("DROP TRIGGER no_links");
  // Nothing of the failed attempt is taken for a whole set later.
  const std::int64_t id = resolve("Funk/Soul");
  ASSERT_GT(id, 0);
  EXPECT_EQ(genres_of(id), (std::vector<std::string>{"Funk", "Soul"}));
}

TEST_F(GenreSetsDbTest, InsertFailuresGiveMinusOneAndMinusTwo) {
  exec(
      "CREATE TEMP TRIGGER no_sets BEFORE INSERT ON genre_sets BEGIN SELECT RAISE(ABORT, 'x'); "
      "END");
  EXPECT_EQ(resolve("Jazz"), -2);
  exec("CREATE TEMP TRIGGER no_genres BEFORE INSERT ON genres BEGIN SELECT RAISE(ABORT, 'x'); END");
  // Both triggers are active here, so -1 rather than -2 shows that genres are inserted before the
  // set.
  EXPECT_EQ(resolve("Blues"), -1);
  // Without a transaction nothing can be inserted either.
  genre_set row;
  // With the triggers gone, only the missing transaction can cause the -1 below.
  exec("DROP TRIGGER no_sets");
  exec("DROP TRIGGER no_genres");
  EXPECT_EQ(resolve_genre_set(db(), "Soul", row), -1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM genres WHERE genre_name = 'Soul'"), 0);
}

}  // namespace
}  // namespace core2
