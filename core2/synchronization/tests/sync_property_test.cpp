#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "synchronization/tests/sync_harness.h"

namespace core2 {
namespace {

// 200 seeds of 3 devices and 60 operations, songs and playlists, in slices
// that CTest runs side by side. A failure names its seed and the shrunk
// operations; the soak tool (build/tools/sync_soak) runs thousands more.
// Under a sanitizer a seed costs several times as much, so the same seeds
// come in slices of two there, each well inside the per-case limit on a
// loaded machine.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSeedsPerSlice = 2;
#else
constexpr int kSeedsPerSlice = 10;
#endif
constexpr int kSlices = 200 / kSeedsPerSlice;

class sync_property_test : public ::testing::TestWithParam<int> {};

TEST_P(sync_property_test, nothing_is_lost_nothing_comes_back_and_devices_converge) {
  testing::scratch_folder dir;
  const std::uint64_t first = 1 + static_cast<std::uint64_t>(GetParam()) * kSeedsPerSlice;
  std::printf("seeds %llu to %llu\n", static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(first + kSeedsPerSlice - 1));
  const std::string report = testing::check_seeds(dir.path(), first, kSeedsPerSlice, 3, 60);
  EXPECT_EQ(report, "");
}

INSTANTIATE_TEST_SUITE_P(slices, sync_property_test, ::testing::Range(0, kSlices));

// The same properties with clocks an hour off (device 1 ahead, device 2
// behind, each corrected by the service's time as at its login) and
// libraries backed up and restored: a restored device reuses change-log
// positions its peers have already merged. build/tools/sync_soak
// --clocks-and-restores runs thousands more.
class sync_property_clocks_and_restores : public ::testing::TestWithParam<int> {};

TEST_P(sync_property_clocks_and_restores, hold_as_well) {
  testing::scratch_folder dir;
  testing::scenario_options options;
  options.clocks_and_restores = true;
  const std::uint64_t first = 9001 + static_cast<std::uint64_t>(GetParam()) * kSeedsPerSlice;
  EXPECT_EQ(testing::check_seeds(dir.path(), first, kSeedsPerSlice, 3, 60, options), "");
}

INSTANTIATE_TEST_SUITE_P(slices, sync_property_clocks_and_restores,
                         ::testing::Range(0, 60 / kSeedsPerSlice));

// The same properties where devices run before measurements, each run
// with a wrong time of its own (hours ahead or behind, a second off, right),
// and edit several fields of one song at once: each run's stamps are
// re-dated by its own error when its device measures again, and the later
// real edit of every field wins. build/tools/sync_soak --unconfirmed-runs
// runs thousands more.
class sync_property_unconfirmed_runs : public ::testing::TestWithParam<int> {};

TEST_P(sync_property_unconfirmed_runs, hold_as_well) {
  testing::scratch_folder dir;
  testing::scenario_options options;
  options.unconfirmed_runs = true;
  const std::uint64_t first = 11001 + static_cast<std::uint64_t>(GetParam()) * kSeedsPerSlice;
  EXPECT_EQ(testing::check_seeds(dir.path(), first, kSeedsPerSlice, 3, 60, options), "");
}

INSTANTIATE_TEST_SUITE_P(slices, sync_property_unconfirmed_runs,
                         ::testing::Range(0, 60 / kSeedsPerSlice));

// The same properties from libraries that never merged anything: the
// operations start right after each device's first imports.
class sync_property_fresh_test : public ::testing::TestWithParam<int> {};

TEST_P(sync_property_fresh_test, hold_without_an_opening_round_of_pulls) {
  testing::scratch_folder dir;
  const std::uint64_t first = 7001 + static_cast<std::uint64_t>(GetParam()) * kSeedsPerSlice;
  EXPECT_EQ(testing::check_seeds(dir.path(), first, kSeedsPerSlice, 3, 40, false), "");
}

INSTANTIATE_TEST_SUITE_P(slices, sync_property_fresh_test,
                         ::testing::Range(0, 60 / kSeedsPerSlice));

// A few operations on two fresh devices and the pulls between them, in
// every order: a deletion against an edit of the same song, edits of two
// fields, a field changed again after a merge against another field
// changed on the other device, a playlist filled on one device and
// deleted on the other. Each set's 120 orders are dealt round-robin to
// slices that CTest runs side by side, every order in one. A whole set
// costs about 16 s of CPU (two fresh libraries per order), more than the
// per-case limit allows on a machine loaded six times over: four slices a
// set, eight under a sanitizer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kOrderSlices = 8;
#else
constexpr int kOrderSlices = 4;
#endif

struct order_set {
  const char* name;
  std::vector<testing::sync_op> before;  // in this order, first
  std::vector<testing::sync_op> ops;     // in every order
};

const std::vector<order_set>& order_sets() {
  using op = testing::sync_op;
  // Song k of a device is its k-th song by id: 0 and 1 on device 0 are
  // identities 0 and 1; device 1 holds 2 and 3 until it pulls.
  static const std::vector<order_set> sets = {
      {"deletion against an edit",
       {},
       {{op::delete_song, 0, 1, 0, 0},
        {op::step_clock, 0, 1, 1, 0},
        {op::edit_song, 1, 0, 4, 0},
        {op::pull_plain, 0, 1, 0, 0},
        {op::pull_plain, 1, 0, 0, 0}}},
      {"edits of two fields and of one",
       {},
       {{op::edit_song, 0, 1, 0, 1},
        {op::step_clock, 0, 1, 2, 0},
        {op::edit_song, 1, 0, 2, 3},
        {op::pull_plain, 0, 1, 0, 0},
        {op::pull_plain, 1, 0, 0, 0}}},
      {"a field changed again after a merge, another field changed there",
       {{op::edit_song, 0, 1, 0, 0}, {op::step_clock, 0, 1, 1, 0}, {op::pull_plain, 1, 0, 0, 0}},
       {{op::edit_song, 0, 1, 0, 3},
        {op::step_clock, 0, 1, 1, 0},
        {op::edit_song, 1, 0, 2, 1},
        {op::pull_plain, 0, 1, 0, 0},
        {op::pull_plain, 1, 0, 0, 0}}},
      {"a playlist filled here and deleted there",
       {{op::create_playlist, 0, 1, 1, 0}},
       {{op::pull_plain, 1, 0, 0, 0},
        {op::fill_playlist, 0, 1, 0, 0},
        {op::step_clock, 0, 1, 1, 0},
        {op::delete_playlist, 1, 0, 0, 0},
        {op::pull_plain, 0, 1, 0, 0}}},
  };
  return sets;
}

// (set, slice)
class sync_property_every_order : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(sync_property_every_order, holds_for_each_interleaving_of_changes_and_pulls) {
  const order_set& s = order_sets()[static_cast<std::size_t>(std::get<0>(GetParam()))];
  const int slice = std::get<1>(GetParam());
  testing::scratch_folder dir;
  std::vector<int> order(s.ops.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  int rank = 0, runs = 0;
  do {
    if (rank++ % kOrderSlices != slice) continue;
    std::vector<testing::sync_op> ops = s.before;
    for (int i : order) ops.push_back(s.ops[static_cast<std::size_t>(i)]);
    const std::string failure = testing::run_scenario(dir.path(), 2, ops, false);
    std::string described;
    for (const testing::sync_op& o : ops) described += "\n    " + o.describe();
    EXPECT_EQ(failure, "") << s.name << ":" << described;
    ++runs;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(rank, 120) << "every order of five operations";
  EXPECT_EQ(runs, (rank - slice + kOrderSlices - 1) / kOrderSlices);
}

INSTANTIATE_TEST_SUITE_P(sets, sync_property_every_order,
                         ::testing::Combine(::testing::Range(0,
                                                             static_cast<int>(order_sets().size())),
                                            ::testing::Range(0, kOrderSlices)));

// Ten seeds of two devices and five of four, in slices as above.
class sync_property_two_and_four_devices : public ::testing::TestWithParam<int> {};

TEST_P(sync_property_two_and_four_devices, hold_as_well) {
  testing::scratch_folder dir;
  const int slice = GetParam();
  constexpr int kTwoDeviceSlices = 10 / kSeedsPerSlice;
  if (slice < kTwoDeviceSlices) {
    const std::uint64_t first = 5001 + static_cast<std::uint64_t>(slice) * kSeedsPerSlice;
    EXPECT_EQ(testing::check_seeds(dir.path(), first, kSeedsPerSlice, 2, 40), "");
  } else {
    // Four devices cost about twice as much a seed: half the seeds a slice.
    const int per_slice = std::max(1, kSeedsPerSlice / 2);
    const std::uint64_t first =
        6001 + static_cast<std::uint64_t>(slice - kTwoDeviceSlices) * per_slice;
    EXPECT_EQ(testing::check_seeds(dir.path(), first, per_slice, 4, 60), "");
  }
}

INSTANTIATE_TEST_SUITE_P(slices, sync_property_two_and_four_devices,
                         ::testing::Range(0, 10 / kSeedsPerSlice +
                                                 5 / std::max(1, kSeedsPerSlice / 2)));

// Found by seed 39: a song deleted on one device, while a third device
// that never held it fetched it from its owner, came back everywhere.
TEST(sync_property_regressions, a_deletion_is_not_undone_by_a_copy_a_third_device_relays) {
  using op = testing::sync_op;
  const std::vector<op> ops = {
      {op::import_song, 0, 1, 304, 180}, {op::pull_edit_during_diff, 1, 0, 413, 601},
      {op::delete_song, 1, 2, 335, 444}, {op::pull_plain, 2, 1, 962, 864},
      {op::pull_plain, 2, 0, 160, 777},  {op::pull_plain, 1, 2, 741, 292},
  };
  testing::scratch_folder dir;
  EXPECT_EQ(testing::run_scenario(dir.path(), 3, ops), "");
}

// Found by seed 17: a playlist deleted on one device came back through a
// copy that a third device had made before the deletion and passed on to
// a device that had already merged the deletion.
TEST(sync_property_regressions, a_deleted_playlist_is_not_brought_back_by_a_relayed_copy) {
  using op = testing::sync_op;
  const std::vector<op> ops = {
      {op::create_playlist, 1, 0, 576, 306},
      {op::pull_merge_twice, 2, 1, 106, 67},
      {op::delete_playlist, 1, 0, 702, 849},
  };
  testing::scratch_folder dir;
  EXPECT_EQ(testing::run_scenario(dir.path(), 3, ops), "");
}

}  // namespace
}  // namespace core2

namespace core2 {
namespace {

// A received file damaged in transit (bytes overwritten, or cut short)
// never crashes the merge and leaves the library consistent.
TEST(sync_property_damaged_files, never_crash_and_leave_the_library_consistent) {
  testing::scratch_folder dir;
  testing::test_clock::install();
  std::mt19937_64 random(4242);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string r = std::to_string(round);
    testing::sync_device a(dir.path() + "/a" + r + ".db", "store-a");
    testing::sync_device b(dir.path() + "/b" + r + ".db", "store-b");
    for (int i = 0; i < 20; ++i)
      b.add_song("Song " + std::to_string(i), "Artist " + std::to_string(i % 3), "Album", 10 + i,
                 testing::test_server_id(static_cast<std::uint32_t>(i + 1), 0x100));
    a.add_song("Mine", "Me", "Album", 5, testing::test_server_id(99, 0x101));
    const bool full = round % 2 == 0;
    if (!full) {
      testing::pull(a, b, dir.path());
      testing::pull(b, a, dir.path());
      EXPECT_TRUE(b.db().exec("UPDATE songs SET song_year = 1990 WHERE song_id % 3 = 0"));
      EXPECT_TRUE(b.db().exec("DELETE FROM songs WHERE song_id % 7 = 0"));
    }
    const std::string before = testing::library_inconsistency(a.db());
    ASSERT_EQ(before, "");
    testing::pull(a, b, dir.path(), {}, [&](const std::string& path) {
      const auto size = static_cast<std::uint64_t>(boost::filesystem::file_size(path));
      if (round % 3 == 2) {
        boost::filesystem::resize_file(path, 100 + random() % size);
        return;
      }
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      const int flips = 1 + static_cast<int>(random() % 40);
      for (int i = 0; i < flips; ++i) {
        // Past the 100-byte header, which would only make the file unreadable.
        file.seekp(static_cast<std::streamoff>(100 + random() % (size - 100)));
        file.put(static_cast<char>(random() & 0xff));
      }
    });
    EXPECT_EQ(testing::library_inconsistency(a.db()), "");
  }
}

}  // namespace
}  // namespace core2

namespace core2 {
namespace {

// Each scenario of `devices` devices holds (its operations are listed
// when it does not).
void expect_to_hold(const std::vector<std::vector<testing::sync_op>>& scenarios,
                    const testing::scenario_options& options, int devices = 3) {
  testing::scratch_folder dir;
  for (const auto& ops : scenarios) {
    std::string described;
    for (const testing::sync_op& o : ops) described += "\n    " + o.describe();
    EXPECT_EQ(testing::run_scenario(dir.path(), devices, ops, options), "") << described;
  }
}

// Found by seeds 41370, 40608 and 40729 of the soak: one playlist renamed
// on two devices, the later rename on the device that pulls, is still one
// playlist when the same file is merged again (and when the peer changes
// it later), also where the playlist came through a third device. Found
// by seed 50382 of four devices: a copy of a playlist that a device had
// renamed, relayed by another, met the original under its old name there
// and made a second playlist, which came back as the name the first device
// deleted afterwards. Where the device that made the original had made
// another playlist of the new name meanwhile, the rename meets that one
// there: the songs go into it, and the original stays under the name the
// rename left, which the later playlist's deletion does not remove.
// Found by seed 40965 with clocks an hour off: a playlist made under a
// name another one had left before is another playlist, though the
// device that pulls it knows the first one by that name too.
TEST(sync_property_regressions, crossing_renames_leave_one_playlist) {
  using op = testing::sync_op;
  expect_to_hold({{{op::create_playlist, 0, 0, 811, 398},
                   {op::pull_plain, 1, 0, 943, 427},
                   {op::rename_playlist, 0, 0, 322, 172},
                   {op::step_clock, 1, 0, 330, 939},
                   {op::rename_playlist, 1, 0, 751, 734},
                   {op::pull_merge_twice, 1, 0, 288, 260}},
                  {{op::create_playlist, 1, 0, 517, 507},
                   {op::pull_refused_statement, 2, 1, 195, 5},
                   {op::rename_playlist, 1, 0, 848, 73},
                   {op::pull_plain, 0, 2, 844, 28},
                   {op::rename_playlist, 0, 0, 284, 586},
                   {op::pull_merge_twice, 2, 0, 273, 412},
                   {op::pull_plain, 0, 1, 256, 495},
                   {op::step_clock, 1, 0, 278, 184},
                   {op::rename_playlist, 2, 0, 662, 639},
                   {op::pull_merge_twice, 2, 1, 954, 383}},
                  {{op::create_playlist, 1, 0, 699, 506},
                   {op::pull_merge_twice, 0, 1, 623, 46},
                   {op::pull_plain, 2, 0, 877, 607},
                   {op::rename_playlist, 1, 0, 381, 698},
                   {op::step_clock, 2, 0, 65, 966},
                   {op::pull_plain, 0, 1, 98, 521},
                   {op::rename_playlist, 2, 0, 135, 139},
                   {op::pull_merge_twice, 2, 0, 93, 927}},
                  {{op::create_playlist, 2, 0, 222, 33},
                   {op::rename_playlist, 2, 0, 267, 962},
                   {op::pull_plain, 0, 2, 927, 369},
                   {op::delete_playlist, 2, 0, 999, 536},
                   {op::pull_plain, 1, 0, 581, 783},
                   {op::create_playlist, 2, 0, 547, 587},
                   {op::pull_merge_twice, 1, 2, 155, 778}}},
                 testing::scenario_options());
  expect_to_hold({{{op::create_playlist, 2, 0, 855, 284},
                   {op::create_playlist, 2, 0, 522, 237},
                   {op::pull_plain, 0, 2, 158, 140},
                   {op::rename_playlist, 0, 0, 385, 414},
                   {op::create_playlist, 0, 0, 312, 118},
                   {op::delete_playlist, 0, 0, 842, 860}},
                  {{op::create_playlist, 2, 0, 855, 284},
                   {op::create_playlist, 2, 0, 522, 237},
                   {op::pull_plain, 0, 2, 158, 140},
                   {op::rename_playlist, 0, 0, 385, 414},
                   {op::create_playlist, 0, 0, 312, 118},
                   {op::delete_playlist, 0, 0, 842, 860},
                   {op::create_playlist, 2, 0, 536, 745}}},
                 testing::scenario_options(), 4);
}

// Found with clocks an hour off and restores (seeds 10008, 10034, 10134
// of the soak): a file asked for before the peer's history was found to
// have changed is not merged again; a restored device's removal from a
// playlist counts against a peer whose position was in the old history; a
// change made between two restores reaches the peers before the second; a
// playlist made after a restore, in the same second and under the same
// row id and log position as one made before it, reaches the peers; a
// song emptied out of a playlist on one device does not come back through
// a device that took the emptied playlist from it and then the older
// entry from a third device (seed 9030 of the clocks-and-restores slices);
// a song or a playlist deleted after a restore, at change-log positions
// another device had merged in the old history, is not brought back by
// that device (seeds 30121 and 30297 of the soak); the latest edit of a
// title stays on a device that took another device's spelling of it
// (seed 30246), also where the edit keeps the suffix and changes only
// the spelling back to the device's own (seed 40145).
TEST(sync_property_regressions, restored_libraries_lose_nothing_and_bring_nothing_back) {
  using op = testing::sync_op;
  const std::vector<std::vector<op>> scenarios = {
      {{op::back_up_device, 1, 0, 923, 269},
       {op::edit_song, 1, 0, 198, 779},
       {op::restore_device, 1, 0, 750, 758},
       {op::import_song, 1, 0, 580, 257},
       {op::delete_song, 1, 0, 570, 547},
       {op::pull_merge_twice, 2, 1, 774, 10}},
      {{op::back_up_device, 0, 0, 393, 727},
       {op::create_playlist, 0, 0, 606, 326},
       {op::restore_device, 0, 0, 812, 7},
       {op::fill_playlist, 1, 0, 491, 436},
       {op::pull_refused_statement, 0, 1, 391, 205},
       {op::pull_edit_during_diff, 2, 0, 384, 723},
       {op::empty_playlist, 0, 0, 40, 743}},
      {{op::back_up_device, 2, 0, 0, 0},
       {op::create_playlist, 2, 0, 1, 0},
       {op::restore_device, 2, 0, 0, 0},
       {op::create_playlist, 2, 0, 4, 0}},
      {{op::back_up_device, 2, 0, 607, 835},
       {op::edit_song, 2, 0, 158, 980},
       {op::create_playlist, 2, 0, 461, 541},
       {op::restore_device, 2, 0, 338, 779},
       {op::create_playlist, 2, 0, 564, 367},
       {op::fill_playlist, 1, 0, 486, 407},
       {op::pull_plain, 1, 2, 553, 635},
       {op::pull_plain, 0, 1, 507, 432},
       {op::delete_playlist, 1, 0, 145, 541},
       {op::empty_playlist, 1, 0, 203, 95},
       {op::pull_plain, 2, 1, 111, 498},
       {op::pull_plain, 2, 0, 676, 726},
       {op::restore_device, 2, 0, 754, 258}},
      {{op::edit_song, 0, 0, 74, 400},
       {op::back_up_device, 0, 0, 779, 456},
       {op::import_song, 2, 0, 898, 227},
       {op::restore_device, 0, 0, 257, 605},
       {op::edit_song, 0, 0, 4, 263},
       {op::restore_device, 0, 0, 489, 655}},
      {{op::back_up_device, 0, 0, 241, 630},
       {op::edit_song, 0, 0, 95, 868},
       {op::pull_plain, 0, 1, 227, 764},
       {op::restore_device, 0, 0, 414, 592},
       {op::delete_song, 0, 0, 356, 122}},
      {{op::create_playlist, 0, 0, 742, 764},
       {op::back_up_device, 0, 0, 247, 106},
       {op::pull_edit_during_diff, 1, 0, 891, 774},
       {op::restore_device, 0, 0, 447, 729},
       {op::delete_playlist, 0, 0, 732, 764}},
      {{op::import_song, 1, 0, 427, 888},
       {op::edit_song, 1, 0, 839, 253},
       {op::step_clock, 1, 0, 829, 43},
       {op::import_song, 2, 0, 707, 863},
       {op::import_song, 1, 0, 190, 352},
       {op::import_song, 1, 0, 646, 19},
       {op::pull_plain, 0, 2, 219, 260},
       {op::pull_plain, 1, 0, 909, 94},
       {op::pull_edit_during_diff, 0, 1, 110, 364},
       {op::import_song, 0, 0, 949, 676},
       {op::import_song, 0, 0, 318, 534},
       {op::edit_song, 0, 0, 424, 485},
       {op::pull_merge_twice, 1, 0, 514, 620}},
      {{op::import_song, 0, 0, 591, 500},
       {op::import_song, 2, 0, 593, 636},
       {op::import_song, 2, 0, 599, 317},
       {op::import_song, 1, 0, 714, 171},
       {op::delete_song, 0, 0, 568, 482},
       {op::import_song, 0, 0, 229, 494},
       {op::pull_plain, 2, 1, 23, 11},
       {op::import_song, 1, 0, 79, 758},
       {op::edit_song, 2, 0, 196, 458},
       {op::import_song, 0, 0, 301, 567},
       {op::delete_song, 2, 0, 276, 405},
       {op::pull_plain, 2, 0, 811, 61},
       {op::pull_plain, 1, 2, 721, 178},
       {op::step_clock, 2, 0, 175, 168},
       {op::edit_song, 2, 0, 375, 365},
       {op::delete_song, 1, 0, 775, 698},
       {op::step_clock, 0, 0, 770, 394},
       {op::edit_song, 1, 0, 203, 218}},
  };
  testing::scenario_options options;
  options.clocks_and_restores = true;
  expect_to_hold(scenarios, options);
}

}  // namespace
}  // namespace core2

namespace core2 {
namespace {

// Found with runs before measurements: a playlist named in an earlier run
// keeps the time that run's own error gives it, though the measuring run
// is open while it is re-dated (seed 20056 of the soak); a deletion of a
// song this device had deleted too, later than its own, holds against an
// edit made between the two (seed 20704).
TEST(sync_property_regressions, runs_before_measurements_lose_nothing_and_bring_nothing_back) {
  using op = testing::sync_op;
  const std::vector<std::vector<op>> scenarios = {
      {{op::start_unconfirmed_run, 0, 0, 712, 333},
       {op::create_playlist, 0, 0, 596, 525},
       {op::create_playlist, 1, 0, 851, 205},
       {op::delete_playlist, 1, 0, 925, 222},
       {op::step_clock, 0, 0, 446, 442},
       {op::start_unconfirmed_run, 0, 0, 733, 298}},
      {{op::import_song, 1, 0, 377, 409},
       {op::pull_plain, 0, 1, 175, 880},
       {op::import_song, 0, 0, 316, 323},
       {op::import_song, 2, 0, 777, 952},
       {op::import_song, 1, 0, 348, 142},
       {op::delete_song, 2, 0, 600, 595},
       {op::pull_plain, 2, 0, 577, 714},
       {op::delete_song, 0, 0, 33, 277},
       {op::step_clock, 1, 0, 190, 349},
       {op::edit_song, 2, 0, 514, 951},
       {op::import_song, 1, 0, 332, 726},
       {op::delete_song, 1, 0, 993, 381}},
  };
  testing::scenario_options options;
  options.unconfirmed_runs = true;
  expect_to_hold(scenarios, options);
}

}  // namespace
}  // namespace core2
