// Every command class of the online, listen and sync services against the
// one command table: its key (discardable ones), priority and database.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "uploads/check_for_upload_songs_command.h"
#include "json_rpc/reassign_command.h"
#include "uploads/upload_playlists_command.h"
#include "uploads/upload_songs_command.h"
#include "uploads/upload_songs_final_command.h"
#include "identify/add_recognized_song_command.h"
#include "listens/add_listen_command.h"
#include "synchronization/start_timer_command.h"
#include "synchronization/update_synced_items_command.h"

namespace core2 {
namespace {

// One row of the table: how to build the command, and what it must then report about itself. The
// name field becomes the suffix of the test's name, so it must be unique and hold just letters,
// digits and underscores.
struct kind_case {
  const char* name;
  std::function<command*()> make;
  int key;  // -1: sequential
  int priority;
  // Not simply the factory's argument: start_timer is built with 1 and must still report 0.
  int db_id;
};

class CommandKindsTest : public ::testing::TestWithParam<kind_case> {};

TEST_P(CommandKindsTest, KeyPriorityAndDatabase) {
  const kind_case& c = GetParam();
  // Owned here, so the command is freed even when the assertion below leaves the test early. It is
  // inspected but not executed, which lets the upload_songs row pass a null response.
  std::unique_ptr<command> cmd(c.make());
  // Null for a command that is not discardable and so has no key: reassign must give null here,
  // check_for_upload_songs a command with key 10.
  auto* discardable = dynamic_cast<discardable_command*>(cmd.get());
  if (c.key < 0) {
    EXPECT_EQ(discardable, nullptr);
  } else {
    // An assertion rather than an expectation, because the next line dereferences the pointer.
    ASSERT_NE(discardable, nullptr);
    EXPECT_EQ(discardable->key(), c.key);
  }
  EXPECT_EQ(cmd->priority(), c.priority);
  EXPECT_EQ(cmd->db_id(), c.db_id);
  EXPECT_TRUE(cmd->is_valid());
}

// "Given" databases are passed as 3 to show that they are kept.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandKindsTest,
    ::testing::Values(
        kind_case{"reassign", [] { return new reassign_command({}, 3); }, -1, 100, 3},
        kind_case{"check_for_upload_songs", [] { return new check_for_upload_songs_command(3); },
                  10, 20, 3},
        kind_case{"upload_songs", [] { return new upload_songs_command(nullptr, 3); }, -1, 20, 3},
        kind_case{"upload_playlists", [] { return new upload_playlists_command(3); }, 8, 0, 3},
        kind_case{"upload_songs_final", [] { return new upload_songs_final_command(true, 3); }, 9,
                  20, 3},
        kind_case{"add_recognized_song",
                  [] {
                    auto* response = new song_recognize_response;
                    // The constructor takes no database, so the expected 3 can reach the command
                    // only through the response's tag.
                    response->set_tag(3);
                    return new add_recognized_song_command(response);
                  },
                  -1, 0, 3},
        kind_case{"add_listen",
                  [] { return new add_listen_command("s", 1, "list", "play", "", 0, 3); }, -1, 0,
                  3},
        kind_case{"start_timer", [] { return new start_timer_command(1); }, 17, 0, 0},
        kind_case{"update_synced_items", [] { return new update_synced_items_command(); }, 2, 0,
                  0}),
    [](const ::testing::TestParamInfo<kind_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace core2
