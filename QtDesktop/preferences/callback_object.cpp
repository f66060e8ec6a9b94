#include "callback_object.h"

void CallbackObject::done(int) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    done_ = true;
  }
  Q_EMIT finished();
}

void CallbackObject::progress(int) { Q_EMIT updated(); }

bool CallbackObject::isDone() const {
  std::lock_guard<std::mutex> lock(lock_);
  return done_;
}
