/*
 * Sets the done flag and frees the lock before emitting, so a slot of finished() can call
 * isDone().
 */
#include "callback_object.h"

#include "gui_hand_over.h"

void CallbackObject::done(int) {
  {
    core2::mutex_guard lock(lock_);
    done_ = true;
  }
  handOverToGui([this] { Q_EMIT finished(); });
}

void CallbackObject::progress(int) {
  handOverToGui([this] { Q_EMIT updated(); });
}

bool CallbackObject::isDone() const {
  core2::mutex_guard lock(lock_);
  return done_;
}
