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
//   - B renames a playlist twice and another once while A is away; 2 s
//     later A renames that other one too: each stays one playlist on
//     both, under B's last name and A's later one;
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
#include "core_facade/tests/two_device_sync.h"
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

using testing::first_row;
using testing::kAsk;
using testing::wait_past;
using testing::wall_seconds;

class SyncConflictsEndToEnd : public testing::two_device_sync {};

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

// ---- playlists renamed while the other device is away

// B renames "Mix" twice and "Gig" once while A is away; 2 s later A, with
// B away, renames "Gig" too. Each stays one playlist on both devices,
// under B's last name and A's later one, with its songs.
TEST_F(SyncConflictsEndToEnd, PlaylistRenamesKeepOnePlaylistEach) {
  ASSERT_NO_FATAL_FAILURE(start_both(2, 6));
  ASSERT_FALSE(b_.process->ask("playlist 3 Mix", "playlist").empty());
  ASSERT_FALSE(b_.process->ask("playlist 2 Gig", "playlist").empty());
  const std::vector<std::string> mix = b_.playlist("Mix"), gig = b_.playlist("Gig");
  ASSERT_TRUE(sync_until([&] { return a_.playlist("Mix") == mix && a_.playlist("Gig") == gig; }))
      << "A's \"Mix\" holds " << a_.playlist("Mix").size() << " songs";

  ASSERT_NO_FATAL_FAILURE(stop(a_));
  ASSERT_NO_FATAL_FAILURE(run(b_, "rename Mix|Party"));
  ASSERT_NO_FATAL_FAILURE(run(b_, "rename Party|Club"));
  ASSERT_NO_FATAL_FAILURE(run(b_, "rename Gig|Stage"));
  const double renamed_at = wall_seconds();
  ASSERT_NO_FATAL_FAILURE(stop(b_));
  ASSERT_NO_FATAL_FAILURE(start(a_));
  ASSERT_TRUE(wait_past(renamed_at, 2));
  ASSERT_NO_FATAL_FAILURE(run(a_, "rename Gig|Mine"));
  ASSERT_NO_FATAL_FAILURE(start(b_));

  const std::vector<std::string> names = {"Club", "Mine"};
  auto settled = [&] {
    return a_.playlist_names() == names && b_.playlist_names() == names &&
           a_.playlist("Club") == mix && b_.playlist("Club") == mix && a_.playlist("Mine") == gig &&
           b_.playlist("Mine") == gig;
  };
  auto describe = [&] {
    std::string text = "A:";
    for (const std::string& name : a_.playlist_names()) text += " \"" + name + "\"";
    text += "; B:";
    for (const std::string& name : b_.playlist_names()) text += " \"" + name + "\"";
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
