// A device's clock that is wrong, set right or stepped must never cost an
// edit. Two sync_peer processes of one account against both stand-ins on
// 127.0.0.1, Alpha with the machine's clock, Bravo with a time of day that
// the test sets and steps while it runs (tests/clock_shift.c, through a
// file). Edits are 3 s apart in real time; "later" is later in real time.
// After the rounds, whoever starts them, both libraries hold the later
// real change of every song, a later edit still wins afterwards, and
// neither library keeps a time in the future of the service's clock:
//
//   - a kept correction gone stale: B ran with its clock an hour off and
//     kept the correction; its clock was then set right. B starts without
//     the service, edits and deletes between A's edits, quits, and starts
//     again online;
//   - the same, but the service comes back while B still runs;
//   - B's clock jumps an hour, ahead or behind, while B runs, measured;
//   - B's library copied to a computer whose clock is 3 h behind: B edits
//     another field of songs whose year A edits before and after;
//   - two runs of B before a measurement, each off by its own error: an
//     offline run an hour ahead then a run with a right clock, and an
//     offline run whose time was right then a run whose kept correction
//     has gone stale; an offline run an hour ahead in an earlier boot,
//     whose error nobody can know, then a run with a right clock;
//   - the library held by another process at B's first measurement: B
//     stays unconfirmed (serving nothing) until a later reply re-dates its
//     stamps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "core_facade/tests/two_device_sync.h"

namespace core2 {
namespace {

using namespace std::chrono_literals;
using testing::device;
using testing::first_row;
using testing::kAsk;
using testing::query;
using testing::wait_past;
using testing::wait_until;
using testing::wall_seconds;

constexpr const char* kClock = "bravo.clock";
// What a device's log says of a call to the service that failed.
constexpr const char* kFailedCall = "json_request_base::transmit";

// Who asks first once both devices can sync.
enum class first_round { alpha, bravo };

class SyncClockEndToEnd : public testing::two_device_sync {
 protected:
  device& first(first_round who) { return who == first_round::alpha ? a_ : b_; }

  // The correction the device keeps; "<none>" before it measured one.
  std::string kept_offset(device& d) {
    return first_row(
        query(d.db(), "SELECT kv_value FROM kv_store WHERE kv_key = 'device_clock_offset_ms'"));
  }
  // Both devices' first sync, B's time of day `shift` seconds off, and B
  // measured its clock: it keeps the correction.
  void start_measured(std::int64_t shift) {
    ASSERT_NO_FATAL_FAILURE(start_both(6, 2, clock_from_file(kClock, shift)));
    ASSERT_TRUE(wait_until(
        [&] {
          const std::string kept = kept_offset(b_);
          return kept != "<none>" && std::llabs(std::atoll(kept.c_str()) + shift * 1000) < 5000;
        },
        60s, kAsk))
        << "B keeps the correction " << kept_offset(b_);
  }

  // The later real change of each song, on both devices.
  struct outcome {
    std::vector<std::pair<std::string, std::string>> years;  // title, year
    std::vector<std::string> gone;
  };
  bool holds_on_both(const outcome& want) {
    for (device* d : {&a_, &b_}) {
      for (const auto& year : want.years)
        if (year_of(*d, year.first) != year.second) return false;
      for (const std::string& title : want.gone)
        if (holds(*d, title)) return false;
    }
    return true;
  }
  std::string describe(const outcome& want) {
    std::string text;
    for (device* d : {&a_, &b_}) {
      text += d->name + ":";
      for (const auto& year : want.years)
        text += " " + year.first.substr(year.first.size() - 2) + "=" + year_of(*d, year.first);
      for (const std::string& title : want.gone)
        text += " " + title.substr(title.size() - 2) + (holds(*d, title) ? " held" : " gone");
      text += "; ";
    }
    return text;
  }
  // The latest time the library keeps (field, log or naming time).
  long long latest_time(device& d) {
    return std::atoll(
        first_row(query(d.db(),
                        "SELECT MAX((SELECT COALESCE(MAX(sft_time), 0) FROM song_field_times), "
                        "(SELECT COALESCE(MAX(cl_timestamp), 0) FROM change_log), (SELECT "
                        "COALESCE(MAX(playlist_named_at), 0) FROM playlists))"))
            .c_str());
  }
  std::string latest_times() {
    return "Alpha: " + std::to_string(latest_time(a_)) +
           "; Bravo: " + std::to_string(latest_time(b_)) + "; now " +
           std::to_string(static_cast<long long>(wall_seconds()));
  }
  bool no_time_in_the_future() {
    return latest_time(a_) <= wall_seconds() + 5 && latest_time(b_) <= wall_seconds() + 5;
  }

