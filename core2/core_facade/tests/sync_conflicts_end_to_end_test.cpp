// Conflicts between two devices of one account, from outside: both
// stand-ins and two sync_peer processes with homes of their own on
// 127.0.0.1, their libraries read from their files with SQLite. Each case
// is a user's life that used to lose work silently:
//
//   - B's clock runs an hour ahead (the process reads its time of day
//     through tests/clock_shift.c): B edits a song's year and another
//     song; 3 s later A edits the same year and deletes the other song.
//     After the rounds both keep A's year and the song stays deleted;
//   - the same with B started again with the web service unreachable (its
//     connections refused until a gate opens) after an earlier run measured
//     its clock: B stamps with the correction it kept, and when its clock
//     moved between the runs, the first measurement shifts what it stamped;
//   - A's library file is replaced by an older copy of itself (twice: once
//     with fewer changes made afterwards than B had merged, once with
//     more): what A does after each restore reaches B;
//   - B deletes the playlist "Gig" and makes a new "Gig" while A is away;
//     2 s later A, with B away, deletes its old "Gig": the new one stays
//     on both. A moves the last song of "Order" to the front; 2 s later B
//     appends a song: both keep A's order with B's song after it;
//   - another tool writes into B's library file while B runs (an 8 MiB
//     title, a new song whose title is a blob that is no UTF-8, a sync
//     point of an unknown type under a 100,000-character name, a last
//     change-log row of 8 MiB, from which the anchor of B's history that
//     A keeps is built): A refuses those rows, says so in its log, and
//     merges the rest.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <picojson.h>
#include <boost/filesystem/operations.hpp>

#include "core/testing/peer_process.h"
#include "core/testing/stand_in_processes.h"
#include "core/testing/tcp_gate.h"
#include "core_facade/tests/device_processes.h"
#include "dbschema/db_schema.h"
#include "orm/dbo.h"
#include "orm/sqlite3stmt.h"
#include "utils/json_text.h"
#include "utils/testing/temp_dir.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using testing::child;
using testing::device;
using testing::query;
using testing::wait_until;

constexpr std::chrono::milliseconds kAsk{100};

// The wall clock of the machine (the stand-ins' clock), in seconds.
double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Waits until the wall clock has passed `mark` + `seconds`: the next
// change happens that much later in real time.
bool wait_past(double mark, double seconds) {
  return wait_until([&] { return wall_seconds() >= mark + seconds; }, 30s,
                    std::chrono::milliseconds(20));
}

std::string first_row(const std::vector<std::string>& rows) {
  return rows.empty() ? std::string("<none>") : rows[0];
}

class SyncConflictsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    servers_ = std::make_unique<testing::stand_in_processes>(
        dir_.path(), std::vector<std::string>{}, std::vector<std::string>{});
    ASSERT_TRUE(servers_->start(HV_RENDEZVOUS_SERVER, HV_WEBSERVICE_SERVER));
  }

  void TearDown() override {
    if (!HasFailure()) return;
    for (const char* log : {"Alpha", "Bravo", "webservice"}) {
      std::ifstream in(dir_.file(std::string(log) + ".log"));
      std::vector<std::string> kept;
      for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '\t' && line.find("PING") == std::string::npos &&
            line.find("ping ") == std::string::npos && line.find("STATUS") == std::string::npos)
          kept.push_back(line);
      std::printf("---- the last lines of %s.log\n", log);
      for (size_t i = kept.size() > 60 ? kept.size() - 60 : 0; i < kept.size(); ++i)
        std::printf("%s\n", kept[i].c_str());
    }
  }

  void make_device(device& d, const std::string& name, int songs) {
    d.name = name;
    d.home = dir_.path() / name;
    fs::create_directories(d.music());
    for (int n = 1; n <= songs; ++n) d.make_song(n);
  }

  // Starts (or starts again) the device and waits for "ready"; `prefix`
  // goes before the program (an environment for it).
  void start(device& d, const std::vector<std::string>& prefix = {},
             const std::string& service = std::string()) {
    d.process.reset();
    std::vector<std::string> args = prefix;
    const std::vector<std::string> rest = {
        HV_SYNC_PEER,       d.home.string(),
        "--service",        service.empty() ? servers_->service_url() : service,
        "--rendezvous",     servers_->rendezvous_address(),
        "--account",        "gig",
        "--password",       "order",
        "--device",         d.name,
        "--tick-ms",        "100",
        "--enable-logging", "--events"};
    args.insert(args.end(), rest.begin(), rest.end());
    d.process = std::make_unique<child>(args, dir_.file(d.name + ".log"));
    std::string line;
    ASSERT_TRUE(d.process->wait_line("ready ", &line, 180s)) << d.name << " did not come up";
    picojson::value v;
    ASSERT_TRUE(parse_json(line.substr(6), v) && v.is<picojson::object>()) << line;
    d.user_id = testing::text_of(v.get<picojson::object>(), "user_id");
    ASSERT_EQ(d.user_id.size(), 32u) << line;
  }

  void stop(device& d) {
    d.process->signal(SIGTERM);
    int status = 0;
    ASSERT_TRUE(d.process->wait_exit(60s, &status)) << d.name << " did not stop";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << d.name << ": " << status;
    d.process.reset();
  }

  // A command of sync_peer's that answers "done".
  void run(device& d, const std::string& command) {
    const picojson::object done = d.process->ask(command, "done");
    auto ok = done.find("ok");
    ASSERT_TRUE(ok != done.end() && ok->second.is<bool>() && ok->second.get<bool>())
        << d.name << ": " << command;
  }

  // Both libraries hold the other's songs (the first sync has ended).
  bool first_sync_done() {
    return !a_.remote_titles().empty() && a_.remote_titles() == b_.local_titles() &&
           b_.remote_titles() == a_.local_titles();
  }

  void start_both(int a_songs, int b_songs, const std::vector<std::string>& b_prefix = {}) {
    ASSERT_NO_FATAL_FAILURE(make_device(a_, "Alpha", a_songs));
    ASSERT_NO_FATAL_FAILURE(make_device(b_, "Bravo", b_songs));
    ASSERT_NO_FATAL_FAILURE(start(a_));
    ASSERT_NO_FATAL_FAILURE(start(b_, b_prefix));
    ASSERT_TRUE(wait_until([&] { return first_sync_done(); }, 120s, kAsk))
        << "A holds " << a_.remote_titles().size() << " of B's songs, B "
        << b_.remote_titles().size() << " of A's";
  }

  // Rounds both ways until `settled` holds; false when it did not within
  // the limit.
  bool sync_until(const std::function<bool()>& settled, std::chrono::seconds limit = 120s) {
    auto next_round = std::chrono::steady_clock::now();
    return wait_until(
        [&] {
          if (settled()) return true;
          if (std::chrono::steady_clock::now() >= next_round) {
            a_.process->send("sync");
            b_.process->send("sync");
            next_round = std::chrono::steady_clock::now() + 3s;
          }
          return false;
        },
        limit, kAsk);
  }

  // Two more rounds each way have ended (each device's transfer from the
  // other ended, merged or with nothing to send) and `still` holds after
  // them.
  bool stays_after_two_rounds(const std::function<bool()>& still) {
    for (int round = 0; round < 2; ++round) {
      const std::size_t from_a = a_.process->line_count(), from_b = b_.process->line_count();
      a_.process->send("sync");
      b_.process->send("sync");
      const bool ended =
          wait_until([&] { return round_ended(a_, from_a) && round_ended(b_, from_b); }, 60s, kAsk);
      if (!ended || !still()) return false;
    }
    return true;
  }
  // Whether the device reported the end of a database transfer (merged, or
  // a failure such as nothing to send) from its `from`-th line on.
  static bool round_ended(device& d, std::size_t from) {
    for (const std::string& line : d.process->lines(from)) {
      if (line.compare(0, 6, "event ") != 0) continue;
      picojson::value v;
      if (!parse_json(line.substr(6), v) || !v.is<picojson::object>()) continue;
      const double code = testing::number_of(v.get<picojson::object>(), "sync");
      if (v.get<picojson::object>().count("sync") != 0 && code != 1) return true;
    }
    return false;
  }

  // The environment of a device whose time of day runs `seconds` ahead.
  static std::vector<std::string> clock_ahead(int seconds) {
    std::vector<std::string> shifted = {"env", "LD_PRELOAD=" HV_CLOCK_SHIFT,
                                        "HARMOVANTA_CLOCK_SHIFT_S=" + std::to_string(seconds)};
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The sanitizer's runtime must otherwise come first in the preload list.
    shifted.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                      (asan != nullptr && asan[0] != '\0' ? ":" : "") + "verify_asan_link_order=0");
    return shifted;
  }

  // B edits the year of `kept` to `b_year` and the year of `deleted`; 3 s
  // later A edits the year of `kept` to `a_year` and deletes `deleted`.
  void edit_then_later(const std::string& kept, const std::string& deleted,
                       const std::string& b_year, const std::string& a_year) {
    ASSERT_NO_FATAL_FAILURE(run(b_, "edit year " + b_year + " " + kept));
    ASSERT_NO_FATAL_FAILURE(run(b_, "edit year 1980 " + deleted));
    const double edited_at = wall_seconds();
    ASSERT_TRUE(wait_past(edited_at, 3));
    ASSERT_NO_FATAL_FAILURE(run(a_, "edit year " + a_year + " " + kept));
    ASSERT_NO_FATAL_FAILURE(run(a_, "delete " + deleted));
  }
  // After the rounds both keep A's year `a_year` of `kept` and neither
  // holds `deleted`, and two more rounds change nothing.
  void expect_the_later_edits_win(const std::string& kept, const std::string& deleted,
                                  const std::string& a_year) {
    auto settled = [&] {
      return year_of(a_, kept) == a_year && year_of(b_, kept) == a_year && !holds(a_, deleted) &&
             !holds(b_, deleted);
    };
    auto describe = [&] {
      return "year of " + kept + ": A " + year_of(a_, kept) + ", B " + year_of(b_, kept) + "; " +
             deleted + " on A: " + std::to_string(holds(a_, deleted)) +
             ", on B: " + std::to_string(holds(b_, deleted));
    };
    EXPECT_TRUE(sync_until(settled)) << describe();
    EXPECT_TRUE(stays_after_two_rounds(settled)) << describe();
  }

  std::string year_of(device& d, const std::string& title) {
    return first_row(query(d.db(), {"SELECT song_year FROM songs WHERE song_title = ?", {title}}));
  }
  bool holds(device& d, const std::string& title) {
    return !query(d.db(), {"SELECT song_id FROM songs WHERE song_title = ?", {title}}).empty();
  }
  long long last_change(device& d) {
    return std::atoll(first_row(query(d.db(), "SELECT MAX(cl_id) FROM change_log")).c_str());
  }

  testing::temp_dir dir_;
  std::unique_ptr<testing::stand_in_processes> servers_;
  device a_, b_;
};

