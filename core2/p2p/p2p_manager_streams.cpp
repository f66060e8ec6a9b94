// p2p_manager's streams: the songs that another device holds, fetched into
// a cache file while the player reads them from the local streaming server.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "p2p/deferred_calls.h"
#include "p2p/p2p_manager.h"
#include "utils/log.h"

namespace core2 {
namespace {

constexpr std::uint32_t kMaxStreamRetries = 3;

std::string id_text(const unsigned char* resource_id, unsigned char length) {
  return std::string(reinterpret_cast<const char*>(resource_id), length);
}

// The query value of a resource id: every byte but the unreserved ones
// and the id's own separators percent-encoded.
std::string url_encoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0 || std::strchr("-_.~*", c) != nullptr) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Stops the library's stream of `resource_id` when it is the one whose
// record is `stream`.
bool stop_listed_stream(p2p_context* ctx, const std::string& resource_id, const void* stream) {
  return p2p_stop_stream_of(ctx, reinterpret_cast<const unsigned char*>(resource_id.data()),
                            static_cast<unsigned char>(
                                std::min<std::size_t>(resource_id.size(), P2P_RESOURCE_ID_MAX)),
                            stream) != 0;
}

void terminate_library_session(p2p_context* ctx, const std::string& session_id) {
  unsigned char id[P2P_ID_SIZE];
  copy_session_id(session_id, id);
  p2p_terminate_session(ctx, id);
}

void remove_cache_file(const std::string& path) {
  boost::system::error_code ec;
  boost::filesystem::remove(boost::filesystem::path(path), ec);
  if (ec) write_error_log("cannot delete file %s", path.c_str());
}

}  // namespace

void p2p_manager::set_stream_calls(const stream_calls& calls) {
  mutex_guard guard(_lock);
  _stream_calls = calls;
}

p2p_manager::stream_calls p2p_manager::current_stream_calls() {
  mutex_guard guard(_lock);
  return _stream_calls;
}

p2p_context* p2p_manager::running_context(int* missing) {
  bool running;
  p2p_context* ctx = context(&running);
  if (ctx != nullptr && running) return ctx;
  *missing = ctx == nullptr ? -4 : -5;
  return nullptr;
}

void p2p_manager::report_missing_service(int code) {
  deferred_calls::run([this, code] {
    if (p2p_listener* l = _listener.get("notify_p2p")) l->notify_p2p(code);
  });
}

void p2p_manager::report_end(const stream_calls& calls, int code, const p2p_stream_data& data,
                             const std::string& resource_id, const std::string& url) {
  if (!calls.ended) return;
  deferred_calls::run(
      [ended = calls.ended, code, data, resource_id, url] { ended(code, data, resource_id, url); });
}

void p2p_manager::ask_lookup(const stream_calls& calls, const std::string& resource_id) {
  deferred_calls::run([lookup = calls.lookup, resource_id] { lookup(resource_id); });
}

std::string p2p_manager::stream_url(const std::string& resource_id) {
  // Read under the state lock only: the library's callbacks ask for it
  // while the service lock may be held by a caller that stops the loop.
  std::uint16_t port;
  {
    mutex_guard guard(_lock);
    port = _streaming_port;
  }
  return "http://127.0.0.1:" + std::to_string(port) + "/stream?id=" + url_encoded(resource_id);
}

bool p2p_manager::fill_stream_record(const streaming_request& request, bool start,
                                     p2p_stream_record* record) {
  // A song of unknown size cannot be served to the player by ranges; a
  // retry keeps the stream's file and size.
  if (request.resources.empty() || request.cache_path.size() >= P2P_CACHE_PATH_SIZE ||
      (start && (request.cache_path.empty() || request.total_size == 0)))
    return false;
  std::memset(record, 0, sizeof *record);
  copy_session_id(request.session_id, record->session_id);
  record->finished = &p2p_manager::on_stream_finished;
  record->progress = &p2p_manager::on_stream_progress;
  record->destroy = &p2p_manager::on_stream_destroy;
  record->resource = request.resources.front();
  std::memcpy(record->cache_path, request.cache_path.c_str(), request.cache_path.size() + 1);
  record->total_size = request.total_size;
  record->peer_count =
      static_cast<std::uint32_t>(std::min<std::size_t>(request.peers.size(), P2P_MAX_PEERS));
  std::copy_n(request.peers.begin(), record->peer_count, record->peers);
  return true;
}

