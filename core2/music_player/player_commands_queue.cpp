/*
 * Runs posted commands one after another on a single worker thread. post puts a command straight
 * into the queue, while post_after parks it in a map sorted by due time, from which the worker
 * moves it over. Each queued command is owned by _fifo and listed by plain pointer in the pending
 * table, and both change together under _mutex.
 */
#include "music_player/player_commands_queue.h"

#include "utils/assertion.h"

namespace core2 {

// The kind indexes the pending table, so it must lie from 0 to 16.
player_command::player_command(int kind) : _kind(kind) {
  HV_ASSERT(kind >= 0 && kind < player_command_kinds);
}

player_commands_queue& player_commands_queue::instance() {
  static player_commands_queue queue;
  return queue;
}

// The worker starts using the other members at once, so _worker has to stay the last member
// declared.
player_commands_queue::player_commands_queue() : _worker([this] { run(); }) {}

player_commands_queue::~player_commands_queue() { stop(); }

void player_commands_queue::post(player_command* cmd) {
  HV_ASSERT(NULL != cmd);
  // Declared before the lock, so a command dropped after stop() is destroyed once the mutex is
  // free again.
  std::unique_ptr<player_command> owned(cmd);
  std::lock_guard<std::mutex> lock(_mutex);
  if (_stop) return;
  enqueue(std::move(owned));
}

void player_commands_queue::post_after(player_command* cmd, std::chrono::milliseconds delay) {
  HV_ASSERT(NULL != cmd);
  std::unique_ptr<player_command> owned(cmd);
  std::lock_guard<std::mutex> lock(_mutex);
  if (_stop) return;
  _later.emplace(std::chrono::steady_clock::now() + delay, std::move(owned));
  _wake.notify_one();
}

void player_commands_queue::enqueue(std::unique_ptr<player_command> cmd) {
  cmd->on_post(_pending);
  _pending._queued[cmd->kind()].push_back(cmd.get());
  _fifo.push_back(std::move(cmd));
  _wake.notify_one();
}

void player_commands_queue::run() {
  for (;;) {
    std::unique_ptr<player_command> cmd;
    {
      std::unique_lock<std::mutex> lock(_mutex);
      for (;;) {
        if (_stop) return;
        // Commands whose time came join the queue in the order of their
        // times.
        const auto now = std::chrono::steady_clock::now();
        // A delayed command gets its on_post call here, on the worker, and counts as waiting only
        // from now on. Two that are due at 50 and 80 ms join in that order.
        while (!_later.empty() && _later.begin()->first <= now) {
          enqueue(std::move(_later.begin()->second));
          _later.erase(_later.begin());
        }
        if (!_fifo.empty()) break;
        if (_later.empty()) {
          _wake.wait(lock);
        } else {
          _wake.wait_until(lock, _later.begin()->first);
        }
      }
      cmd = std::move(_fifo.front());
      _fifo.pop_front();
      std::deque<player_command*>& same_kind = _pending._queued[cmd->kind()];
      // Holds because enqueue appends to both deques under one lock, so the oldest command overall
      // is also the oldest of its kind.
      HV_ASSERT(!same_kind.empty() && same_kind.front() == cmd.get());
      same_kind.pop_front();
    }
    cmd->execute();
  }
}

void player_commands_queue::stop() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_stopping) return;
    _stopping = true;
    _stop = true;
    _wake.notify_one();
  }
  if (_worker.joinable()) {
    HV_ASSERT(_worker.get_id() != std::this_thread::get_id());
    _worker.join();
  }
  // The commands move into these locals so that their destructors run after the lock is released.
  // The pending table is cleared too, as its pointers would otherwise dangle.
  std::deque<std::unique_ptr<player_command>> dropped;
  std::multimap<std::chrono::steady_clock::time_point, std::unique_ptr<player_command>> later;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    dropped.swap(_fifo);
    later.swap(_later);
    for (std::deque<player_command*>& same_kind : _pending._queued) same_kind.clear();
  }
}

bool player_commands_queue::stopped() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _stopping;
}

// Commands still held back by post_after are not seen here.
bool player_commands_queue::waiting(std::initializer_list<int> kinds) {
  std::lock_guard<std::mutex> lock(_mutex);
  for (int kind : kinds) {
    if (!_pending._queued[kind].empty()) return true;
  }
  return false;
}

}  // namespace core2