  // The rounds, `who` asking first, end on `want` and stay there; then a
  // later edit of A's of every song in `want` still wins.
  void expect_the_later_changes(first_round who, const outcome& want) {
    EXPECT_TRUE(sync_until_first(first(who), [&] { return holds_on_both(want); }))
        << describe(want);
    EXPECT_TRUE(stays_after_two_rounds([&] { return holds_on_both(want); })) << describe(want);
    EXPECT_TRUE(no_time_in_the_future()) << latest_times();

    const double settled_at = wall_seconds();
    ASSERT_TRUE(wait_past(settled_at, 3));
    outcome later;
    for (const auto& year : want.years) {
      later.years.emplace_back(year.first, "2020");
      ASSERT_NO_FATAL_FAILURE(run(a_, "edit year 2020 " + year.first));
    }
    EXPECT_TRUE(sync_until([&] { return holds_on_both(later); })) << describe(later);
    EXPECT_TRUE(stays_after_two_rounds([&] { return holds_on_both(later); })) << describe(later);
  }

  std::string year_of(device& d, const std::string& title) {
    return first_row(query(d.db(), {"SELECT song_year FROM songs WHERE song_title = ?", {title}}));
  }
  std::string copyright_of(device& d, const std::string& title) {
    return first_row(
        query(d.db(), {"SELECT song_copyright FROM songs WHERE song_title = ?", {title}}));
  }
  bool holds(device& d, const std::string& title) {
    return !query(d.db(), {"SELECT song_id FROM songs WHERE song_title = ?", {title}}).empty();
  }

  // The edits of the runs below, 3 s apart in real time: A edits X and Y;
  // B edits X, deletes Y, edits Z and deletes W; A edits Z and W. The
  // later real change of each: B's X, no Y, A's Z, W with A's year.
  outcome edit_around_b() {
    outcome want;
    const std::string x = a_.title(1), y = a_.title(2), z = a_.title(3), w = a_.title(4);
    EXPECT_NO_FATAL_FAILURE(run(a_, "edit year 1981 " + x));
    EXPECT_NO_FATAL_FAILURE(run(a_, "edit year 1982 " + y));
    EXPECT_TRUE(wait_past(wall_seconds(), 3));
    EXPECT_NO_FATAL_FAILURE(run(b_, "edit year 1991 " + x));
    EXPECT_NO_FATAL_FAILURE(run(b_, "delete " + y));
    EXPECT_NO_FATAL_FAILURE(run(b_, "edit year 1993 " + z));
    EXPECT_NO_FATAL_FAILURE(run(b_, "delete " + w));
    EXPECT_TRUE(wait_past(wall_seconds(), 3));
    EXPECT_NO_FATAL_FAILURE(run(a_, "edit year 2003 " + z));
    EXPECT_NO_FATAL_FAILURE(run(a_, "edit year 2004 " + w));
    want.years = {{x, "1991"}, {z, "2003"}, {w, "2004"}};
    want.gone = {y};
    return want;
  }
};

// ---- a kept correction gone stale

struct stale_case {
  const char* name;
  std::int64_t first_run_shift;     // B's time of day in the run that measured it
  bool service_returns_in_the_run;  // else B quits and starts again online
  first_round first;
};

class StaleKeptCorrection : public SyncClockEndToEnd,
                            public ::testing::WithParamInterface<stale_case> {};

// B measured its clock `first_run_shift` s off and kept the correction; its
// clock is set right; B starts with the service unreachable. A edits X and
// Y; then B edits X, deletes Y, edits Z and deletes W; then A edits Z and
// W. B reaches the service, in a new run or in the same. Both end with
// B's X, without Y, with A's Z and with W and A's year of it.
TEST_P(StaleKeptCorrection, TheLaterRealChangesWin) {
  const stale_case& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_measured(c.first_run_shift));
  ASSERT_NO_FATAL_FAILURE(stop(b_));
  // The clock is set right while B is stopped.
  std::string url;
  std::unique_ptr<testing::tcp_gate> gate = gated_service(url);
  ASSERT_TRUE(gate);
  ASSERT_NO_FATAL_FAILURE(start(b_, clock_from_file(kClock, 0), url));

  const outcome want = edit_around_b();
  ASSERT_FALSE(HasFailure());