p2p_manager::stream_state* p2p_manager::current_stream(const std::string& resource_id) {
  auto current = _current_streams.find(resource_id);
  if (current == _current_streams.end()) return nullptr;
  auto it = _streams.find(current->second);
  return it == _streams.end() ? nullptr : &it->second;
}

bool p2p_manager::post_request(const streaming_request& request) {
  const std::string rid =
      request.resources.empty() ? std::string() : resource_id_of(request.resources.front());
  write_log("p2p_manager::post_request: rid = %s", rid.c_str());
  const auto* given = request.resources.empty()
                          ? nullptr
                          : static_cast<const p2p_stream_data*>(request.resources[0].user_data);
  if (given == nullptr) {
    write_error_log("p2p_manager::post_request: a stream without its record");
    return false;
  }
  deferred_calls::guard service(_service_lock);
  int missing = 0;
  p2p_context* ctx = running_context(&missing);
  if (ctx == nullptr) {
    service.unlock();
    report_missing_service(missing);
    report_end(current_stream_calls(), -1, *given, rid, std::string());
    start();
    return false;
  }
  p2p_stream_record record;
  auto* data = new p2p_stream_data(*given);
  bool ok = fill_stream_record(request, true, &record);
  record.resource.user_data = data;
  bool already = false;
  // An older stream of the song that the library may still list, and its
  // session when it still runs.
  p2p_stream_data* older = nullptr;
  std::string older_session;
  {
    mutex_guard guard(_lock);
    if (stream_state* current = current_stream(rid)) {
      p2p_stream_data* key = _current_streams[rid];
      if (!current->stopped && !current->terminated && key->event == given->event) {
        already = true;
      } else if (ok) {
        // The user chose the song again: the older stream ends, as one the
        // user left, and keeps its end, its file and its report.
        current->retired = true;
        if (!current->finished && !current->terminated) older_session = current->session_id;
        current->terminated = current->terminated || !current->finished;
        older = key;
        _current_streams.erase(rid);
      }
    }
    if (ok && !already) {
      stream_state& state = _streams[data];
      state.resource_id = rid;
      state.session_id = request.session_id;
      state.serial = ++_stream_serial;
      _current_streams[rid] = data;
    }
  }
  if (older != nullptr) {
    write_log("p2p_manager::post_request: an older stream of %s ends", rid.c_str());
    if (!older_session.empty()) terminate_library_session(ctx, older_session);
    stop_listed_stream(ctx, rid, older);
  }
  // The library calls back on its loop thread as soon as it has the
  // stream: the state is in place before.
  if (ok && !already) ok = p2p_start_stream(ctx, &record) != 0;
  service.unlock();
  const std::string url = stream_url(rid);
  stream_calls calls;
  {
    mutex_guard guard(_lock);
    calls = _stream_calls;
    if (!ok && !already) {
      _streams.erase(data);
      auto current = _current_streams.find(rid);
      if (current != _current_streams.end() && current->second == data)
        _current_streams.erase(current);
    }
  }
  if (already) {
    // The same song streams still for the same choice: the player reads
    // that stream.
    write_log("p2p_manager::post_request: the stream of %s runs already", rid.c_str());
  } else if (!ok) {
    write_error_log("p2p_manager::post_request: the stream of %s could not start", rid.c_str());
  } else {
    write_log("p2p_manager::post_request: start playing stream");
  }
  // Once the library has it, the stream's record may go at any time (a
  // peer that answers at once that it has no such song): the caller's
  // record is reported, which holds the same.
  if (!ok || already) delete data;
  if (!ok && !already) {
    report_end(calls, -1, *given, rid, url);
    return false;
  }
  if (calls.started) {
    deferred_calls::run(
        [started = calls.started, data = *given, rid, url] { started(data, rid, url); });
  }
  return true;
}

