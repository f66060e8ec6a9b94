#include "music_player/player_commands_queue.h"

#include "utils/assertion.h"

namespace core2 {

player_command::player_command(int kind) : _kind(kind) {
  HV_ASSERT(kind >= 0 && kind < player_command_kinds);
}

player_commands_queue& player_commands_queue::instance() {
  static player_commands_queue queue;
  return queue;
}

player_commands_queue::player_commands_queue() : _worker([this] { run(); }) {}

player_commands_queue::~player_commands_queue() { stop(); }

void player_commands_queue::post(player_command* cmd) {
  HV_ASSERT(NULL != cmd);
  std::unique_ptr<player_command> owned(cmd);
  std::lock_guard<std::mutex> lock(_mutex);
  if (_stop) return;
  owned->on_post(_pending);
  _pending._queued[owned->kind()].push_back(owned.get());
  _fifo.push_back(std::move(owned));
  _wake.notify_one();
}

void player_commands_queue::run() {
  for (;;) {
    std::unique_ptr<player_command> cmd;
    {
      std::unique_lock<std::mutex> lock(_mutex);
      _wake.wait(lock, [this] { return _stop || !_fifo.empty(); });
      if (_stop) return;
      cmd = std::move(_fifo.front());
      _fifo.pop_front();
      std::deque<player_command*>& same_kind = _pending._queued[cmd->kind()];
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
  std::deque<std::unique_ptr<player_command>> dropped;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    dropped.swap(_fifo);
    for (std::deque<player_command*>& same_kind : _pending._queued) same_kind.clear();
  }
}

bool player_commands_queue::stopped() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _stopping;
}

bool player_commands_queue::waiting(std::initializer_list<int> kinds) {
  std::lock_guard<std::mutex> lock(_mutex);
  for (int kind : kinds) {
    if (!_pending._queued[kind].empty()) return true;
  }
  return false;
}

}  // namespace core2
