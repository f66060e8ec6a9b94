#include "identify/fingerprinter.h"

#include <cinttypes>

#include <boost/bind/bind.hpp>
#include <boost/filesystem.hpp>

#include "async_queue/async_queue.h"
#include "core/dbo_manager.h"
#include "identify/add_recognized_song_command.h"
#include "identify/fingerprint_uploads.h"
#include "identify/fp_request.h"
#include "identify/identify_keeper.h"
#include "identify/update_server_tags_command.h"
#include "orm/sqlite3stmt.h"
#include "uploads/delete_song_upload_command.h"
#include "uploads/song_uploads.h"
#include "utils/core_status.h"
#include "utils/log.h"
#include "web_client/communication_manager.h"
#include "web_client/json_error.h"
#include "web_lookups/song_recognize_request.h"
#include "web_lookups/song_recognize_response.h"

namespace core2 {

fingerprinter& fingerprinter::instance() {
  static fingerprinter service;
  return service;
}

fingerprinter::~fingerprinter() { stop(); }

// ---- identification

bool fingerprinter::identify_recording(const std::string& path, int rate, int channels, bool swap,
                                       const identify_completion& done, int counter, int tag) {
  // Held across the start, so that stop either refuses this one or joins
  // the thread it starts.
  mutex_guard thread_guard(_thread_lock);
  {
    // Only ever held for a moment: a caller on the GUI thread is answered
    // at once while another identification runs.
    mutex_guard guard(_identification_lock);
    if (_stopping || _current) return false;
    _current.reset(new fp_identify_request(path, rate, channels, swap, done, counter, tag));
  }
  // The previous identification has left its work (current was free): its
  // thread ends at once, and a joinable thread must not be overwritten.
  if (_identification.joinable()) _identification.join();
  _identification = std::thread(&fingerprinter::run_identification, this);
  return true;
}

void fingerprinter::run_identification() {
  fp_identify_request* request;
  {
    mutex_guard guard(_identification_lock);
    request = _current.get();
  }
  if (request == nullptr) return;
  // Current stays set, and is touched by no one else, until the upload is
  // posted: no lock is held while the request calls into the keeper, the
  // communication manager or its completion.
  request->run();
  mutex_guard guard(_identification_lock);
  _current.reset();
}

void fingerprinter::on_identify_uploaded(int result, int tag, std::int64_t key) {
  identify_keeper& keeper = identify_keeper::instance();
  const std::string recording = keeper.path(key);
  if (!recording.empty()) {
    boost::system::error_code ignored;
    boost::filesystem::remove(recording, ignored);
  }
  if (result != 0) {
    write_error_log("identify_song internal error");
    keeper.finish(key, -1, -1);
    return;
  }
  // The answer is asked for at once; the request is bound to this
  // identification, so its failures end this one and no other.
  auto* request = new song_recognize_request(
      boost::bind(&fingerprinter::identify_song, key, boost::placeholders::_1,
                  boost::placeholders::_2, boost::placeholders::_3),
      song_recognize_request::handler());
  request->song_id = keeper.upload_id(key);
  request->media_type = "fp";
  request->set_tag(tag);
  if (request->song_id.empty()) {
    write_error_log(
        "fingerprinter::on_identify_uploaded: identification %" PRId64 " has already ended", key);
    delete request;
    return;
  }
  communication_manager::instance().post(request);
}

void fingerprinter::identify_song(std::int64_t key, json_response* response, json_error* error,
                                  bool& keep) {
  identify_keeper& keeper = identify_keeper::instance();
  if (response != nullptr) {
    auto* answer = dynamic_cast<song_recognize_response*>(response);
    if (answer == nullptr || answer->song().title.empty() || answer->song().artist.empty()) {
      keeper.finish(key, -10, -1);
      return;
    }
    keep = false;
    async_queue::instance().add_sequential(new add_recognized_song_command(answer, key));
    return;
  }
  if (error != nullptr) {
    write_error_log("identify_song: message = %s", error->message().c_str());
    // An error without a code still ends the identification as failed.
    keeper.finish(key, error->code() != 0 ? error->code() : -6, -1);
    return;
  }
  write_error_log("identify_song internal error");
  keeper.finish(key, -6, -1);
}

// ---- fingerprints of played songs

void fingerprinter::send_fingerprint(const std::vector<std::uint8_t>& fingerprint,
                                     std::int64_t song_id, int db_id) {
  if (fingerprint.empty()) return;
  orm::dbo& db = dbo_manager::instance().dbo(db_id);
  orm::sqlite3stmt stmt(db.db(), "SELECT * FROM songs WHERE song_id = ?");
  stmt.bind_int64(1, song_id);
  song row;
  if (!db.fetch(stmt, row, true)) return;
  post_fingerprint_upload(fingerprint, song_id, row.song_server_id, row.song_upload_id, 0, db_id);
}

void fingerprinter::post_fingerprint_upload(const std::vector<std::uint8_t>& fingerprint,
                                            std::int64_t song_id, const std::string& server_id,
                                            const std::string& upload_id, int priority, int tag) {
  // Once per song and upload id in a run, whatever became of it: a song
  // played again (or looping) sends nothing more.
  if (!claim_fingerprint_upload(song_id, upload_id)) {
    write_log("fingerprinter: the fingerprint of song %lld went up in this run already",
              static_cast<long long>(song_id));
    return;
  }
  auto* upload = new fingerprint_request(&fingerprinter::on_fingerprint_uploaded, priority, false);
  upload->song = server_id;
  upload->upload_id = upload_id;
  upload->data = fingerprint;
  upload->id = song_id;
  upload->set_tag(tag);
  communication_manager::instance().post(upload);
}

void fingerprinter::on_fingerprint_uploaded(int result, int tag, std::int64_t song_id) {
  if (result != 0) {
    write_error_log("fingerprint internal error");
    return;
  }
  async_queue::instance().add_sequential(new delete_song_upload_command(song_id, tag));
}

// ---- library files

std::string fingerprinter::padded_song_id(std::int64_t song_id) {
  std::string digits = std::to_string(song_id);
  if (digits.size() < 32) digits.insert(0, 32 - digits.size(), '0');
  return digits;
}

void fingerprinter::post_fingerprint_request(const song& row, int tag) {
  post(new fp_figerprint_request(row.song_id, row.song_filename, row.song_server_id,
                                 row.song_upload_id, tag));
}

void fingerprinter::post_recognize_request(const song& row, int tag) {
  post(new fp_recognize_request(row.song_id, row.song_filename, tag));
}

void fingerprinter::post(fp_request* request) {
  std::unique_ptr<fp_request> owned(request);
  mutex_guard guard(_queue_lock);
  if (_queue_stopping) return;
  _queue.push_back(std::move(owned));
  if (!_idle) return;
  // Posts from now on go to the worker started here. A worker that has
  // left its loop may still be reporting that it is no longer busy: the
  // new one joins it before it reports anything, so the reports keep
  // their order, this caller waits for neither, and a stop that joins the
  // newest worker has joined every one before it.
  _idle = false;
  _worker = std::thread(&fingerprinter::run_queue, this, std::move(_worker));
}

void fingerprinter::run_queue(std::thread ended) {
  if (ended.joinable()) ended.join();
  busy(true);
  core_status::set(core_status::fingerprinting, true);
  for (;;) {
    std::unique_ptr<fp_request> request;
    {
      mutex_guard guard(_queue_lock);
      if (_queue_stopping || _queue.empty()) {
        _idle = true;
        break;
      }
      request = std::move(_queue.front());
      _queue.pop_front();
    }
    request->run();
  }
  busy(false);
  core_status::set(core_status::fingerprinting, false);
}

void fingerprinter::on_recognize_uploaded(int result, int tag, std::int64_t song_id) {
  if (result != 0) {
    write_error_log("song_recognize internal error: e = %i", result);
    return;
  }
  auto* request =
      new song_recognize_request(&fingerprinter::song_recognize, song_recognize_request::handler());
  request->song_id = padded_song_id(song_id);
  request->media_type = "fp";
  request->endian = "L";
  request->set_tag(tag);
  communication_manager::instance().post(request);
}

void fingerprinter::song_recognize(json_response* response, json_error* error, bool& keep) {
  if (response != nullptr) {
    auto* answer = dynamic_cast<song_recognize_response*>(response);
    if (answer == nullptr || answer->song().title.empty() || answer->song().artist.empty()) return;
    keep = false;
    async_queue::instance().add_sequential(new update_server_tags_command(answer));
    return;
  }
  if (error != nullptr) {
    write_error_log("song_recognize: message = %s", error->message().c_str());
    return;
  }
  write_error_log("song_recognize internal error");
}

// ---- stop

bool fingerprinter::is_stopping() {
  mutex_guard guard(_queue_lock);
  return _queue_stopping;
}

void fingerprinter::stop() {
  std::thread worker;
  {
    mutex_guard guard(_queue_lock);
    _queue_stopping = true;
    worker = std::move(_worker);
  }
  if (worker.joinable()) worker.join();
  {
    mutex_guard guard(_queue_lock);
    _queue.clear();
  }
  {
    mutex_guard guard(_identification_lock);
    _stopping = true;
  }
  {
    // A start that got in before stopping has its thread by now.
    mutex_guard guard(_thread_lock);
    if (_identification.joinable()) _identification.join();
  }
  busy.disconnect_all_slots();
}

}  // namespace core2