  if (c.service_returns_in_the_run) {
    // The service comes back just after one of B's calls failed: B's next
    // try, and with it the measurement of its time, waits at least 10 s,
    // while A's round can ask B for its changes at once.
    const std::size_t failed = log_lines_with(b_, kFailedCall);
    ASSERT_TRUE(wait_until([&] { return log_lines_with(b_, kFailedCall) > failed; }, 60s, kAsk))
        << "B made no call to the service";
    ASSERT_TRUE(gate->open());
  } else {
    ASSERT_NO_FATAL_FAILURE(stop(b_));
    ASSERT_NO_FATAL_FAILURE(start(b_, clock_from_file(kClock, 0)));
  }
  ASSERT_NO_FATAL_FAILURE(expect_the_later_changes(c.first, want));
}

INSTANTIATE_TEST_SUITE_P(
    SyncClockEndToEnd, StaleKeptCorrection,
    ::testing::Values(stale_case{"AheadInANewRunAlphaFirst", -3600, false, first_round::alpha},
                      stale_case{"AheadInANewRunBravoFirst", -3600, false, first_round::bravo},
                      stale_case{"BehindInANewRunAlphaFirst", 3600, false, first_round::alpha},
                      stale_case{"BehindInANewRunBravoFirst", 3600, false, first_round::bravo},
                      stale_case{"AheadInTheSameRunAlphaFirst", -3600, true, first_round::alpha},
                      stale_case{"AheadInTheSameRunBravoFirst", -3600, true, first_round::bravo},
                      stale_case{"BehindInTheSameRunAlphaFirst", 3600, true, first_round::alpha},
                      stale_case{"BehindInTheSameRunBravoFirst", 3600, true, first_round::bravo}),
    [](const ::testing::TestParamInfo<stale_case>& info) { return info.param.name; });

// ---- a clock that jumps while the device runs

struct jump_case {
  const char* name;
  std::int64_t jump;  // B's time of day jumps by this much
  first_round first;
};

class ClockJump : public SyncClockEndToEnd, public ::testing::WithParamInterface<jump_case> {};

// Both measured; B's clock jumps. The device whose stamps the jump would
// make the later edits its own edits first: B, when its clock jumped
// ahead, edits X and Y, and A later edits X and deletes Y; when it jumped
// behind, A edits X and Y, and B later edits X and deletes Y. Both end
// with the later device's X, without Y.
TEST_P(ClockJump, TheLaterRealChangesWin) {
  const jump_case& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_measured(0));
  ASSERT_NO_FATAL_FAILURE(set_clock(kClock, c.jump));
  device& earlier = c.jump > 0 ? b_ : a_;
  device& later = c.jump > 0 ? a_ : b_;
  const std::string x = a_.title(1), y = a_.title(2);
  ASSERT_NO_FATAL_FAILURE(run(earlier, "edit year 1971 " + x));
  ASSERT_NO_FATAL_FAILURE(run(earlier, "edit year 1972 " + y));
  ASSERT_TRUE(wait_past(wall_seconds(), 3));
  ASSERT_NO_FATAL_FAILURE(run(later, "edit year 1999 " + x));
  ASSERT_NO_FATAL_FAILURE(run(later, "delete " + y));
  outcome want;
  want.years = {{x, "1999"}};
  want.gone = {y};
  ASSERT_NO_FATAL_FAILURE(expect_the_later_changes(c.first, want));
}

INSTANTIATE_TEST_SUITE_P(
    SyncClockEndToEnd, ClockJump,
    ::testing::Values(jump_case{"AheadAlphaFirst", 3600, first_round::alpha},
                      jump_case{"AheadBravoFirst", 3600, first_round::bravo},
                      jump_case{"BehindAlphaFirst", -3600, first_round::alpha},
                      jump_case{"BehindBravoFirst", -3600, first_round::bravo}),
    [](const ::testing::TestParamInfo<jump_case>& info) { return info.param.name; });

// ---- a library copied to a computer whose clock is behind

class CopiedBehind : public SyncClockEndToEnd, public ::testing::WithParamInterface<first_round> {};

