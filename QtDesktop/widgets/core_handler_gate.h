// CoreHandlerGate: lets a GUI object take handlers for core signals that
// fire on core threads without a call reaching the object after it is
// gone. Disconnecting a core signal keeps it from starting new calls but
// does not wait for a call already under way on another thread; the gate
// does: a wrapped handler runs only while the gate is open, under the
// gate's lock, and `close` takes that lock, so once it returns no wrapped
// handler runs or will run.
//
// A wrapped handler should only hand the call over to the GUI thread
// (emit a queued Qt signal of the object): it runs under the lock.
//
// Threads: wrap and close on the owner's thread (close first thing in the
// owner's destructor); wrapped handlers on any thread.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_CORE_HANDLER_GATE_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_CORE_HANDLER_GATE_H_

#include <memory>
#include <mutex>
#include <utility>

class CoreHandlerGate {
 public:
  CoreHandlerGate() : state_(std::make_shared<State>()) {}
  ~CoreHandlerGate() { close(); }
  CoreHandlerGate(const CoreHandlerGate&) = delete;
  CoreHandlerGate& operator=(const CoreHandlerGate&) = delete;

  // `handler` behind the gate; the result may outlive the gate.
  template <class Handler>
  auto wrap(Handler handler) const {
    return [state = state_, handler = std::move(handler)](auto&&... args) {
      std::lock_guard<std::mutex> hold(state->lock);
      if (state->open) handler(std::forward<decltype(args)>(args)...);
    };
  }

  // Waits for a wrapped call under way; no wrapped call runs afterwards.
  void close() {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->open = false;
  }

 private:
  struct State {
    std::mutex lock;
    bool open = true;
  };
  std::shared_ptr<State> state_;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_CORE_HANDLER_GATE_H_
