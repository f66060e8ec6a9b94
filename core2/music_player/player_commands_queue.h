// core2::player_command and core2::player_commands_queue: the player's own
// command thread. Every call of the player facade that changes playback
// becomes a small command that this queue's one worker runs, one at a time
// and in posting order, against the player core.
//
// The queue keeps, per command kind, the commands posted and not yet taken
// by the worker (the pending table). A command consults it when it is
// posted: a track end posted while a source change or a skip is still
// waiting only ends the song and leaves the choice of the next one to
// them; a skip posted while a track end waits takes that end's advance
// away; a seek replaces the seek that still waits.
//
// A command may also be posted for later (post_after): it joins the queue,
// as a post would, once its delay has passed.
//
// Threads: post() and post_after() from any thread; the worker runs
// execute() without the queue's lock, so a command may post further
// commands. stop() joins the worker (a running command finishes first) and
// deletes the commands still queued or held for later without running them;
// posts after stop are dropped.
#ifndef HARMOVANTA_CORE2_MUSIC_PLAYER_PLAYER_COMMANDS_QUEUE_H_
#define HARMOVANTA_CORE2_MUSIC_PLAYER_PLAYER_COMMANDS_QUEUE_H_

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace core2 {

// Number of command kinds (0 to 16; kinds 4 and 10 are unused).
constexpr int player_command_kinds = 17;

class player_command;

// Commands posted but not yet taken by the worker, by kind. Only the queue
// changes the table, under its lock; a command posted to it may change
// the commands it lists, which the worker has not taken yet.
class pending_commands {
 public:
  int count(int kind) const { return static_cast<int>(_queued[kind].size()); }
  // The waiting commands of `kind`, oldest first.
  const std::deque<player_command*>& of(int kind) const { return _queued[kind]; }

 private:
  friend class player_commands_queue;
  std::array<std::deque<player_command*>, player_command_kinds> _queued;
};

class player_command {
 public:
  explicit player_command(int kind);
  virtual ~player_command() = default;
  player_command(const player_command&) = delete;
  player_command& operator=(const player_command&) = delete;

  int kind() const { return _kind; }
  // Called once while the command is posted, under the queue's lock,
  // before it is counted itself.
  virtual void on_post(const pending_commands& pending) { (void)pending; }
  // Runs once on the player command thread.
  virtual void execute() = 0;

 private:
  const int _kind;
};

class player_commands_queue {
 public:
  // The program's queue, created (and its worker started) on first use.
  static player_commands_queue& instance();

  // Tests may run queues of their own.
  player_commands_queue();
  // Stops the queue if stop() was not called.
  ~player_commands_queue();
  player_commands_queue(const player_commands_queue&) = delete;
  player_commands_queue& operator=(const player_commands_queue&) = delete;

  // Takes ownership; a null command fails an assertion. After stop() the
  // command is deleted without running.
  void post(player_command* cmd);
  // Posts `cmd` once `delay` has passed (on the steady clock).
  void post_after(player_command* cmd, std::chrono::milliseconds delay);
  // Joins the worker and drops the queued commands; again harmless. Must
  // not be called from a command.
  void stop();
  // Whether stop() has begun.
  bool stopped();
  // Whether a command of one of `kinds` was posted and not yet taken (a
  // long command asks, to give way to the user's next choice).
  bool waiting(std::initializer_list<int> kinds);

 private:
  void run();
  // Under _mutex: queues `cmd` for the worker.
  void enqueue(std::unique_ptr<player_command> cmd);

  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<std::unique_ptr<player_command>> _fifo;
  pending_commands _pending;
  // Commands posted for later, by the time they join the queue.
  std::multimap<std::chrono::steady_clock::time_point, std::unique_ptr<player_command>> _later;
  bool _stop = false;
  bool _stopping = false;
  std::thread _worker;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_PLAYER_PLAYER_COMMANDS_QUEUE_H_
