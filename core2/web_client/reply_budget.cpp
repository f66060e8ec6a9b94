#include "web_client/reply_budget.h"

#include <algorithm>

namespace core2 {

reply_budget& reply_budget::instance() {
  // Never destroyed: it is first used on a communication worker, after the
  // program's manager was made, so that as a static it would go before the
  // manager's end joins the workers, and a request still under way as the
  // program ends would give its share back to a budget that is gone.
  static reply_budget* const budget = new reply_budget();
  return *budget;
}

reply_budget::reply_budget(std::size_t total) : _total(total) {}

reply_budget::share::share(reply_budget& budget, std::size_t bytes)
    : _budget(budget), _bytes(std::min(bytes, budget.total())) {
  _budget.take(_bytes);
}

reply_budget::share::~share() { _budget.give_back(_bytes); }

std::size_t reply_budget::held() {
  mutex_guard guard(_lock);
  return _held;
}

std::size_t reply_budget::waiting() {
  mutex_guard guard(_lock);
  return _waiting;
}

void reply_budget::take(std::size_t bytes) {
  mutex_guard guard(_lock);
  ++_waiting;
  _freed.wait(guard.native(), [&]() REQUIRES(_lock) { return _held + bytes <= _total; });
  --_waiting;
  _held += bytes;
}

void reply_budget::give_back(std::size_t bytes) {
  {
    mutex_guard guard(_lock);
    _held -= bytes;
  }
  _freed.notify_all();
}

}  // namespace core2
