#include "listens/upload_listens_command.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "async_queue/tests/queue_probes.h"
#include "listens/remove_listens_command.h"
#include "listens/tests/listens_service.h"
#include "utils/log.h"

namespace core2 {
namespace {

using UploadListensCommandTest = testing::listens_service;

TEST_F(UploadListensCommandTest, SendsBatchesOfHundredInTableOrderAndDeletesAfterTheReply) {
  store_listens(250);
  // The first reply comes late: until it does, every row is still there.
  stand_in::scripted_reply slow;
  // The one-second delay leaves time to look at the table between the request's arrival and its
  // reply.
  slow.pass_through = true;
  slow.delay_ms = 1000;
  ASSERT_TRUE(server_->script(slow));

  upload_listens_command(didDefault).execute();
  ASSERT_TRUE(server_->wait_for_requests(1, std::chrono::seconds(10)));
  // The request has arrived but its reply is still held back, so a lower count would mean that
  // rows are deleted on sending.
  EXPECT_EQ(stored(), 250);

  ASSERT_TRUE(eventually([&] { return stored() == 0; }));
  const std::vector<testing::posted_upload> uploads = posted();
  ASSERT_EQ(uploads.size(), 3u);
  const std::size_t sizes[] = {100, 100, 50};
  // next and last_id run on across the three requests: songs 0 to 99, 100 to 199 and 200 to 249.
  // Ids that keep rising show that no row is repeated between batches.
  int next = 0;
  std::int64_t last_id = 0;
  for (std::size_t r = 0; r < 3; ++r) {
    ASSERT_EQ(uploads[r].song_ids.size(), sizes[r]);
    ASSERT_EQ(uploads[r].listen_ids.size(), sizes[r]);
    EXPECT_EQ(uploads[r].tag, didDefault);
    for (std::size_t i = 0; i < sizes[r]; ++i, ++next) {
      EXPECT_EQ(uploads[r].song_ids[i], "s" + std::to_string(next));
      EXPECT_GT(uploads[r].listen_ids[i], last_id);
      last_id = uploads[r].listen_ids[i];
    }
  }
  // What went out is what the table held.
  const auto received = server_->requests();
  ASSERT_EQ(received.size(), 3u);
  // s249 is the last of the 250 songs, and 60 is the time zone that store_listens writes.
  EXPECT_NE(received[2].body.find(R"("songId":"s249","sourceType":"list","timeZone":60)"),
            std::string::npos)
      << received[2].body;
}

// A removal the library refuses for one listen is logged with that
// listen's reason, though the rows after it were deleted meanwhile; the
// removal is undone.
TEST_F(UploadListensCommandTest, ARefusedRemovalIsLoggedWithItsOwnReasonAndUndone) {
  // The trigger and the removal below name these rows by the ids 1, 2 and 3, so they have to be
  // the first rows of the table.
  store_listens(3);
  // RAISE(ABORT) undoes only the failing statement and leaves the transaction open. Rows 2 and 3
  // come back only through the command's own rollback.
  exec(
      "CREATE TRIGGER keep_first BEFORE DELETE ON song_listens WHEN old.listen_id = 1 "
      "BEGIN SELECT RAISE(ABORT, 'the first listen stays'); END");
  enable_error_log();
  ::testing::internal::CaptureStderr();
  remove_listens_command({1, 2, 3}, didDefault).execute();
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The newline in the searched text shows that the message ends with the trigger's reason.
  EXPECT_NE(log.find("couldn't delete 3 listens: the first listen stays\n"), std::string::npos)
      << log;
  EXPECT_EQ(stored(), 3);
}

TEST_F(UploadListensCommandTest, ListensOfAFailedUploadStayForTheNext) {
  struct row {
    const char* name;
    stand_in::scripted_reply reply;
    const char* log;
  };
  // The three failures are an error inside a reply that arrived, a connection dropped without a
  // reply, and an HTTP status of 500. Only the first brings a message to log.
  stand_in::scripted_reply error_reply;
  error_reply.content_type = std::string("application/json");
  error_reply.body = R"({"id":7,"jsonrpc":"2.0","error":{"code":3,"message":"not now"}})";
  stand_in::scripted_reply dropped;
  dropped.drop = true;
  stand_in::scripted_reply server_error;
  server_error.status = 500;
  const row cases[] = {{"error reply", error_reply, ": ERROR: upload_listens: message = not now\n"},
                       {"dropped", dropped, ": ERROR: upload_listens internal error\n"},
                       {"status 500", server_error, ": ERROR: upload_listens internal error\n"}};
  // Stored once for all cases. Each case can send the rows again only if the failed upload before
  // it released its claims; otherwise the request count below would be 0.
  store_listens(3);
  enable_error_log();
  for (const row& c : cases) {
    SCOPED_TRACE(c.name);
    server_->clear_requests();
    ASSERT_TRUE(server_->script(c.reply));
    ::testing::internal::CaptureStderr();
    upload_listens_command(didDefault).execute();
    // First the request and its completion finish, then the queue runs whatever the completion
    // added. A wrongly queued removal would thus have run before the rows are counted.
    settle_requests();
    testing::drain(async_queue::instance());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(server_->requests().size(), 1u);
    EXPECT_EQ(stored(), 3);
    EXPECT_NE(err.find(c.log), std::string::npos) << err;
  }
  // The next upload sends the same listens and, accepted, removes them.
  const std::size_t before = posted().size();
  upload_listens_command(didDefault).execute();
  ASSERT_TRUE(eventually([&] { return stored() == 0; }));
  const std::vector<testing::posted_upload> uploads = posted();
  ASSERT_EQ(uploads.size(), before + 1);
  // front() is the first failed upload, so the same rows go out again in the same order.
  EXPECT_EQ(uploads.back().listen_ids, uploads.front().listen_ids);
}

// Deletion goes by the ids that were sent, not by clearing the table: old0 and old1 go, while
// new0, stored before the reply, stays.
TEST_F(UploadListensCommandTest, RowsStoredDuringAnUploadSurviveIt) {
  store_listens(2, "old");
  stand_in::scripted_reply slow;
  slow.pass_through = true;
  slow.delay_ms = 300;
  ASSERT_TRUE(server_->script(slow));
  upload_listens_command(didDefault).execute();
  // Once the request has arrived its batch is fixed, so new0 can't be part of it.
  ASSERT_TRUE(server_->wait_for_requests(1, std::chrono::seconds(10)));
  store_listens(1, "new");
  settle_requests();
  testing::drain(async_queue::instance());
  EXPECT_EQ(texts("SELECT listen_server_id FROM song_listens"), std::vector<std::string>{"new0"});
}

// A second upload while the first is still unanswered sends only the
// listens stored since: no listen goes out twice.
TEST_F(UploadListensCommandTest, OverlappingUploadsNeverSendAListenTwice) {
  store_listens(3, "old");
  stand_in::scripted_reply slow;
  slow.pass_through = true;
  slow.delay_ms = 1000;
  ASSERT_TRUE(server_->script(slow));
  upload_listens_command(didDefault).execute();
  ASSERT_TRUE(server_->wait_for_requests(1, std::chrono::seconds(10)));
  store_listens(2, "new");
  // The first upload still holds old0 to old2, so this one is left with new0 and new1.
  upload_listens_command(didDefault).execute();
  // The table is empty only after both uploads were answered and both removals ran.
  ASSERT_TRUE(eventually([&] { return stored() == 0; }));
  const std::vector<testing::posted_upload> uploads = posted();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].song_ids, (std::vector<std::string>{"old0", "old1", "old2"}));
  EXPECT_EQ(uploads[1].song_ids, (std::vector<std::string>{"new0", "new1"}));
  // Settled, the rows are free again: a third upload of an empty table
  // sends nothing, and a new listen goes out once.
  store_listens(1, "late");
  upload_listens_command(didDefault).execute();
  ASSERT_TRUE(eventually([&] { return stored() == 0; }));
  ASSERT_EQ(posted().size(), 3u);
  EXPECT_EQ(posted()[2].song_ids, (std::vector<std::string>{"late0"}));
}

TEST_F(UploadListensCommandTest, UploadsQueuedTogetherRunOnceAndAnEmptyTableSendsNothing) {
  upload_listens_command(didDefault).execute();
  // Waits until a request posted by mistake would have been recorded and sent; without it the two
  // checks could pass too early.
  settle_requests();
  EXPECT_TRUE(posted().empty());
  EXPECT_TRUE(server_->requests().empty());

  store_listens(5);
  // The closed gate holds the queue until both uploads are waiting in it. Otherwise the first
  // could run before the second is added, and they would not be queued together.
  testing::gate held;
  held.close(async_queue::instance());
  async_queue::instance().add_discardable(new upload_listens_command(didDefault));
  async_queue::instance().add_discardable(new upload_listens_command(didDefault));
  held.open();
  testing::drain(async_queue::instance());
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_EQ(posted()[0].listen_ids.size(), 5u);
}

}  // namespace
}  // namespace core2
