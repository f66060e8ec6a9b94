/*
 * Checks when listen_tracker queues an upload and what that upload holds, using the real async
 * queue and the requests recorded by the listens_service fixture. add_listen only queues work, so
 * the tests drain the queue before they look at rows or requests. The time-zone test needs no
 * library: it changes TZ for the process and calls time_zone_at directly.
 */
#include "listens/listen_tracker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "async_queue/tests/queue_probes.h"
#include "listens/tests/listens_service.h"

namespace core2 {
namespace {

using ListenTrackerTest = testing::listens_service;

// The upload is due once stored rows and new listens together reach ten: 3 + 7 and 0 + 10. With 57
// stored, the first new listen is enough.
TEST_F(ListenTrackerTest, StoredRowsCountTowardsTheTenthListenThatUploadsAll) {
  struct row {
    int stored_at_start;
    int uploading_listen;  // the listen after start that queues the upload
  } const cases[] = {{3, 7}, {57, 1}, {0, 10}};
  for (const row& c : cases) {
    SCOPED_TRACE(c.stored_at_start);
    exec("DELETE FROM song_listens");
    store_listens(c.stored_at_start);
    // Uploads of earlier cases stay in the record, so each case counts from here.
    const std::size_t before = posted().size();
    listen_tracker tracker(async_queue::instance(), didDefault);
    EXPECT_EQ(tracker.counter(), c.stored_at_start);
    for (int i = 1; i <= c.uploading_listen; ++i) {
      // Looks before adding listen i, so an upload caused too early by listen i - 1 is caught.
      ASSERT_EQ(posted().size(), before) << "upload before listen " << i;
      tracker.add_listen("p" + std::to_string(i), i, "playlist", "skip", "ordered");
      testing::drain(async_queue::instance());
    }
    ASSERT_EQ(posted().size(), before + 1);
    EXPECT_EQ(tracker.counter(), 0);
    // 3 + 7 gives 10 songs and 57 + 1 gives 58, with the newest listen last.
    EXPECT_EQ(posted().back().song_ids.size(),
              static_cast<std::size_t>(c.stored_at_start + c.uploading_listen));
    EXPECT_EQ(posted().back().song_ids.back(), "p" + std::to_string(c.uploading_listen));
    EXPECT_EQ(posted().back().time_zones.back(), tracker.time_zone());
    // The rows go only after the reply, on other threads, hence the polling. Waiting also keeps
    // this removal out of the next case.
    ASSERT_TRUE(eventually([&] { return stored() == 0; }));
  }
  // Afterwards every tenth listen uploads again.
  listen_tracker tracker(async_queue::instance(), didDefault);
  EXPECT_EQ(tracker.counter(), 0);
  const std::size_t before = posted().size();
  for (std::size_t round = 1; round <= 2; ++round) {
    // Nine listens stay one short of the limit. In the second round it doesn't matter whether the
    // first round's rows are deleted yet, because the running counter decides, not the table.
    for (int i = 0; i < 9; ++i) tracker.add_listen("q", 0, "", "play", "");
    testing::drain(async_queue::instance());
    EXPECT_EQ(posted().size(), before + round - 1);
    tracker.add_listen("q", 0, "", "play", "");
    testing::drain(async_queue::instance());
    EXPECT_EQ(posted().size(), before + round);
  }
}

TEST_F(ListenTrackerTest, ListenWithoutServerIdIsNeitherStoredNorCounted) {
  listen_tracker tracker(async_queue::instance(), didDefault);
  tracker.add_listen("", 12, "list", "pause", "ordered");
  testing::drain(async_queue::instance());
  EXPECT_EQ(tracker.counter(), 0);
  EXPECT_EQ(stored(), 0);
  tracker.add_listen("srv", 12, "", "pause", "");
  testing::drain(async_queue::instance());
  EXPECT_EQ(tracker.counter(), 1);
  EXPECT_EQ(texts("SELECT listen_server_id || '|' || listen_action || '|' || listen_end_time || "
                  "'|' || listen_time_zone FROM song_listens"),
            std::vector<std::string>{"srv|pause|12|" + std::to_string(tracker.time_zone())});
}

// 12:00 UTC on the given day.
std::time_t noon_utc(int year, int month, int day) {
  std::tm t{};
  // tm counts years from 1900 and months from 0, so July 2026 becomes 126 and 6.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  // timegm reads the fields as UTC; mktime would read them in the process's own zone.
  return timegm(&t);
}

TEST(ListenTrackerTimeZoneTest, OffsetFollowsDaylightSaving) {
  struct row {
    const char* zone;
    std::time_t when;
    int minutes;
  } const cases[] = {
      {"Europe/Berlin", noon_utc(2026, 7, 1), 120},
      {"Europe/Berlin", noon_utc(2026, 1, 15), 60},
      {"America/New_York", noon_utc(2026, 7, 1), -240},
      {"America/New_York", noon_utc(2026, 1, 15), -300},
      {"Asia/Kolkata", noon_utc(2026, 7, 1), 330},
      {"UTC", noon_utc(2026, 7, 1), 0},
  };
  const char* saved = std::getenv("TZ");
  // Copied, because setenv may invalidate the text that getenv returned.
  const std::string old = saved != nullptr ? saved : "";
  for (const row& c : cases) {
    setenv("TZ", c.zone, 1);
    // localtime_r need not reread TZ by itself, so tzset has to follow each change.
    tzset();
    EXPECT_EQ(listen_tracker::time_zone_at(c.when), c.minutes) << c.zone << " " << c.when;
  }
  // A TZ that was not set before is removed again, not left behind as an empty value.
  if (saved != nullptr)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace core2