// ---- a clock an hour ahead

TEST_F(SyncConflictsEndToEnd, AClockAnHourAheadWinsNoConflict) {
  // B reads its time of day an hour ahead, from its start on.
  ASSERT_NO_FATAL_FAILURE(start_both(4, 4, clock_ahead(3600)));
  // The premise: B's time of day is an hour ahead of A's.
  EXPECT_TRUE(wait_until(
      [&] {
        const double b_now = std::atof(
            first_row(query(b_.db(), "SELECT MAX(sp_last_sync_timestamp) FROM sync_points"))
                .c_str());
        return b_now > wall_seconds() + 3000;
      },
      60s, kAsk))
      << "B's sync point does not carry its shifted time of day";

  const std::string kept = b_.title(1), deleted = b_.title(2);
  ASSERT_NO_FATAL_FAILURE(edit_then_later(kept, deleted, "1971", "1972"));
  ASSERT_NO_FATAL_FAILURE(expect_the_later_edits_win(kept, deleted, "1972"));
  // B stamped its edit on the service's scale, not an hour ahead.
  const long long stamped = std::atoll(
      first_row(query(b_.db(),
                      "SELECT MAX(sft_time) FROM song_field_times JOIN songs ON sft_song_id = "
                      "song_id WHERE sft_field = 7"))
          .c_str());
  EXPECT_LT(stamped, wall_seconds() + 60) << "B's times are still an hour ahead";
}

