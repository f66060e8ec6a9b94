#include "callback_object.h"

#include "gui_hand_over.h"

void CallbackObject::done(int) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    done_ = true;
  }
  handOverToGui([this] { Q_EMIT finished(); });
}

void CallbackObject::progress(int) {
  handOverToGui([this] { Q_EMIT updated(); });
}

bool CallbackObject::isDone() const {
  std::lock_guard<std::mutex> lock(lock_);
  return done_;
}
