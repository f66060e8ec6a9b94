#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "synchronization/tests/sync_harness.h"

namespace core2 {
namespace {

// 200 seeds of 3 devices and 60 operations, in ten slices that CTest runs
// side by side. A failure names its seed and the shrunk operations; the
// soak tool (build/tools/sync_soak) runs thousands more.
class sync_property_test : public ::testing::TestWithParam<int> {};

TEST_P(sync_property_test, nothing_is_lost_nothing_comes_back_and_devices_converge) {
  testing::scratch_folder dir;
  const std::uint64_t first = 1 + static_cast<std::uint64_t>(GetParam()) * 20;
  std::printf("seeds %llu to %llu\n", static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(first + 19));
  const std::string report = testing::check_seeds(dir.path(), first, 20, 3, 60);
  EXPECT_EQ(report, "");
}

INSTANTIATE_TEST_SUITE_P(slices, sync_property_test, ::testing::Range(0, 10));

TEST(sync_property_two_and_four_devices, hold_as_well) {
  testing::scratch_folder dir;
  EXPECT_EQ(testing::check_seeds(dir.path(), 5001, 10, 2, 40), "");
  EXPECT_EQ(testing::check_seeds(dir.path(), 6001, 5, 4, 60), "");
}

}  // namespace
}  // namespace core2

namespace core2 {
namespace {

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

}  // namespace
}  // namespace core2