// ---- a clock an hour ahead on a device that starts without the service

// B measured its clock against the service in an earlier run. It starts
// again with the service unreachable (its connections refused), its time
// of day ahead by `offline_shift` s, and edits a song's year and another
// song; 3 s later A, online, edits the same year and deletes the other
// song. Then B reaches the service. Both keep A's year and the deletion:
// B stamped its edits with the correction it kept, and when its clock was
// moved between the runs, the first measurement shifts what B stamped
// before it.
struct offline_clock_case {
  const char* name;
  int offline_shift;
};

class OfflineClockAhead : public SyncConflictsEndToEnd,
                          public ::testing::WithParamInterface<offline_clock_case> {};

TEST_P(OfflineClockAhead, WinsNoConflict) {
  ASSERT_NO_FATAL_FAILURE(start_both(4, 4, clock_ahead(3600)));
  // The premise: B measured and kept its correction of about an hour.
  const auto kept_offset = [&] {
    return std::atoll(first_row(query(b_.db(),
                                      "SELECT kv_value FROM kv_store WHERE kv_key = "
                                      "'device_clock_offset_ms'"))
                          .c_str());
  };
  ASSERT_TRUE(wait_until([&] { return std::llabs(kept_offset() + 3600000) < 5000; }, 60s, kAsk))
      << "B keeps the correction " << kept_offset();
  ASSERT_NO_FATAL_FAILURE(stop(b_));

  // B again, with its connections to the service refused until the gate
  // opens.
  const std::string url = servers_->service_url();
  const std::size_t colon = url.rfind(':');
  ASSERT_NE(colon, std::string::npos) << url;
  testing::tcp_gate gate(std::atoi(url.c_str() + colon + 1));
  ASSERT_NE(gate.port(), 0);
  ASSERT_NO_FATAL_FAILURE(start(b_, clock_ahead(GetParam().offline_shift),
                                url.substr(0, colon + 1) + std::to_string(gate.port())));
  const std::string kept = b_.title(1), deleted = b_.title(2);
  ASSERT_NO_FATAL_FAILURE(edit_then_later(kept, deleted, "2001", "2002"));
  ASSERT_TRUE(gate.open());
  ASSERT_NO_FATAL_FAILURE(expect_the_later_edits_win(kept, deleted, "2002"));
}

INSTANTIATE_TEST_SUITE_P(
    SyncConflictsEndToEnd, OfflineClockAhead,
    ::testing::Values(offline_clock_case{"TheSameHourAhead", 3600},
                      offline_clock_case{"TwoHoursAheadAfterTheClockMoved", 7200}),
    [](const ::testing::TestParamInfo<offline_clock_case>& info) { return info.param.name; });

// ---- a library restored from an older copy of itself