bool p2p_manager::post_retry_request(const streaming_request& request) {
  const std::string rid =
      request.resources.empty() ? std::string() : resource_id_of(request.resources.front());
  write_log("p2p_manager::post_retry_request: rid = %s", rid.c_str());
  deferred_calls::guard service(_service_lock);
  int missing = 0;
  p2p_context* ctx = running_context(&missing);
  p2p_stream_data* stream = nullptr;
  std::uint64_t serial = 0;
  bool live = false;
  {
    mutex_guard guard(_lock);
    stream_state* state = current_stream(rid);
    if (state != nullptr && state->lookups > 0) {
      --state->lookups;
      stream = _current_streams[rid];
      serial = state->serial;
      live = !state->finished && !state->terminated;
      // The attempts are counted on: only bytes that arrive give them back,
      // so a peer that is listed but gone cannot keep the stream retrying.
      if (live && ctx != nullptr) state->session_id = request.session_id;
    }
  }
  if (stream == nullptr) {
    // No look-up of this stream's was out: the answer was an older
    // stream's, or came after the stream went.
    write_log("p2p_manager::post_retry_request: no stream of %s asked", rid.c_str());
    return false;
  }
  if (ctx == nullptr) {
    service.unlock();
    report_missing_service(missing);
    give_up_stream(stream, -1, stream_stop::none);
    start();
    return false;
  }
  if (!live) {
    service.unlock();
    stop_stream_through_service(rid, stream, serial);
    return false;
  }
  p2p_stream_record record;
  if (fill_stream_record(request, false, &record) && p2p_retry_stream(ctx, &record) != 0)
    return true;
  service.unlock();
  write_error_log("p2p_manager::post_retry_request: the stream of %s cannot go on", rid.c_str());
  give_up_stream(stream, -1, stream_stop::through_service);
  return false;
}

void p2p_manager::retry_lookup_failed(const std::string& resource_id, bool no_peers) {
  bool again = false;
  p2p_stream_data* stream = nullptr;
  {
    mutex_guard guard(_lock);
    stream_state* state = current_stream(resource_id);
    if (state == nullptr || state->lookups == 0) return;
    --state->lookups;
    if (state->finished) return;
    stream = _current_streams[resource_id];
    if (!no_peers && state->retries < kMaxStreamRetries) {
      ++state->retries;
      ++state->lookups;
      again = true;
    }
  }
  if (!again) {
    give_up_stream(stream, -1, stream_stop::through_service);
    return;
  }
  const stream_calls calls = current_stream_calls();
  write_log("retry_stream: asking again for the peers of %s", resource_id.c_str());
  if (calls.lookup) {
    ask_lookup(calls, resource_id);
  } else {
    {
      mutex_guard guard(_lock);
      auto it = _streams.find(stream);
      if (it != _streams.end() && it->second.lookups > 0) --it->second.lookups;
    }
    give_up_stream(stream, -1, stream_stop::through_service);
  }
}

bool p2p_manager::end_stream(const std::string& resource_id, std::uint32_t event) {
  write_log("p2p_manager::end_stream: rid = %s, event = %u", resource_id.c_str(), event);
  deferred_calls::guard service(_service_lock);
  bool running;
  p2p_context* ctx = context(&running);
  if (ctx == nullptr) return false;
  p2p_stream_data* stream = nullptr;
  std::string session;
  {
    mutex_guard guard(_lock);
    stream_state* state = current_stream(resource_id);
    if (state == nullptr || _current_streams[resource_id]->event != event) return false;
    stream = _current_streams[resource_id];
    if (!state->finished) {
      state->terminated = true;
      session = state->session_id;
    }
  }
  if (!session.empty()) terminate_library_session(ctx, session);
  stop_listed_stream(ctx, resource_id, stream);
  return true;
}

