// core2::command and its two kinds: the work items of the async queue.
//
// A command carries a priority (higher runs first), the id of the database
// it works on (0 to 9) and a valid flag; only valid commands run. A
// sequential command runs once. A discardable command also carries a key:
// posting a new one with the key of a still-pending one supersedes the
// pending one, which is then told about its replacement (on_discard) and
// deleted without running.
//
// Derived commands name their key and priority through command_table.h, so
// that every command of a kind uses the same values.
//
// Threads: a command is built on any thread and handed to the async queue,
// which owns it from then on. Its valid flag is read and written only under
// the queue's lock. `execute` runs on the queue's worker without any queue
// lock and opens its own database connection there; `on_discard` runs on
// the posting thread under the queue's lock and must not post to the queue.
#ifndef HARMOVANTA_CORE2_ASYNC_QUEUE_COMMAND_H_
#define HARMOVANTA_CORE2_ASYNC_QUEUE_COMMAND_H_

#include "async_queue/command_table.h"
#include "core/database_id.h"

namespace core2 {

class async_queue;

class command {
 public:
  virtual ~command();

  command(const command&) = delete;
  command& operator=(const command&) = delete;

  // The command's work, on the queue's worker thread.
  virtual void execute() = 0;

  bool is_valid() const { return _valid; }
  int priority() const { return _priority; }
  int db_id() const { return _db_id; }

 protected:
  // Requires 0 <= id <= 9; any other id stops the process with an assertion.
  command(int id, int priority);

 private:
  friend class async_queue;

  bool _valid;
  int _priority;
  int _db_id;
};

class sequential_command : public command {
 public:
  sequential_command(int db_id, int priority);
  sequential_command(int db_id, sequential_kind kind);
};

class discardable_command : public sequential_command {
 public:
  discardable_command(int key, int db_id, int priority);
  discardable_command(discardable_kind kind, int db_id);

  // Called on this (superseded) command with the command that replaces it,
  // before the replacement is queued. Does nothing unless overridden.
  virtual void on_discard(discardable_command* replacement);

  int key() const { return _key; }

 private:
  int _key;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ASYNC_QUEUE_COMMAND_H_
