// The history epochs of a library: a restored or copied file writes its
// next changes under a token its peers have not seen, whatever the ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include <boost/filesystem.hpp>

#include "dbschema/kv_store.h"
#include "dbschema/library_history.h"
#include "dbschema/tests/library_db.h"

namespace core2 {
namespace {

class library_history_test : public testing::library_test {
 protected:
  std::int64_t last() { return number("SELECT COALESCE(MAX(cl_id), 0) FROM change_log"); }
  std::string token_at(std::int64_t position) {
    std::string token;
    EXPECT_TRUE(history_token_at(*db_, "main", position, token));
    return token;
  }
  void add_playlist(const std::string& name) {
    exec({"INSERT INTO playlists (playlist_name) VALUES (?)", {name}});
  }
};

TEST_F(library_history_test, each_opening_writes_under_a_new_token_and_empty_epochs_go) {
  const std::int64_t before = last();
  EXPECT_EQ(token_at(before), "");  // written before any epoch
  ASSERT_TRUE(begin_history_epoch(*db_));
  // Nothing written: the next epoch takes its place.
  ASSERT_TRUE(begin_history_epoch(*db_));
  EXPECT_EQ(text("SELECT kv_value FROM kv_store WHERE kv_key = 'history_epochs'").find(';'),
            std::string::npos);
  add_playlist("One");
  const std::int64_t one = last();
  const std::string first = token_at(one);
  EXPECT_EQ(first.size(), 16u);
  EXPECT_EQ(token_at(before), "");

  // A backup at this point, one more change, then the backup restored and
  // opened again: the same row id at the same position, another token.
  const std::string backup = dir_.file("backup.db");
  exec({"VACUUM INTO ?", {backup}});
  add_playlist("Two");
  const std::int64_t two = last();
  db_.reset();
  boost::filesystem::copy_file(backup, path(), boost::filesystem::copy_options::overwrite_existing);
  db_ = testing::open_standalone(path());
  ASSERT_TRUE(begin_history_epoch(*db_));
  add_playlist("Four");
  ASSERT_EQ(last(), two);
  EXPECT_NE(token_at(two), first);
  EXPECT_EQ(token_at(one), first);
}

TEST_F(library_history_test, a_malformed_value_from_a_peer_is_passed_over) {
  for (const char* value : {"", ";;", "x:abc", ":abc", "12:", "99999999999999999999:abc",
                            "5:0123456789abcdef0123456789abcdef0"}) {
    ASSERT_TRUE(replace_kv_value(*db_, kHistoryEpochsKey, value));
    EXPECT_EQ(token_at(1000), "") << value;
  }
  ASSERT_TRUE(replace_kv_value(*db_, kHistoryEpochsKey, "junk;3:aa;bad;7:bb"));
  EXPECT_EQ(token_at(2), "");
  EXPECT_EQ(token_at(3), "aa");
  EXPECT_EQ(token_at(100), "bb");
  // The list stays bounded whatever the file held.
  std::string many;
  for (int i = 1; i <= 200; ++i) many += std::to_string(i) + ":t" + std::to_string(i) + ";";
  ASSERT_TRUE(replace_kv_value(*db_, kHistoryEpochsKey, many));
  ASSERT_TRUE(begin_history_epoch(*db_));
  const std::string kept = text("SELECT kv_value FROM kv_store WHERE kv_key = 'history_epochs'");
  EXPECT_LE(static_cast<std::size_t>(std::count(kept.begin(), kept.end(), ';')) + 1,
            kMaxHistoryEpochs);
}

// How far a peer that merged in an epoch still shares this library's
// history: up to where the next epoch begins.
TEST_F(library_history_test, an_epoch_ends_where_the_next_one_begins) {
  ASSERT_TRUE(replace_kv_value(*db_, kHistoryEpochsKey, "3:aa;7:bb;12:cc"));
  const struct {
    const char* token;
    std::int64_t end;
  } cases[] = {{"aa", 6},
               {"bb", 11},
               {"cc", std::numeric_limits<std::int64_t>::max()},
               {"dd", -1},
               {"", -1}};
  for (const auto& c : cases) {
    std::int64_t end = 0;
    ASSERT_TRUE(history_epoch_end(*db_, "main", c.token, end));
    EXPECT_EQ(end, c.end) << c.token;
  }
}

}  // namespace
}  // namespace core2
