#include "p2p/p2p_manager.h"

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "p2p/transfer_files.h"
#include "utils/log.h"

namespace core2 {

p2p_manager& p2p_manager::instance() {
  static p2p_manager manager;
  return manager;
}

void p2p_manager::shutdown() {
  bool was_running;
  {
    std::lock_guard<std::mutex> guard(_lock);
    if (!_initialised) return;
    was_running = _running;
    _running = false;
    _initialised = false;
  }
  if (!was_running) return;
  delete_transfer_files(settings_store::instance().get_string(settings_keys::p2p_path));
}

bool p2p_manager::is_running() {
  std::lock_guard<std::mutex> guard(_lock);
  return _running;
}

void p2p_manager::start() {
  {
    std::lock_guard<std::mutex> guard(_lock);
    ++_starts;
    if (_running) return;
  }
  settings_store& settings = settings_store::instance();
  write_log("p2p_manager::start: local port %d, server %s:%d, no service yet",
            settings.get_int(settings_keys::p2p_port, 0),
            settings.get_string(settings_keys::p2p_server_name).c_str(),
            settings.get_int(settings_keys::p2p_server_port, 0));
}

int p2p_manager::start_count() {
  std::lock_guard<std::mutex> guard(_lock);
  return _starts;
}

void p2p_manager::resume_feeder(const std::string& session_id) {
  write_log("p2p_manager::resume_feeder: %s", session_id.c_str());
}

}  // namespace core2
