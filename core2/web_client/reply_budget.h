// core2::reply_budget: how many bytes the web service's replies may hold
// at once, all requests together: each reply's body and what is built of
// it while it is read. A request takes a share as large as the most its
// reply can cost before it is sent and gives it back once the reply is
// handled; a share that does not fit waits until enough is given back. A
// share larger than the whole budget is cut to the whole (its request then
// runs alone).
//
//   reply_budget::share held(reply_budget::instance(), cost);
//   ... send, read the reply, hand it on ...
//
// A share is held only around one transfer and the reading of its reply,
// which end by themselves (the HTTP client's time limits, its abort at
// shut-down), so a waiting request always gets its turn.
//
// Threads: any thread; the lock guards the count alone and is held while
// nothing else is called.
#ifndef HARMOVANTA_CORE2_WEB_CLIENT_REPLY_BUDGET_H_
#define HARMOVANTA_CORE2_WEB_CLIENT_REPLY_BUDGET_H_

#include <condition_variable>
#include <cstddef>

#include "utils/mutex.h"

namespace core2 {

class reply_budget {
 public:
  // About 300 MB: the most the program holds for replies at once.
  static constexpr std::size_t default_total = 300u << 20;

  // The budget of the program's requests, which lives until the process
  // ends; tests build their own.
  static reply_budget& instance();

  explicit reply_budget(std::size_t total = default_total);
  reply_budget(const reply_budget&) = delete;
  reply_budget& operator=(const reply_budget&) = delete;

  // A share of the budget, taken (waiting for room) when made and given
  // back when it goes.
  class share {
   public:
    share(reply_budget& budget, std::size_t bytes);
    ~share();
    share(const share&) = delete;
    share& operator=(const share&) = delete;
    std::size_t bytes() const { return _bytes; }

   private:
    reply_budget& _budget;
    const std::size_t _bytes;
  };

  std::size_t total() const { return _total; }
  // The bytes held by the shares now, and how many shares wait for room.
  std::size_t held() EXCLUDES(_lock);
  std::size_t waiting() EXCLUDES(_lock);

 private:
  void take(std::size_t bytes) EXCLUDES(_lock);
  void give_back(std::size_t bytes) EXCLUDES(_lock);

  const std::size_t _total;
  mutex _lock;
  std::condition_variable _freed;
  std::size_t _held GUARDED_BY(_lock) = 0;
  std::size_t _waiting GUARDED_BY(_lock) = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_CLIENT_REPLY_BUDGET_H_