// B merged A's years of X and Y; its library goes to a computer whose
// clock is 3 h behind. B starts there without the service and edits the
// copyright of X and Y; A edits the year of X 3 s before and that of Y 3 s
// after. Once B reaches the service, both keep A's later years and B's
// copyrights: the years B had merged were no stamps of B's run.
TEST_P(CopiedBehind, TheOtherFieldsOfTheSongsKeepTheirTimes) {
  ASSERT_NO_FATAL_FAILURE(start_measured(0));
  const std::string x = a_.title(1), y = a_.title(2);
  ASSERT_NO_FATAL_FAILURE(run(a_, "edit year 1971 " + x));
  ASSERT_NO_FATAL_FAILURE(run(a_, "edit year 1972 " + y));
  ASSERT_TRUE(sync_until([&] { return year_of(b_, x) == "1971" && year_of(b_, y) == "1972"; }))
      << "B has not merged A's years";
  ASSERT_NO_FATAL_FAILURE(stop(b_));
  std::string url;
  std::unique_ptr<testing::tcp_gate> gate = gated_service(url);
  ASSERT_TRUE(gate);
  ASSERT_NO_FATAL_FAILURE(start(b_, clock_from_file(kClock, -3 * 3600), url));

  ASSERT_NO_FATAL_FAILURE(run(a_, "edit year 1981 " + x));
  ASSERT_TRUE(wait_past(wall_seconds(), 3));
  ASSERT_NO_FATAL_FAILURE(run(b_, "edit copyright Mine " + x));
  ASSERT_NO_FATAL_FAILURE(run(b_, "edit copyright Mine " + y));
  ASSERT_TRUE(wait_past(wall_seconds(), 3));
  ASSERT_NO_FATAL_FAILURE(run(a_, "edit year 1982 " + y));
  ASSERT_TRUE(gate->open());

  auto settled = [&] {
    for (device* d : {&a_, &b_})
      if (year_of(*d, x) != "1981" || year_of(*d, y) != "1982" || copyright_of(*d, x) != "Mine" ||
          copyright_of(*d, y) != "Mine")
        return false;
    return true;
  };
  auto describe = [&] {
    std::string text;
    for (device* d : {&a_, &b_})
      text += d->name + ": X " + year_of(*d, x) + "/" + copyright_of(*d, x) + ", Y " +
              year_of(*d, y) + "/" + copyright_of(*d, y) + "; ";
    return text;
  };
  EXPECT_TRUE(sync_until_first(first(GetParam()), settled)) << describe();
  EXPECT_TRUE(stays_after_two_rounds(settled)) << describe();
  EXPECT_TRUE(no_time_in_the_future()) << latest_times();
}

INSTANTIATE_TEST_SUITE_P(SyncClockEndToEnd, CopiedBehind,
                         ::testing::Values(first_round::alpha, first_round::bravo),
                         [](const ::testing::TestParamInfo<first_round>& info) {
                           return info.param == first_round::alpha ? "AlphaFirst" : "BravoFirst";
                         });

// ---- two runs, each off by its own error

struct runs_case {
  const char* name;
  std::int64_t measured_shift;  // B's time of day when it measured and kept its correction
  std::int64_t offline_shift;   // in the run without the service
  std::int64_t online_shift;    // in the next run, with the service
  first_round first;
};

class TwoRuns : public SyncClockEndToEnd, public ::testing::WithParamInterface<runs_case> {};

// B measured and kept its correction, then runs without the service with
// its time of day at `offline_shift` and edits between A's edits; it quits
// and starts again with the service, its time of day at `online_shift`.
// The first run's stamps move by that run's error, not the second's.
TEST_P(TwoRuns, EachRunKeepsTheLaterRealChanges) {
  const runs_case& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_measured(c.measured_shift));
  ASSERT_NO_FATAL_FAILURE(stop(b_));
  std::string url;
  std::unique_ptr<testing::tcp_gate> gate = gated_service(url);
  ASSERT_TRUE(gate);
  ASSERT_NO_FATAL_FAILURE(start(b_, clock_from_file(kClock, c.offline_shift), url));
  const outcome want = edit_around_b();
  ASSERT_FALSE(HasFailure());
  ASSERT_NO_FATAL_FAILURE(stop(b_));
  ASSERT_NO_FATAL_FAILURE(start(b_, clock_from_file(kClock, c.online_shift)));
  ASSERT_NO_FATAL_FAILURE(expect_the_later_changes(c.first, want));
}

INSTANTIATE_TEST_SUITE_P(
    SyncClockEndToEnd, TwoRuns,
    ::testing::Values(runs_case{"AheadThenRightAlphaFirst", 0, 3600, 0, first_round::alpha},
                      runs_case{"AheadThenRightBravoFirst", 0, 3600, 0, first_round::bravo},
                      runs_case{"RightThenStaleAlphaFirst", 3600, 3600, 0, first_round::alpha},
                      runs_case{"RightThenStaleBravoFirst", 3600, 3600, 0, first_round::bravo}),
    [](const ::testing::TestParamInfo<runs_case>& info) { return info.param.name; });

