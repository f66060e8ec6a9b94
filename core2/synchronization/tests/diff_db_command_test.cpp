#include "synchronization/diff_db_command.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include <boost/filesystem.hpp>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core/testing/started_library.h"
#include "p2p/p2p_manager.h"
#include "synchronization/synchronization_manager.h"

namespace core2 {
namespace {

class diff_db_command_test : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    settings_store::instance().set_string(settings_keys::p2p_path, dir_.path().string(), false);
    exec(
        "INSERT INTO sync_points (sp_type, sp_name, sp_last_sync_local, sp_last_sync_remote) "
        "VALUES (2, 'peer', 1, 1)");
    add_song("a.mp3");
  }
  void set_state(int* word, int value) {
    mutex_guard guard(p2p_manager::instance().mutex());
    *word = value;
  }
  int* state_of(feeder_data* feeder) {
    mutex_guard guard(p2p_manager::instance().mutex());
    return feeder->diff_state;
  }
  bool file_exists(const std::string& path) { return boost::filesystem::exists(path); }
};

// The race table: what the feeder sees and what is left on disk for each
// moment at which the transfer may end, and for the diff's own outcomes.
TEST_F(diff_db_command_test, race_table) {
  enum class when { never, before_run, while_running };
  struct row {
    const char* name;
    when ends;
    int end_state;  // the value the feeder writes when the transfer ends
    const char* position;
    bool block_sync;
    bool feeder_done;
    int feeder_result;
    bool file_left;
  };
  const row rows[] = {
      {"changes since N", when::never, 0, "1", false, true, 1, true},
      {"full copy", when::never, 0, "0", false, true, 1, true},
      // The asker merged changes this library no longer holds (restored
      // from an older copy): it gets the whole library.
      {"N past the end is a full copy", when::never, 0, "100000", false, true, 1, true},
      {"unparsable N is a full copy", when::never, 0, "x", false, true, 1, true},
      // Busy, not failed: "nothing to send" for now (a push is armed).
      {"sync blocked", when::never, 0, "1", true, true, 0, false},
      {"ended before the run", when::before_run, diff_db_command::overtaken, "1", false, false, 0,
       false},
      {"cancelled before the run", when::before_run, diff_db_command::cancelled, "1", false, false,
       0, false},
      {"cancelled while running", when::while_running, diff_db_command::cancelled, "1", false,
       false, 0, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto* feeder = new feeder_data;
    bool feeder_deleted = false;
    std::string path;
    {
      diff_db_command command("session", "peer/../evil'; --", r.position, feeder);
      int* word = state_of(feeder);
      ASSERT_NE(word, nullptr);
      if (r.block_sync) synchronization_manager::instance().allow_sync(false);
      if (r.ends == when::before_run) {
        set_state(word, r.end_state);
        command.execute();
        feeder_deleted = r.end_state == diff_db_command::cancelled;
      } else {
        ASSERT_TRUE(command.claim());
        const int result = command.build();
        if (r.ends == when::while_running) {
          set_state(word, r.end_state);
          feeder_deleted = true;
        }
        command.publish(result);
      }
      if (r.block_sync) synchronization_manager::instance().allow_sync(true);
      path = command.path();
      if (!path.empty()) {
        EXPECT_EQ(boost::filesystem::path(path).parent_path(), dir_.path());
        EXPECT_EQ(boost::filesystem::path(path).filename().string().rfind("peerevil--_", 0), 0u)
            << path;
      }
    }
    EXPECT_EQ(file_exists(path), r.file_left);
    if (!feeder_deleted) {
      EXPECT_EQ(feeder->done, r.feeder_done);
      EXPECT_EQ(feeder->result, r.feeder_result);
      EXPECT_EQ(feeder->file_path, r.file_left ? path : "");
      // The command is gone. An overtaken command leaves the record alone:
      // the feeder side deletes it when it writes that state.
      if (r.end_state != diff_db_command::overtaken) {
        EXPECT_EQ(feeder->diff_state, nullptr);
      }
      delete feeder;
    }
    if (!path.empty()) boost::filesystem::remove(path);
  }
}

TEST(safe_file_name_part_test, keeps_only_letters_digits_underscore_and_hyphen) {
  EXPECT_EQ(safe_file_name_part("ab-C_9"), "ab-C_9");
  EXPECT_EQ(safe_file_name_part("../x'; DROP\\/\xc3\xa9"), "xDROP");
}

}  // namespace
}  // namespace core2
