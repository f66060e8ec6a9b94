// core2::testing::one_shot_service: a process-wide service whose stop is
// final, as the core's services are; the test mains' probes use it to show
// that two cases did not share a process. For tests only.
//
// Threads: one thread.
#ifndef HARMOVANTA_CORE2_UTILS_TESTING_ONE_SHOT_SERVICE_H_
#define HARMOVANTA_CORE2_UTILS_TESTING_ONE_SHOT_SERVICE_H_

namespace core2 {
namespace testing {

class one_shot_service {
 public:
  static one_shot_service& instance() {
    static one_shot_service service;
    return service;
  }
  // False once the service was stopped in this process.
  bool start() { return !_stopped; }
  void stop() { _stopped = true; }

 private:
  bool _stopped = false;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_TESTING_ONE_SHOT_SERVICE_H_