// ---- a run of an earlier boot

// B measured its clock; it stops, and the machine boots again with the
// clock an hour ahead; B runs without the service and edits between A's
// edits; the machine boots again with the clock right and B starts with
// the service. How far B's offline run was off nobody can know: its stamps
// come just after the newest time B's library held when the run began, so
// they beat none of A's changes made since (A's years stay, the songs B
// deleted stay with A's later edits), and nothing lies in the future.
class EarlierBoot : public SyncClockEndToEnd, public ::testing::WithParamInterface<first_round> {};

TEST_P(EarlierBoot, ARunWhoseErrorCannotBeKnownBeatsNoLaterChange) {
  ASSERT_NO_FATAL_FAILURE(start_measured(0));
  ASSERT_NO_FATAL_FAILURE(stop(b_));
  // The machine is down a while: B's run begins well after its last stamp.
  ASSERT_TRUE(wait_past(wall_seconds(), 10));
  std::string url;
  std::unique_ptr<testing::tcp_gate> gate = gated_service(url);
  ASSERT_TRUE(gate);
  ASSERT_NO_FATAL_FAILURE(start(
      b_, clock_from_file_in_boot(kClock, 3600, "00000000-0000-4000-8000-00000000000a"), url));
  outcome want = edit_around_b();
  ASSERT_FALSE(HasFailure());
  ASSERT_NO_FATAL_FAILURE(stop(b_));
  ASSERT_NO_FATAL_FAILURE(
      start(b_, clock_from_file_in_boot(kClock, 0, "00000000-0000-4000-8000-00000000000b")));
  want.years = {
      {a_.title(1), "1981"}, {a_.title(2), "1982"}, {a_.title(3), "2003"}, {a_.title(4), "2004"}};
  want.gone.clear();
  ASSERT_NO_FATAL_FAILURE(expect_the_later_changes(GetParam(), want));
  EXPECT_GE(log_lines_with(b_, "cannot be known"), 1u);
}

INSTANTIATE_TEST_SUITE_P(SyncClockEndToEnd, EarlierBoot,
                         ::testing::Values(first_round::alpha, first_round::bravo),
                         [](const ::testing::TestParamInfo<first_round>& info) {
                           return info.param == first_round::alpha ? "AlphaFirst" : "BravoFirst";
                         });

// ---- the library busy at the first measurement

// B's kept correction has gone stale (its clock set right since); B edits
// between A's edits without the service. When the service comes back,
// another process holds B's library past the busy timeout: B's time stays
// unconfirmed and B gives A nothing. Once the library is free, a later
// reply re-dates B's stamps, and both keep the later real changes.
TEST_F(SyncClockEndToEnd, ABusyLibraryAtTheFirstMeasurementKeepsTheDeviceUnconfirmed) {
  ASSERT_NO_FATAL_FAILURE(start_measured(3600));
  ASSERT_NO_FATAL_FAILURE(stop(b_));
  std::string url;
  std::unique_ptr<testing::tcp_gate> gate = gated_service(url);
  ASSERT_TRUE(gate);
  ASSERT_NO_FATAL_FAILURE(start(b_, clock_from_file(kClock, 0), url));
  const outcome want = edit_around_b();
  ASSERT_FALSE(HasFailure());

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(b_.db().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // B's first reply waits for the library for the whole busy timeout (and
  // every other writer of B's waits behind it).
  const std::size_t busy = log_lines_with(b_, "database is locked");
  ASSERT_TRUE(gate->open());
  const bool waited =
      wait_until([&] { return log_lines_with(b_, "database is locked") > busy; }, 180s, kAsk);
  // Meanwhile B serves nothing: A's round ends without B's changes.
  const std::size_t from = a_.process->line_count();
  a_.process->send("sync");
  const bool ended = wait_until([&] { return round_ended(a_, from); }, 90s, kAsk);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_TRUE(waited) << "B's first measurement did not meet the busy library";
  EXPECT_TRUE(ended);
  EXPECT_TRUE(holds(a_, want.gone[0])) << "B served its stamps unconfirmed";
  ASSERT_NO_FATAL_FAILURE(expect_the_later_changes(first_round::bravo, want));
}

}  // namespace
}  // namespace core2
