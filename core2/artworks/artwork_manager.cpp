/*
 * Turns demands for artwork into look-ups, look-up replies into downloads, and finished downloads
 * into callbacks or signals. Song ids are marked as asked or urgent before a request for them is
 * posted, and downloads are entered in _downloads first too, so that a later urgent call can find
 * and replace them. Song replies pass through on_lookup_reply and start_download, and results come
 * back to download_artwork_request_callback. Editor work takes a separate path under an integer
 * key in _choices, whose entry must exist before the look-up is posted.
 */
#include "artworks/artwork_manager.h"

#include <utility>

#include <boost/bind/bind.hpp>

#include "artworks/artwork_assignment.h"
#include "artworks/download_artwork_request.h"
#include "artworks/download_artwork_request2.h"
#include "artworks/get_now_playing_artwork_command.h"
#include "async_queue/async_queue.h"
#include "core/dbo_manager.h"
#include "music_library/collections_manager.h"
#include "utils/log.h"
#include "web_client/communication_manager.h"
#include "web_client/json_error.h"
#include "web_lookups/artwork_requests.h"

namespace core2 {
namespace {

using namespace boost::placeholders;

// The priority of urgent and editor look-ups and of urgent downloads.
constexpr int kUrgentPriority = 50;

}  // namespace

// The static is built once even when several threads arrive together, and it lives until the
// process exits, so requests can be bound to its address.
artwork_manager& artwork_manager::instance() {
  static artwork_manager manager;
  return manager;
}

bool artwork_manager::is_valid_artwork(const std::string& utf8_path) {
  artwork_validator* validator = _validator.get("is_valid_artwork");
  return validator == nullptr || validator->is_valid_artwork(utf8_path);
}

void artwork_manager::request_now_playing_artwork(std::int64_t song_id, now_playing_done done) {
  async_queue::instance().add_discardable(
      new get_now_playing_artwork_command(song_id, std::move(done), didDefault));
}

void artwork_manager::stop_artworks() { stop(); }

// ---- background demand

void artwork_manager::queue_artwork_request(const std::string& server_id) {
  {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    // An urgent id is skipped too, because fetch_artwork has already taken charge of it. Checking
    // and inserting under one lock means that when two threads bring the same id, just one goes on
    // to the batch.
    if (_asked_ids.count(server_id) != 0 || _urgent_ids.count(server_id) != 0) return;
    _asked_ids.insert(server_id);
  }
  std::size_t size;
  {
    std::lock_guard<std::mutex> guard(_batch_lock);
    _batch.insert(server_id);
    size = _batch.size();
  }
  // The batch lock has been released by now, because flush_artwork_requests takes it again. With
  // max_batch at 100, the 99th distinct id waits for more ids or an outside flush, and the 100th
  // sends the batch.
  if (size >= max_batch) flush_artwork_requests(didDefault);
}

void artwork_manager::flush_artwork_requests(int db_id) {
  std::set<std::string> batch;
  {
    std::lock_guard<std::mutex> guard(_batch_lock);
    // Swapping takes the whole batch in one locked step, so an id goes out with one request, and
    // ids queued from here on start a new batch.
    batch.swap(_batch);
  }
  if (batch.empty()) return;
  auto* request =
      new get_artwork_request(boost::bind(&artwork_manager::get_artwork_callback, this, _1, _2, _3),
                              json_request::handler(), 0);
  request->songs().assign(batch.begin(), batch.end());
  request->set_tag(db_id);
  communication_manager::instance().post(request);
}

// ---- urgent demand

void artwork_manager::fetch_artwork(const song& row, int db_id) {
  // An id that isn't urgent yet ends in one of three ways: it joins a download already at urgent
  // priority, takes over a queued background download, or gets a look-up of its own. It leaves
  // _asked_ids before it enters _urgent_ids, and a second call while it is urgent returns early.
  const std::string& id = row.song_server_id;
  if (id.empty()) return;
  bool redownload = false;
  std::vector<std::string> urls;
  std::set<std::string> covered;
  {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    if (_urgent_ids.count(id) != 0) return;
    if (_asked_ids.erase(id) != 0) {
      {
        std::lock_guard<std::mutex> batch_guard(_batch_lock);
        // An id still waiting in the batch is taken out, so the next background request doesn't
        // ask for it as well. If the batch has already gone out, this does nothing.
        _batch.erase(id);
      }
      auto it = _downloads.find(id);
      if (it != _downloads.end()) {
        download_artwork_request* queued = it->second;
        _urgent_ids.insert(id);
        // Already on the urgent worker (another song of its group was
        // fetched): nothing to move.
        if (queued->priority() >= kUrgentPriority) return;
        // Its download is queued already: post it again in front of the
        // background ones; the old one then does nothing when it runs.
        queued->set_active(false);
        urls = queued->urls();
        // A download serves a group of songs, so all its ids move along. Example: a background
        // download covers A and B. Fetching A posts it again at priority 50 for both; fetching B
        // while that copy is registered just marks B urgent and returns.
        covered = queued->song_ids();
        redownload = true;
      }
    }
    _urgent_ids.insert(id);
  }
  if (redownload) {
    auto* copy = new download_artwork_request(
        boost::bind(&artwork_manager::download_artwork_request_callback, this, _1, _2, _3),
        kUrgentPriority);
    copy->urls() = std::move(urls);
    copy->song_ids() = std::move(covered);
    copy->set_tag(db_id);
    {
      std::lock_guard<std::recursive_mutex> guard(_lock);
      // Each id points at the copy before the copy is posted. When the old request later calls
      // forget_download, its pointer no longer matches and the new entries stay.
      for (const std::string& song_id : copy->song_ids()) _downloads[song_id] = copy;
    }
    communication_manager::instance().post(copy);
    return;
  }
  auto* lookup = new get_artwork_high_priority_request(
      boost::bind(&artwork_manager::get_artwork_high_priority_callback, this, _1, _2, _3),
      json_request::handler(), kUrgentPriority);
  lookup->songs().push_back(id);
  lookup->set_tag(db_id);
  communication_manager::instance().post(lookup);
}

void artwork_manager::set_now_playing_callback(const std::string& server_id,
                                               const now_playing_callback& done) {
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _now_playing_id = server_id;
  _now_playing = done;
}

// ---- replies of the background and urgent look-ups

void artwork_manager::get_artwork_callback(json_response* response, json_error* error,
                                           bool& /*keep*/) {
  on_lookup_reply(response, error, 0, "get_artwork");
}

void artwork_manager::get_artwork_high_priority_callback(json_response* response, json_error* error,
                                                         bool& /*keep*/) {
  on_lookup_reply(response, error, kUrgentPriority, "get_artwork_high_priority");
}

void artwork_manager::on_lookup_reply(json_response* response, json_error* error, int priority,
                                      const char* method) {
  auto* reply = dynamic_cast<get_artwork_response*>(response);
  // The cast gives null both for a missing response and for one of another type. Ids already
  // marked as asked or urgent stay so after a failure, so queue_artwork_request won't ask for them
  // again.
  if (reply == nullptr) {
    if (response == nullptr && error != nullptr)
      write_error_log("%s: message = %s", method, error->message().c_str());
    else
      write_error_log("%s internal error", method);
    return;
  }
  communication_manager& comm = communication_manager::instance();
  for (const artwork_reply_entry& entry : reply->artworks()) {
    std::vector<std::string> urls;
    for (const artwork_url_entry& url : entry.urls) urls.push_back(url.url);
    comm.post(start_download(entry.song_ids, urls, priority, reply->tag()));
  }
}

download_artwork_request* artwork_manager::start_download(
    const std::vector<std::string>& server_ids, const std::vector<std::string>& urls, int priority,
    int tag) {
  auto* request = new download_artwork_request(
      boost::bind(&artwork_manager::download_artwork_request_callback, this, _1, _2, _3), priority);
  request->urls() = urls;
  request->song_ids().insert(server_ids.begin(), server_ids.end());
  request->set_tag(tag);
  std::lock_guard<std::recursive_mutex> guard(_lock);
  for (const std::string& id : request->song_ids()) {
    // Ids from post_artwork_lookups may not have passed through queue_artwork_request, so they are
    // marked as asked here; otherwise is_artwork_pending would answer false for them. Urgent ids
    // stay in their own set.
    if (_urgent_ids.count(id) == 0) _asked_ids.insert(id);
    // The entry is made before the caller posts the request. Made afterwards, it could come too
    // late for a request that has already finished and forgotten itself, and would point at a
    // deleted object.
    _downloads[id] = request;
  }
  return request;
}

void artwork_manager::download_artwork_request_callback(int result, int tag,
                                                        const songs_artworks_t& list) {
  // Result 0 may release the now-playing completion, and result 1 goes to the identify slots,
  // which get 0 as their first argument. Other values, such as the -2 and -3 of
  // assign_artworks_command, are just logged and leave the now-playing target waiting.
  if (result == 0) {
    for (const auto& entry : list) {
      now_playing_callback done;
      {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        if (_now_playing_id.empty() || _now_playing_id != entry.first) continue;
        // The completion is taken out and the target cleared under the lock, so it runs once even
        // if two threads report the same song. It is called after the lock is released, so it may
        // set a new target itself.
        done.swap(_now_playing);
        _now_playing_id.clear();
      }
      if (done) done(0, entry.second.first, entry.second.second);
    }
    return;
  }
  if (result == 1) {
    write_error_log("download_artwork_request_callback identify response: e = %i", result);
    _identify(0, tag, list);
    return;
  }
  write_error_log("download_artwork_request_callback internal error");
}

// ---- the metadata editor

void artwork_manager::request_artwork_choices(const std::vector<std::string>& server_ids, int key) {
  {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    // The key must be active before the post, because the reply handler drops candidates whose key
    // it can't find. Asking again under a cancelled key makes it active again.
    _choices[key] = true;
  }
  auto* request = new get_artwork_high_priority_request(
      boost::bind(&artwork_manager::get_artwork_high_priority2_callback, this, _1, _2, _3),
      json_request::handler(), kUrgentPriority);
  request->songs() = server_ids;
  request->set_tag(key);
  communication_manager::instance().post(request);
}

void artwork_manager::cancel_artwork_choices(int key) {
  std::lock_guard<std::recursive_mutex> guard(_lock);
  auto it = _choices.find(key);
  // The entry is set to false, not erased, and the reply handler removes it if the look-up is
  // still under way. is_choice_active answers false for a cancelled key and for an unknown one.
  if (it != _choices.end()) it->second = false;
}

void artwork_manager::get_artwork_high_priority2_callback(json_response* response,
                                                          json_error* error, bool& /*keep*/) {
  auto* reply = dynamic_cast<get_artwork_response*>(response);
  if (reply == nullptr) {
    if (response == nullptr && error != nullptr) {
      write_error_log("get_artwork_high_priority2: message = %s", error->message().c_str());
      _editor(-1, -1, artwork_info_t());
    } else {
      write_error_log("get_artwork_high_priority2 internal error");
      _editor(-6, -1, artwork_info_t());
    }
    clear_single_choice();
    return;
  }
  const int key = reply->tag();
  std::vector<std::string> urls;
  for (const artwork_reply_entry& entry : reply->artworks())
    for (const artwork_url_entry& url : entry.urls) urls.push_back(url.url);
  // Without a candidate no download follows that could send the closing report, so it is sent
  // here, and the key is forgotten once the slots have run.
  if (urls.empty()) {
    _editor(0, key, artwork_info_t());
    forget_choice(key);
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    auto it = _choices.find(key);
    if (it == _choices.end()) return;
    if (!it->second) {
      // The choice was cancelled during the look-up. No download will follow to forget the key, so
      // it is erased here.
      _choices.erase(it);
      return;
    }
  }
  auto* download = new download_artwork_request2(
      boost::bind(&artwork_manager::choice_download_callback, this, _1, _2, _3));
  download->urls() = std::move(urls);
  download->set_tag(key);
  communication_manager::instance().post(download);
}

void artwork_manager::choice_download_callback(int count, int key, const artwork_info_t& info) {
  _editor(count, key, info);
}

void artwork_manager::clear_single_choice() {
  std::lock_guard<std::recursive_mutex> guard(_lock);
  // A failed look-up brings no reply and so no tag to name its key. A single entry is taken to be
  // the failed one; with two or more none is removed, since another request could lose its key.
  if (_choices.size() == 1) _choices.clear();
}

bool artwork_manager::set_user_artwork(const artwork_info_t& chosen,
                                       const std::vector<std::string>& server_ids) {
  if (server_ids.empty()) return true;
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  std::vector<artwork_song> songs;
  orm::status stored = find_songs_by_server_ids(db, server_ids, songs);
  // Finding no songs with a good status counts as success: nothing is assigned, the preference is
  // still sent, and the answer is true.
  if (stored.ok() && !songs.empty()) {
    stored = assign_artwork_file(db, chosen.file_path, songs);
    if (stored.ok()) {
      collection_changes changes;
      add_song_changes(songs, changes);
      collections_manager::instance().on_objects_changed(changes);
    }
  }
  if (!stored.ok())
    write_error_log("artwork_manager::set_user_artwork: cannot assign %s: %s",
                    chosen.file_path.c_str(), stored.to_string().c_str());

  auto* request = new artwork_preference_request(json_request::handler(), json_request::handler());
  for (const std::string& id : server_ids)
    request->preferences().push_back(artwork_preference_entry{id, chosen.url});
  communication_manager::instance().post(request);
  return stored.ok();
}

boost::signals2::connection artwork_manager::connect_identify(
    const identify_signal::slot_type& slot) {
  return _identify.connect(slot);
}

boost::signals2::connection artwork_manager::connect_editor(const editor_signal::slot_type& slot) {
  return _editor.connect(slot);
}

void artwork_manager::stop() {
  {
    std::lock_guard<std::mutex> guard(_batch_lock);
    _batch.clear();
  }
  {
    // The player's completion may point into objects that go away now.
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _now_playing_id.clear();
    _now_playing.clear();
  }
  // Identify slots stay connected, and registered downloads and editor keys are kept, so requests
  // under way can still report back to the manager.
  _editor.disconnect_all_slots();
}

// ---- for the downloads and the assignment

bool artwork_manager::is_artwork_pending(const std::string& server_id) {
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _urgent_ids.count(server_id) != 0 || _asked_ids.count(server_id) != 0;
}

void artwork_manager::clear_pending(const std::string& server_id) {
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _urgent_ids.erase(server_id);
  _asked_ids.erase(server_id);
}

void artwork_manager::forget_download(const std::string& server_id,
                                      const download_artwork_request* request) {
  std::lock_guard<std::recursive_mutex> guard(_lock);
  auto it = _downloads.find(server_id);
  // The pointer is compared as well as the id, because fetch_artwork may have given the id to a
  // newer request, whose entry must survive.
  if (it != _downloads.end() && it->second == request) _downloads.erase(it);
}

bool artwork_manager::is_choice_active(int key) {
  std::lock_guard<std::recursive_mutex> guard(_lock);
  auto it = _choices.find(key);
  return it != _choices.end() && it->second;
}

void artwork_manager::forget_choice(int key) {
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _choices.erase(key);
}

// ---- state, for tests

std::string artwork_manager::now_playing_target() {
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _now_playing_id;
}

bool artwork_manager::is_urgent(const std::string& server_id) {
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _urgent_ids.count(server_id) != 0;
}

std::size_t artwork_manager::pending_batch_size() {
  std::lock_guard<std::mutex> guard(_batch_lock);
  return _batch.size();
}

bool artwork_manager::has_choice(int key) {
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _choices.count(key) != 0;
}

}  // namespace core2