void p2p_manager::give_up_stream(p2p_stream_data* stream, int code, stream_stop stop) {
  stream_calls calls;
  p2p_stream_data* data = nullptr;
  std::string rid;
  std::uint64_t serial;
  bool report = false;
  {
    mutex_guard guard(_lock);
    auto it = _streams.find(stream);
    if (it == _streams.end()) return;
    stream_state& state = it->second;
    rid = state.resource_id;
    serial = state.serial;
    state.stopped = true;
    if (!state.finished) {
      state.finished = true;
      report = true;
      if (state.terminated) code = -2;
      data = new p2p_stream_data(*stream);
    }
    calls = _stream_calls;
  }
  // Reported before the stop ends the stream's readers: whoever reads the
  // stream (the player) knows why it ends before its reads run dry.
  if (report) report_end(calls, code, *data, rid, stream_url(rid));
  delete data;
  if (stop == stream_stop::on_loop)
    stop_stream_in_library(rid, stream);
  else if (stop == stream_stop::through_service)
    stop_stream_through_service(rid, stream, serial);
}

void p2p_manager::discard_cache_file(const std::string& cache_path) {
  {
    mutex_guard guard(_lock);
    for (auto& entry : _streams) {
      if (entry.first->cache_path != cache_path) continue;
      // Still served (the player may read it again): it goes with its
      // stream.
      entry.second.discarded = true;
      write_log("p2p_manager::discard_cache_file: %s goes with its stream", cache_path.c_str());
      return;
    }
  }
  write_log("p2p_manager::discard_cache_file: %s", cache_path.c_str());
  remove_cache_file(cache_path);
}

bool p2p_manager::stop_stream_in_library(const std::string& resource_id,
                                         const p2p_stream_data* stream) {
  p2p_context* ctx;
  {
    mutex_guard guard(_lock);
    ctx = _context;
  }
  if (ctx == nullptr) return false;
  return stop_listed_stream(ctx, resource_id, stream);
}

bool p2p_manager::stop_stream_through_service(const std::string& resource_id,
                                              p2p_stream_data* stream, std::uint64_t serial) {
  // Streams start under the service lock: while it is held, no other
  // stream can take this one's record's address.
  deferred_calls::guard service(_service_lock);
  bool running;
  p2p_context* ctx = context(&running);
  if (ctx == nullptr) return false;
  {
    mutex_guard guard(_lock);
    auto it = _streams.find(stream);
    if (it == _streams.end() || it->second.serial != serial) return false;
  }
  return stop_listed_stream(ctx, resource_id, stream);
}

int p2p_manager::stream_retries(const std::string& resource_id) {
  mutex_guard guard(_lock);
  const stream_state* state = current_stream(resource_id);
  return state == nullptr ? -1 : static_cast<int>(state->retries);
}

std::size_t p2p_manager::stream_count() {
  mutex_guard guard(_lock);
  return _streams.size();
}

void p2p_manager::on_stream_progress(const unsigned char*, unsigned char, const char*, const char*,
                                     std::uint32_t, std::uint32_t available, void** slot) {
  p2p_manager& manager = instance();
  std::function<void(std::int64_t, std::uint32_t, std::uint32_t)> progress;
  std::int64_t song_id;
  std::uint32_t total;
  {
    mutex_guard guard(manager._lock);
    auto* data = slot != nullptr ? static_cast<p2p_stream_data*>(*slot) : nullptr;
    if (data == nullptr) return;
    auto it = manager._streams.find(data);
    if (it != manager._streams.end()) it->second.retries = 0;  // bytes came
    data->received = available;
    song_id = data->song_id;
    total = data->total_size;
    progress = manager._stream_calls.progress;
  }
  if (progress)
    deferred_calls::run(
        [progress, song_id, total, available] { progress(song_id, total, available); });
}

void p2p_manager::on_stream_finished(const unsigned char* resource_id, unsigned char length,
                                     const char*, const char*, unsigned char result, void** slot) {
  write_log("p2p_manager::stream_finished: rid = %s, result = %u",
            id_text(resource_id, length).c_str(), result);
  if (slot != nullptr && *slot != nullptr)
    instance().stream_finished(static_cast<p2p_stream_data*>(*slot), result);
}

