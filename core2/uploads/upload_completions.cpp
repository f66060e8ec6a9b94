/*
 * Turns the end of an upload request into a command on the async queue or a line in the error log.
 * A songs reply is queued sequentially, so each one is applied; a closing reply is queued as
 * discardable, so a later one may supersede it.
 */
#include "uploads/upload_completions.h"

#include <atomic>
#include <memory>

#include "async_queue/async_queue.h"
#include "core/database_id.h"
#include "json_rpc/json_empty_request.h"
#include "uploads/upload_songs_command.h"
#include "uploads/upload_songs_final_command.h"
#include "uploads/upload_songs_request.h"
#include "utils/log.h"
#include "utils/log_text.h"
#include "web_client/json_error.h"

namespace core2 {
namespace {

// After this many failed attempts in a row a batch is said to hold the
// upload pass.
constexpr int kFailuresBeforeHoldLine = 3;

// One counter for all upload_songs requests, not one per batch; a songs reply sets it back to 0.
// Atomic because the completions run on several workers.
std::atomic<int> g_upload_failures{0};

}  // namespace

void on_upload_playlists(json_response* response, json_error* error, bool& /*keep*/) {
  if (response != nullptr) return;
  if (error != nullptr)
    write_error_log("upload_playlists: message = %s", log_text(error->message()).c_str());
  else
    write_error_log("upload_playlists internal error");
}

void on_upload_songs(json_response* response, json_error* error, bool& keep) {
  auto* songs = dynamic_cast<upload_songs_response*>(response);
  if (songs != nullptr) {
    g_upload_failures = 0;
    keep = false;  // the command owns the response from here on
    async_queue::instance().add_sequential(new upload_songs_command(
        std::unique_ptr<upload_songs_response>(songs), database_or_default(songs->tag())));
    return;
  }
  // A response of another type stays with the caller and does not count as a failure.
  if (response != nullptr) return;
  if (error != nullptr)
    write_error_log("upload_songs: message = %s", log_text(error->message()).c_str());
  else
    write_error_log("upload_songs internal error");
  // Equality makes the line appear once per streak: failures 1 and 2 pass without it, 3 logs it, 4
  // and later do not, until a success resets the count.
  if (++g_upload_failures == kFailuresBeforeHoldLine)
    write_error_log(
        "upload_songs: a batch keeps failing; it is retried and holds the upload pass and its "
        "sync blocker until it gets through");
}

void on_upload_songs_final(json_response* response, json_error* /*error*/, bool& /*keep*/) {
  auto* closing = dynamic_cast<json_empty_response*>(response);
  // Also the way out on failure: the cast of a null response is null, so nothing is queued.
  if (closing == nullptr) return;
  async_queue::instance().add_discardable(
      new upload_songs_final_command(closing->value() != 0, database_or_default(closing->tag())));
}

}  // namespace core2
