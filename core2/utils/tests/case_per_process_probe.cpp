// Two cases of a service whose stop is final, as the core's services are:
// each passes only in a process of its own. The program is run directly
// (no filter), so it passes only when the test main forks once per case.
#include <gtest/gtest.h>

namespace {

class one_shot_service {
 public:
  static one_shot_service& instance() {
    static one_shot_service service;
    return service;
  }
  bool start() { return !_stopped; }
  void stop() { _stopped = true; }

 private:
  bool _stopped = false;
};

TEST(CasePerProcessProbe, FirstCaseStartsTheServiceAndStopsIt) {
  EXPECT_TRUE(one_shot_service::instance().start());
  one_shot_service::instance().stop();
}

TEST(CasePerProcessProbe, SecondCaseStartsTheServiceAndStopsIt) {
  EXPECT_TRUE(one_shot_service::instance().start());
  one_shot_service::instance().stop();
}

}  // namespace