void p2p_manager::stream_finished(p2p_stream_data* stream, unsigned char result) {
  stream_calls calls;
  p2p_stream_data* data = nullptr;
  std::string rid;
  enum { complete, give_up, retry, nothing } next = nothing;
  int code = -1;
  {
    mutex_guard guard(_lock);
    calls = _stream_calls;
    auto it = _streams.find(stream);
    if (it == _streams.end() || it->second.finished) return;
    stream_state& state = it->second;
    rid = state.resource_id;
    if (result == 0 && !state.retired) {
      next = complete;
      state.finished = true;
      stream->completed = true;
      stream->received = stream->total_size;
      data = new p2p_stream_data(*stream);
    } else if (result == 5 || result == 6 || state.terminated || state.retired ||
               state.retries >= kMaxStreamRetries) {
      // A stream a newer one replaced is not tried again, nor taken whole:
      // the song is the newer stream's.
      next = give_up;
      code = failure_code(result);
    } else {
      next = retry;
      ++state.retries;
      ++state.lookups;
      write_log("p2p_manager::stream_finished: retry %u of %s", state.retries, rid.c_str());
    }
  }
  switch (next) {
    case complete:
      report_end(calls, 0, *data, rid, stream_url(rid));
      break;
    case give_up:
      give_up_stream(stream, code, stream_stop::on_loop);
      break;
    case retry:
      if (calls.lookup) {
        ask_lookup(calls, rid);
      } else {
        {
          mutex_guard guard(_lock);
          auto it = _streams.find(stream);
          if (it != _streams.end() && it->second.lookups > 0) --it->second.lookups;
        }
        give_up_stream(stream, -1, stream_stop::on_loop);
      }
      break;
    case nothing:
      break;
  }
  delete data;
}

void p2p_manager::on_stream_destroy(const unsigned char* resource_id, unsigned char length,
                                    const char* cache_path, void** slot) {
  p2p_manager& manager = instance();
  const std::string rid = id_text(resource_id, length);
  auto* data = slot != nullptr ? static_cast<p2p_stream_data*>(*slot) : nullptr;
  if (slot != nullptr) *slot = nullptr;
  stream_calls calls;
  bool report = false;
  bool discarded = false;
  int code = -1;
  {
    mutex_guard guard(manager._lock);
    auto it = data != nullptr ? manager._streams.find(data) : manager._streams.end();
    if (it != manager._streams.end()) {
      // Stopped while it waited for a look-up: nothing else reports it.
      report = !it->second.finished;
      discarded = it->second.discarded;
      if (it->second.terminated) code = -2;
      manager._streams.erase(it);
      auto current = manager._current_streams.find(rid);
      if (current != manager._current_streams.end() && current->second == data)
        manager._current_streams.erase(current);
    }
    calls = manager._stream_calls;
  }
  // The cache file is this stream's own: a newer stream of the song has
  // another. A whole song stays for the library unless it declined it.
  const bool kept = data != nullptr && data->completed && !discarded;
  if (!kept && cache_path != nullptr && cache_path[0] != '\0') remove_cache_file(cache_path);
  if (report && data != nullptr) report_end(calls, code, *data, rid, std::string());
  delete data;
}

void p2p_manager::terminate_all() {
  write_log("p2p_manager::terminate_all");
  struct stream_key {
    std::string resource_id;
    p2p_stream_data* stream;
    std::uint64_t serial;
  };
  std::vector<stream_key> streams;
  std::vector<std::string> sessions;
  {
    mutex_guard guard(_lock);
    for (auto& entry : _streams) {
      if (entry.second.finished) continue;
      entry.second.terminated = true;
      streams.push_back({entry.second.resource_id, entry.first, entry.second.serial});
      sessions.push_back(entry.second.session_id);
    }
    for (auto& entry : _transfers) {
      if (entry.second.finished) continue;
      entry.second.terminated = true;
      sessions.push_back(entry.second.session_id);
    }
  }
  for (const std::string& session : sessions) call_with_session(session, p2p_terminate_session);
  for (const stream_key& key : streams)
    stop_stream_through_service(key.resource_id, key.stream, key.serial);
  deferred_calls::guard service(_service_lock);
  bool running;
  p2p_context* ctx = context(&running);
  if (running) p2p_stop(ctx);
}

}  // namespace core2
