/*
 * Keeps the identifications whose answer is still pending, so that replies arriving on other
 * threads can find them by key. add stores an entry and returns its key, the lookups copy values
 * out under the lock, and finish or fail_oldest removes the entry before end calls its completion.
 * Since removal happens under the lock, a completion runs at most once, and a second result for
 * the same key is logged and dropped.
 */
#include "identify/identify_keeper.h"

#include <cinttypes>
#include <cstdlib>

#include "utils/log.h"

namespace core2 {

identify_keeper& identify_keeper::instance() {
  static identify_keeper keeper;
  return keeper;
}

std::int64_t identify_keeper::add(const std::string& upload_id, const std::string& path,
                                  const completion& done, int counter) {
  mutex_guard guard(_lock);
  const std::int64_t key = _next_key++;
  _entries[key] = entry{upload_id, path, done, counter};
  return key;
}

boost::optional<std::int64_t> identify_keeper::find_by_upload_id(const std::string& upload_id) {
  mutex_guard guard(_lock);
  for (const auto& kv : _entries) {
    if (kv.second.upload_id == upload_id) return kv.first;
  }
  return boost::none;
}

std::string identify_keeper::upload_id(std::int64_t key) {
  mutex_guard guard(_lock);
  auto it = _entries.find(key);
  // An empty string means that the key is no longer pending; on_identify_uploaded relies on this
  // to drop its request.
  return it == _entries.end() ? std::string() : it->second.upload_id;
}

std::string identify_keeper::path(std::int64_t key) {
  mutex_guard guard(_lock);
  auto it = _entries.find(key);
  return it == _entries.end() ? std::string() : it->second.path;
}

bool identify_keeper::finish(std::int64_t key, int code, std::int64_t id) {
  entry ended;
  {
    mutex_guard guard(_lock);
    auto it = _entries.find(key);
    if (it == _entries.end()) {
      write_error_log("identify_keeper::finish: identification %" PRId64
                      " has already ended; result %d dropped",
                      key, code);
      return false;
    }
    ended = std::move(it->second);
    _entries.erase(it);
  }
  // Called after the lock is released, so a completion may call back into the keeper without
  // deadlocking.
  end(ended, code, id);
  return true;
}

bool identify_keeper::fail_oldest(int code) {
  entry ended;
  {
    mutex_guard guard(_lock);
    if (_entries.empty()) {
      write_error_log("identify_keeper::fail_oldest: no identification pending; result %d dropped",
                      code);
      return false;
    }
    ended = std::move(_entries.begin()->second);
    _entries.erase(_entries.begin());
  }
  end(ended, code, -1);
  return true;
}

std::size_t identify_keeper::pending() {
  mutex_guard guard(_lock);
  return _entries.size();
}

// Errors reach the completion as negative codes with id -1: both 404 and -404 arrive as -404. Only
// code 0 passes the id on.
void identify_keeper::end(const entry& e, int code, std::int64_t id) {
  // -|code| without overflowing at the smallest int.
  if (e.done) e.done(code < 0 ? code : -code, code == 0 ? id : -1, e.counter);
}

}  // namespace core2
