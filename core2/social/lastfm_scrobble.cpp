#include "social/lastfm_scrobble.h"

#include <exception>
#include <sstream>

#include <boost/archive/binary_oarchive.hpp>
#include <boost/filesystem.hpp>
#include <boost/serialization/list.hpp>
#include <boost/serialization/string.hpp>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "social/lastfm_request.h"
#include "social/social_sharing.h"
#include "utils/archive_file.h"
#include "utils/file_replace.h"
#include "utils/log.h"
#include "web_client/communication_manager.h"

namespace core2 {

lastfm_scrobble& lastfm_scrobble::instance() {
  static lastfm_scrobble queue;
  return queue;
}

lastfm_scrobble::lastfm_scrobble() : lastfm_scrobble(std::make_unique<steady_backoff_waiter>()) {}

lastfm_scrobble::lastfm_scrobble(std::unique_ptr<backoff_waiter> waiter)
    : _waiter(std::move(waiter)), _retry_delay(communication_manager::first_retry_delay) {
  load_archive();
  if (!_queue.empty()) _last_id = _queue.back().scrobble_id;
  using namespace std::placeholders;
  _connection = social_sharing::instance().signal().connect(
      [this](int result, social_network_type network, social_error_code code, std::string& message,
             std::string& url,
             std::size_t id) { social_callback(result, network, code, message, url, id); });
}

lastfm_scrobble::~lastfm_scrobble() { stop(); }

std::string lastfm_scrobble::archive_path() {
  const std::string folder = settings_store::instance().get_string(settings_keys::harmovanta_path);
  if (folder.empty()) return std::string();
  return folder + "/scrobbles";
}

void lastfm_scrobble::add_scrobble(const lastfm_scrobble_type& record) {
  std::uint32_t id;
  {
    mutex_guard lock(_lock);
    _queue.push_back(record);
    id = _queue.back().scrobble_id = ++_last_id;
    ++_version;
  }
  write_log("lastfm_scrobble::add_scrobble: id = %u, %s - %s", id, record.artist.c_str(),
            record.title.c_str());
  // Archived before it is sent, so that a record that went out is one a
  // restart finds.
  save_archive();
  send_archived();
}

void lastfm_scrobble::send_archived() {
  std::thread finished;
  {
    mutex_guard lock(_lock);
    start_sender(finished);
  }
  if (finished.joinable()) finished.join();
}

void lastfm_scrobble::start_sender(std::thread& finished, std::chrono::milliseconds delay) {
  if (_in_flight || _stopped || _queue.empty()) return;
  _in_flight = true;
  _in_flight_id = _queue.front().scrobble_id;
  finished = std::move(_sender);
  _sender = std::thread(&lastfm_scrobble::send_front, this, delay);
}

bool lastfm_scrobble::is_transient(int result) {
  // No usable reply (a failed transfer, an HTTP error status, a closed
  // connection, garbage): nothing was refused.
  return result == social_sharing::internal_error || result == lastfm_request::transfer_failed;
}

void lastfm_scrobble::send_front(std::chrono::milliseconds delay) {
  // A retry waits out the back-off first; stop() cuts the wait short.
  if (delay.count() > 0) _waiter->wait(delay);
  lastfm_scrobble_type front;
  {
    mutex_guard lock(_lock);
    if (_queue.empty() || _stopped) {
      _in_flight = false;
      return;
    }
    front = _queue.front();
  }
  // No lock while sharing: the reply may arrive before share_lastfm returns.
  const bool posted = social_sharing::instance().share_lastfm(
      "", front.album, front.artist, front.title, front.action_type, front.start_time,
      static_cast<std::int64_t>(front.length), front.love, front.mobile, front.scrobble_id);
  if (posted) return;  // the reply clears the flag
  mutex_guard lock(_lock);
  _in_flight = false;
}

void lastfm_scrobble::social_callback(int result, int network, int error_code,
                                      const std::string& /*message*/, const std::string& /*url*/,
                                      std::size_t scrobble_id) {
  if (network != lastfm || scrobble_id == 0) return;
  std::thread finished;
  bool refused = false;
  bool saved_change = false;
  {
    mutex_guard lock(_lock);
    if (_queue.empty()) return;
    const std::uint32_t front_id = _queue.front().scrobble_id;
    if (scrobble_id != front_id) {
      write_error_log(
          "lastfm_scrobble::social_callback: id = %llu is different than the expected id (%llu)",
          static_cast<unsigned long long>(scrobble_id), static_cast<unsigned long long>(front_id));
      return;
    }
    if (_in_flight && _in_flight_id == front_id) _in_flight = false;
    if (result == 0 && error_code == 200) {
      _queue.pop_front();
      ++_version;
      saved_change = true;
      _retry_delay = communication_manager::first_retry_delay;
      start_sender(finished);
    } else if (is_transient(result)) {
      // The record stays at the front and goes again after the back-off;
      // scrobbling stays on, so plays go on being queued.
      write_error_log("lastfm_scrobble::social_callback: id = %llu not sent (%d); again in %lld ms",
                      static_cast<unsigned long long>(scrobble_id), result,
                      static_cast<long long>(_retry_delay.count()));
      const std::chrono::milliseconds delay = _retry_delay;
      _retry_delay = std::min(_retry_delay + communication_manager::retry_delay_step,
                              communication_manager::max_retry_delay);
      start_sender(finished, delay);
    } else {
      // The service refused the scrobble: scrobbling is switched off; the
      // record is kept for when the user switches it on again.
      refused = true;
    }
  }
  // The archive and the setting are written with the queue's lock let go.
  if (saved_change) save_archive();
  if (refused)
    settings_store::instance().set_bool(settings_keys::is_lastfm_scrobbling_enabled, false, true);
  if (finished.joinable()) finished.join();
}

void lastfm_scrobble::stop() {
  _connection.disconnect();
  std::thread sender;
  {
    mutex_guard lock(_lock);
    _stopped = true;
    sender = std::move(_sender);
  }
  _waiter->interrupt();
  if (sender.joinable()) sender.join();
}

std::vector<lastfm_scrobble_type> lastfm_scrobble::queued() {
  mutex_guard lock(_lock);
  return std::vector<lastfm_scrobble_type>(_queue.begin(), _queue.end());
}

void lastfm_scrobble::load_archive() {
  const std::string path = archive_path();
  if (path.empty()) return;
  boost::system::error_code ec;
  if (!boost::filesystem::is_regular_file(path, ec)) {
    write_log("Cannot open scrobble file for reading");
    return;
  }
  try {
    read_archive_file(path, max_archive_bytes, [this](bounded_iarchive& archive) {
      mutex_guard lock(_lock);
      archive >> *this;
    });
  } catch (const std::exception& e) {
    {
      mutex_guard lock(_lock);
      _queue.clear();
    }
    write_error_log("Loading scrobble archive has thrown exception! Trying to remove file! (%s)",
                    e.what());
    if (!boost::filesystem::remove(path, ec) || ec) {
      write_error_log("Cannot remove scrobble file!");
      settings_store::instance().set_bool(settings_keys::is_lastfm_scrobbling_enabled, false, true);
    }
  }
}

void lastfm_scrobble::save_archive() {
  const std::string path = archive_path();
  if (path.empty()) return;
  // Writers take turns; each writes the queue as it is when its turn
  // comes, and a turn that finds that version written already writes
  // nothing. The queue's lock is held only while the bytes are made.
  mutex_guard writing(_archive_writer);
  std::ostringstream bytes(std::ios::binary);
  {
    mutex_guard lock(_lock);
    if (_version == _saved_version) return;
    _saved_version = _version;
    try {
      boost::archive::binary_oarchive archive(bytes, 0);
      archive << static_cast<const lastfm_scrobble&>(*this);
    } catch (const std::exception& e) {
      write_error_log("Cannot write scrobble archive: %s", e.what());
      return;
    }
  }
  std::string error;
  const std::string& data = bytes.str();
  // The old archive stays whole when the new one cannot replace it.
  if (!replace_file(path, path + ".tmp", data.data(), data.size(), error))
    write_error_log("Cannot open scrobble file for writing: %s", error.c_str());
}

}  // namespace core2