TEST_F(SyncConflictsEndToEnd, ARestoredLibraryStillSendsWhatIsDoneAfterTheRestore) {
  ASSERT_NO_FATAL_FAILURE(start_both(20, 3));
  // A's library as it is now, copied while A is stopped, as a backup would.
  ASSERT_NO_FATAL_FAILURE(stop(a_));
  const fs::path backup = dir_.path() / "backup";
  fs::create_directories(backup);
  for (fs::directory_iterator it(a_.data()), end; it != end; ++it)
    if (it->path().filename().string().compare(0, 14, "harmovanta.db") == 0)
      fs::copy_file(it->path(), backup / it->path().filename());
  auto restore = [&] {
    for (fs::directory_iterator it(a_.data()), end; it != end; ++it)
      if (it->path().filename().string().compare(0, 14, "harmovanta.db") == 0)
        fs::remove(it->path());
    for (fs::directory_iterator it(backup), end; it != end; ++it)
      fs::copy_file(it->path(), a_.data() / it->path().filename());
  };
  ASSERT_NO_FATAL_FAILURE(start(a_));

  // Changes after the backup, which B merges.
  for (int n = 1; n <= 6; ++n)
    ASSERT_NO_FATAL_FAILURE(run(a_, "edit year " + std::to_string(1990 + n) + " " + a_.title(n)));
  const long long merged = last_change(a_);
  ASSERT_TRUE(sync_until([&] { return b_.last_sync_remote(a_) >= merged; }))
      << "B merged A up to " << b_.last_sync_remote(a_) << " of " << merged;
  ASSERT_EQ(year_of(b_, a_.title(6)), "1996");

  SCOPED_TRACE("restored, then fewer changes than B has merged");
  // B is away until A has made its change: merging B's first, A would
  // log them and pass B's position.
  ASSERT_NO_FATAL_FAILURE(stop(b_));
  ASSERT_NO_FATAL_FAILURE(stop(a_));
  restore();
  ASSERT_NO_FATAL_FAILURE(start(a_));
  ASSERT_LT(last_change(a_), merged);
  ASSERT_NO_FATAL_FAILURE(run(a_, "edit year 2001 " + a_.title(7)));
  ASSERT_LT(last_change(a_), b_.last_sync_remote(a_)) << "the case needs a shorter log";
  ASSERT_NO_FATAL_FAILURE(start(b_));
  EXPECT_TRUE(sync_until([&] { return year_of(b_, a_.title(7)) == "2001"; }))
      << "B never got the change A made after its restore";
  // B's edits that A lost with the restore come back to A.
  EXPECT_TRUE(sync_until([&] { return year_of(a_, a_.title(6)) == "1996"; }))
      << "A did not get back the changes it lost";

  // B has merged all of A's log as it is now.
  ASSERT_TRUE(sync_until([&] { return b_.last_sync_remote(a_) >= last_change(a_); }))
      << "B merged A up to " << b_.last_sync_remote(a_) << " of " << last_change(a_);

  SCOPED_TRACE("restored again, then more changes than B has merged");
  // B is away until A has made them, so that B's first question after the
  // restore finds a log as long as what it merged.
  const long long asked = b_.last_sync_remote(a_);
  ASSERT_NO_FATAL_FAILURE(stop(b_));
  ASSERT_NO_FATAL_FAILURE(stop(a_));
  restore();
  ASSERT_NO_FATAL_FAILURE(start(a_));
  std::printf("after the second restore A's log ends at %lld, B has merged A up to %lld\n",
              last_change(a_), asked);
  // A playlist made after the restore (nothing on B can bring it up
  // again), then changes of songs nothing has changed since the backup,
  // until A's log passes B's position.
  const picojson::object later = a_.process->ask("playlist 3 After the restore", "playlist");
  ASSERT_FALSE(later.empty());
  const std::vector<std::string> later_songs = a_.playlist("After the restore");
  ASSERT_EQ(later_songs.size(), 3u);
  std::vector<std::pair<std::string, std::string>> made;  // title, copyright
  for (int n = 8; last_change(a_) < asked + 2 && n <= 20; ++n) {
    made.emplace_back(a_.title(n), "again-" + std::to_string(n));
    ASSERT_NO_FATAL_FAILURE(
        run(a_, "edit copyright " + made.back().second + " " + made.back().first));
  }
  ASSERT_GE(last_change(a_), asked) << "the case needs a log that reaches B's position";
  ASSERT_NO_FATAL_FAILURE(start(b_));
  auto copyright_on_b = [&](const std::string& title) {
    return first_row(
        query(b_.db(), {"SELECT song_copyright FROM songs WHERE song_title = ?", {title}}));
  };
  EXPECT_TRUE(sync_until([&] {
    for (const auto& change : made)
      if (copyright_on_b(change.first) != change.second) return false;
    return true;
  })) << "B never got all the changes A made after its second restore: "
      << made.front().first << " has " << copyright_on_b(made.front().first);
  EXPECT_TRUE(sync_until([&] { return b_.playlist("After the restore") == later_songs; }))
      << "B never got the playlist A made after its second restore";
  EXPECT_TRUE(sync_until([&] {
    return year_of(a_, a_.title(7)) == "2001" && year_of(a_, a_.title(6)) == "1996";
  })) << "A did not get back the changes it lost";
  EXPECT_EQ(query(a_.db(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// ---- two playlist races

TEST_F(SyncConflictsEndToEnd, PlaylistRacesKeepBothChanges) {
  ASSERT_NO_FATAL_FAILURE(start_both(2, 6));
  const picojson::object gig = b_.process->ask("playlist 3 Gig", "playlist");
  const picojson::object order = b_.process->ask("playlist 4 Order", "playlist");
  ASSERT_FALSE(gig.empty());
  ASSERT_FALSE(order.empty());
  const double first_made_at = wall_seconds();
  const std::vector<std::string> old_order = b_.playlist("Order");
  ASSERT_EQ(old_order.size(), 4u);
  ASSERT_TRUE(sync_until([&] {
    return a_.playlist("Gig").size() == 3 && a_.playlist("Order") == old_order;
  })) << "A's \"Gig\" holds "
      << a_.playlist("Gig").size() << " songs";

  SCOPED_TRACE("B makes \"Gig\" again, A deletes its old \"Gig\" later");
  // A is away while B makes it again, and B while A deletes: A deletes the
  // "Gig" it knew, never the new one (a round in between would bring it).
  ASSERT_TRUE(wait_past(first_made_at, 2));
  ASSERT_NO_FATAL_FAILURE(stop(a_));
  ASSERT_NO_FATAL_FAILURE(run(b_, "drop Gig"));
  const picojson::object again = b_.process->ask("playlist 2 Gig", "playlist");
  ASSERT_FALSE(again.empty());
  const std::vector<std::string> new_gig = b_.playlist("Gig");
  ASSERT_EQ(new_gig.size(), 2u);
  const double made_at = wall_seconds();
  ASSERT_NO_FATAL_FAILURE(stop(b_));
  ASSERT_NO_FATAL_FAILURE(start(a_));

  SCOPED_TRACE("A moves the last song of \"Order\" to the front, B appends a song later");
  ASSERT_NO_FATAL_FAILURE(run(a_, "swap 0 3 Order"));
  const std::vector<std::string> reordered = a_.playlist("Order");
  ASSERT_EQ(reordered.front(), old_order.back());
  ASSERT_TRUE(wait_past(made_at, 2));
  ASSERT_EQ(a_.playlist("Gig").size(), 3u) << "A deletes the \"Gig\" it knew";
  ASSERT_NO_FATAL_FAILURE(run(a_, "drop Gig"));
  ASSERT_NO_FATAL_FAILURE(start(b_));
  const std::string appended = b_.title(6);
  ASSERT_NO_FATAL_FAILURE(run(b_, "append " + appended + "|Order"));
  std::vector<std::string> both = reordered;
  both.push_back(appended);

  auto settled = [&] {
    return a_.playlist("Gig") == new_gig && b_.playlist("Gig") == new_gig &&
           a_.playlist("Order") == both && b_.playlist("Order") == both;
  };
  auto describe = [&] {
    std::string text = "\"Gig\": A " + std::to_string(a_.playlist("Gig").size()) + " songs, B " +
                       std::to_string(b_.playlist("Gig").size()) + "; \"Order\": A";
    for (const std::string& t : a_.playlist("Order")) text += " " + t.substr(t.size() - 2);
    text += ", B";
    for (const std::string& t : b_.playlist("Order")) text += " " + t.substr(t.size() - 2);
    return text;
  };
  EXPECT_TRUE(sync_until(settled)) << describe();
  EXPECT_TRUE(stays_after_two_rounds(settled)) << describe();
}

// ---- a peer that serves a tampered library

TEST_F(SyncConflictsEndToEnd, ATamperedPeerPlantsNothing) {
  ASSERT_NO_FATAL_FAILURE(start_both(2, 4));
  {
    // Another tool writes into B's library file while B runs, with the
    // library's own SQL vocabulary so that its indexes stay sound.
    orm::proxied_dbo<orm::sqlite_copy_proxy> db(0, b_.db(), false, 10000, false);
    ASSERT_TRUE(db.open_status()) << db.open_status().to_string();
    ASSERT_TRUE(db_schema::register_functions(db));
    // A title of 8 MiB.
    ASSERT_TRUE(db.run({"UPDATE songs SET song_title = ? WHERE song_title = ?",
                        {std::string(8u << 20, 'x'), b_.title(1)}}));
    // A new song whose title is a blob that is no UTF-8.
    ASSERT_TRUE(
        db.exec("INSERT INTO songs (song_server_id, song_filename, song_content_hash, song_title, "
                "song_tag_state, song_track, song_disc_number, song_year, song_duration) VALUES "
                "('0000000100000000000000000000abcd', '/nowhere/planted.mp3', 77, x'c0ff41', 1, "
                "1, 1, 2000, 1000)"));
    // A third device's sync point of an unknown type under a long name.
    ASSERT_TRUE(db.run(
        {"INSERT INTO sync_points (sp_type, sp_name) VALUES (99, ?)", {std::string(100000, 'p')}}));
    // And one real change, which must still travel.
    ASSERT_TRUE(db.run({"UPDATE songs SET song_year = 1999 WHERE song_title = ?", {b_.title(3)}}));
    // The last row of the change log: 8 MiB.
    ASSERT_TRUE(
        db.run({"INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related) "
                "VALUES (3, 2, ?, 0)",
                {std::string(8u << 20, 'r')}}));
  }
  EXPECT_TRUE(sync_until([&] { return year_of(a_, b_.title(3)) == "1999"; }))
      << "B's real change did not reach A";
  EXPECT_TRUE(stays_after_two_rounds([&] { return year_of(a_, b_.title(3)) == "1999"; }));
  EXPECT_EQ(first_row(query(a_.db(),
                            "SELECT COUNT(*) FROM songs WHERE "
                            "length(CAST(song_title AS BLOB)) > 4096")),
            "0");
  EXPECT_EQ(first_row(query(a_.db(),
                            "SELECT COUNT(*) FROM songs WHERE typeof(song_title) = "
                            "'blob' OR song_content_hash = 77")),
            "0");
  EXPECT_TRUE(holds(a_, b_.title(1))) << "A lost the tampered song's own title";
  EXPECT_EQ(first_row(query(a_.db(),
                            "SELECT COUNT(*) FROM sync_points WHERE length(sp_name) > "
                            "64 OR sp_type = 99 OR length(CAST(sp_description AS BLOB)) > 4096")),
            "0");
  // A says what it refused.
  std::ifstream log(dir_.file("Alpha.log"));
  int refusals = 0;
  for (std::string line; std::getline(log, line);)
    if (line.find("db_merger: refused") != std::string::npos) ++refusals;
  EXPECT_GE(refusals, 3) << "A's log does not tell of the refused rows";
  EXPECT_EQ(query(a_.db(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

}  // namespace
}  // namespace core2
