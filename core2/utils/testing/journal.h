// core2::testing::journal: what happened to a test's commands or requests,
// in order, and on which thread each event was written. For tests only.
//
// Declare a journal before the queue whose commands write into it: the
// queue deletes what is left at its end, and those deletions are written
// too.
//
// Thread safety: every function may be called from any thread.
#ifndef HARMOVANTA_CORE2_UTILS_TESTING_JOURNAL_H_
#define HARMOVANTA_CORE2_UTILS_TESTING_JOURNAL_H_

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace core2 {
namespace testing {

class journal {
 public:
  void add(const std::string& event) {
    std::lock_guard<std::mutex> guard(_lock);
    _events.push_back(event);
    _threads[event] = std::this_thread::get_id();
  }
  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _events;
  }
  // The names of the "run <name>" events, in order.
  std::vector<std::string> runs() const {
    std::vector<std::string> runs;
    for (const std::string& e : events()) {
      if (e.compare(0, 4, "run ") == 0) runs.push_back(e.substr(4));
    }
    return runs;
  }
  bool contains(const std::string& event) const {
    std::lock_guard<std::mutex> guard(_lock);
    return std::find(_events.begin(), _events.end(), event) != _events.end();
  }
  // The thread that last wrote `event`; a default id when none did.
  std::thread::id thread_of(const std::string& event) const {
    std::lock_guard<std::mutex> guard(_lock);
    auto it = _threads.find(event);
    return it != _threads.end() ? it->second : std::thread::id();
  }

 private:
  mutable std::mutex _lock;
  std::vector<std::string> _events;
  std::map<std::string, std::thread::id> _threads;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_TESTING_JOURNAL_H_
