/*
 * Turns audio into a fingerprint upload in two steps that must run in order: compute builds a
 * graph for the recording or library file and fills the fingerprint, and send reads it. An empty
 * fingerprint is how compute tells send that it failed: a recording then ends at once through its
 * completion, while a library file is dropped silently. Each upload carries an id, by which its
 * fingerprinter callback finds the identification or song again.
 */
#include "identify/fp_request.h"

#include <algorithm>

#include <boost/filesystem.hpp>

#include "audio_renderer/graph_builder.h"
#include "audioplayer/media_graph.h"
#include "identify/fingerprint_uploads.h"
#include "identify/fingerprinter.h"
#include "identify/identify_keeper.h"
#include "utils/little_endian.h"
#include "utils/random_id.h"
#include "web_client/communication_manager.h"

namespace core2 {
namespace {

// The highest share of undecodable packets a usable fingerprint may have.
constexpr double kMaxErrorRatio = 0.05;

}  // namespace

fp_request::fp_request(int priority, const std::string& path, std::int64_t song_id, int tag)
    : priority(priority), path(path), song_id(song_id), tag(tag) {}

fp_request::~fp_request() = default;

// The fingerprint is cleared first and filled only at the end, so a null graph, too little data or
// too many errors all leave it empty.
void fp_request::compute_from(std::unique_ptr<FPMediaGraph> graph) {
  fingerprint.clear();
  if (!graph) return;
  graph->start_fingerprinting(-1);
  const auto words = graph->get_fingerprint();
  // The second value is used as a byte count, and the division drops a partial word: 10 bytes give
  // 2 words, so 8 bytes are stored.
  const std::size_t count = words.second / 4;
  if (count == 0 || graph->source_error_ratio() > kMaxErrorRatio) return;
  fingerprint.resize(count * 4);
  for (std::size_t i = 0; i < count; ++i) store_le32(&fingerprint[i * 4], words.first[i]);
}

// ---- identification of a recording

fp_identify_request::fp_identify_request(const std::string& path, int rate, int channels, bool swap,
                                         const completion& done, int counter, int tag)
    : fp_request(fingerprinter::identify_priority, path, -1, tag),
      _rate(rate),
      _channels(channels),
      _swap(swap),
      _done(done),
      _counter(counter) {}

void fp_identify_request::compute() {
  compute_from(build_fingerprint_graph_for_pcm(path, _rate, _channels, _swap, nullptr));
}

void fp_identify_request::send() {
  if (fingerprint.empty()) {
    // The recording is gone before the end is told: whoever waits for it
    // (or records the next take) never finds a stale file.
    boost::system::error_code ignored;
    boost::filesystem::remove(path, ignored);
    if (_done) _done(-1, -1, _counter);
    return;
  }
  const std::string upload_id = random_uuid_hex();
  auto* upload =
      new song_recognize_http_request(&fingerprinter::on_identify_uploaded, priority, false);
  upload->data = fingerprint;
  upload->song = upload_id;
  // Registered before the post, because on_identify_uploaded runs on another thread and looks up
  // the path and upload id by this key; without the entry it could neither delete the recording
  // nor ask for the answer.
  upload->id = identify_keeper::instance().add(upload_id, path, _done, _counter);
  upload->set_tag(tag);
  communication_manager::instance().post(upload);
}

// ---- library files (queued by operations nothing calls yet)

fp_figerprint_request::fp_figerprint_request(std::int64_t song_id, const std::string& path,
                                             const std::string& server_id,
                                             const std::string& upload_id, int tag)
    : fp_request(0, path, song_id, tag), _server_id(server_id), _upload_id(upload_id) {}

void fp_figerprint_request::compute() {
  compute_from(build_fingerprint_graph_for_file(path, nullptr));
}

void fp_figerprint_request::send() {
  if (fingerprint.empty()) return;
  fingerprinter::post_fingerprint_upload(fingerprint, song_id, _server_id, _upload_id, priority,
                                         tag);
}

fp_recognize_request::fp_recognize_request(std::int64_t song_id, const std::string& path, int tag)
    : fp_request(100, path, song_id, tag) {}

void fp_recognize_request::compute() {
  compute_from(build_fingerprint_graph_for_file(path, nullptr));
}

void fp_recognize_request::send() {
  if (fingerprint.empty()) return;
  auto* upload =
      new song_recognize_http_request(&fingerprinter::on_recognize_uploaded, priority, false);
  upload->data = fingerprint;
  // Must match the name on_recognize_uploaded later asks about, so both use the same padding: song
  // 42 becomes thirty zeros followed by 42.
  upload->song = fingerprinter::padded_song_id(song_id);
  upload->id = song_id;
  upload->set_tag(tag);
  communication_manager::instance().post(upload);
}

}  // namespace core2
