#include "p2p/deferred_calls.h"

#include <deque>

#include "utils/assertion.h"

namespace core2 {
namespace {

// Plain members only: a call may come while the process exits, after the
// thread's objects with destructors are gone.
struct thread_state {
  int depth = 0;
  bool making = false;
  std::deque<std::function<void()>>* kept = nullptr;
};

thread_local thread_state t_state;

}  // namespace

void deferred_calls::enter() { ++t_state.depth; }

void deferred_calls::leave() {
  thread_state& state = t_state;
  HV_ASSERT(state.depth > 0);
  if (--state.depth > 0 || state.making || state.kept == nullptr) return;
  state.making = true;
  // One at a time from the front: a call made meanwhile goes to the back.
  while (!state.kept->empty()) {
    std::function<void()> call = std::move(state.kept->front());
    state.kept->pop_front();
    call();
  }
  delete state.kept;
  state.kept = nullptr;
  state.making = false;
}

bool deferred_calls::runs_now() { return t_state.depth == 0 && !t_state.making; }

void deferred_calls::keep(std::function<void()> call) {
  thread_state& state = t_state;
  if (state.kept == nullptr) state.kept = new std::deque<std::function<void()>>;
  state.kept->push_back(std::move(call));
}

}  // namespace core2
