// The status line's messages and their rotation order.
//
// MessageQueue keeps (id, StatusMessage) entries in rotation order with one
// current entry. A message's count says how many rotation steps it still
// takes part in: > 0 that many, < 0 until it is removed, 0 gone at its next
// step. A new message goes in just before the current entry and becomes
// current; advance() moves on (wrapping from the last entry to the first)
// and drops the entries whose count ran out. Ids count up from 0 and wrap
// to 0 after 2147483646. While the queue is empty current() answers the
// empty entry (count 0, null icon, null text) and currentId() -1.
//
// Threads: GUI thread only (it holds QPixmaps).
#ifndef HARMOVANTA_QTDESKTOP_BOTTOMBAR_MESSAGE_QUEUE_H_
#define HARMOVANTA_QTDESKTOP_BOTTOMBAR_MESSAGE_QUEUE_H_

#include <QObject>
#include <QPixmap>
#include <QString>
#include <list>
#include <utility>

struct StatusMessage {
  int count = 0;
  QPixmap icon;
  QString text;

  // The empty entry: count 0, null icon, null text.
  bool isEmpty() const { return count == 0 && icon.isNull() && text.isNull(); }
};

class MessageQueue : public QObject {
  Q_OBJECT

 public:
  static constexpr int kLastId = 2147483646;

  explicit MessageQueue(QObject* parent = nullptr);

  // Queues `message` as the current entry; answers its id.
  int add(const StatusMessage& message);
  // One rotation step (see above); nothing while the queue is empty.
  void advance();
  // Drops the entry `id`; when it was the current one the following entry
  // (wrapping) becomes current. False when `id` is not queued.
  bool remove(int id);
  int currentId() const;
  const StatusMessage& current() const;

  bool isEmpty() const { return entries_.empty(); }
  int size() const { return static_cast<int>(entries_.size()); }
  // The entries in rotation order (tests and the bar's message list).
  const std::list<std::pair<int, StatusMessage>>& entries() const { return entries_; }
  // Makes `id` the id of the next message (tests of the wrap).
  void setNextId(int id) { nextId_ = id; }

 private:
  typedef std::list<std::pair<int, StatusMessage>> Entries;
  // The entry after `at`, wrapping from the last to the first.
  Entries::iterator following(Entries::iterator at);

  const StatusMessage empty_;
  int nextId_ = 0;
  Entries entries_;
  Entries::iterator current_;
};

#endif  // HARMOVANTA_QTDESKTOP_BOTTOMBAR_MESSAGE_QUEUE_H_
