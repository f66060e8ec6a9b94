/*
 * Keeps the messages as a ring over a std::list, whose iterators survive changes to other entries,
 * so current_ can be held across calls. While the list is empty current_ is end() and must not be
 * dereferenced; the methods test for that first.
 */
#include "message_queue.h"

MessageQueue::MessageQueue(QObject* parent) : QObject(parent), current_(entries_.end()) {}

int MessageQueue::add(const StatusMessage& message) {
  const int id = nextId_;
  nextId_ = id >= kLastId ? 0 : id + 1;
  current_ = entries_.insert(current_, std::make_pair(id, message));
  return id;
}

MessageQueue::Entries::iterator MessageQueue::following(Entries::iterator at) {
  ++at;
  return at == entries_.end() ? entries_.begin() : at;
}

void MessageQueue::advance() {
  if (entries_.empty()) return;
  StatusMessage& message = current_->second;
  if (message.count > 0) --message.count;
  if (message.count != 0) {
    current_ = following(current_);
    return;
  }
  // Drop the spent entry and every spent one that follows it.
  do {
    const Entries::iterator spent = current_;
    current_ = following(current_);
    entries_.erase(spent);
  } while (!entries_.empty() && current_->second.count == 0);
  if (entries_.empty()) current_ = entries_.end();
}

bool MessageQueue::remove(int id) {
  for (Entries::iterator at = entries_.begin(); at != entries_.end(); ++at) {
    if (at->first != id) continue;
    // Step off the entry before erase() invalidates its iterator. A lone entry wraps to itself,
    // hence the reset to end() below.
    if (at == current_) current_ = following(current_);
    entries_.erase(at);
    if (entries_.empty()) current_ = entries_.end();
    return true;
  }
  return false;
}

int MessageQueue::currentId() const { return entries_.empty() ? -1 : current_->first; }

const StatusMessage& MessageQueue::current() const {
  return entries_.empty() ? empty_ : current_->second;
}
