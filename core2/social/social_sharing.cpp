/*
 * Turns plays into posted requests and their outcomes into one signal. A share method checks its
 * network's setting, fills a request and posts it with a callback bound to this object; the
 * callback later sorts what it is handed into a reply, an error or neither, and signals
 * accordingly. Twitter, facebook and credentials outcomes go through one common report, while
 * last.fm has its own callback because it must name a scrobble id and may switch its setting off.
 */
#include "social/social_sharing.h"

#include <boost/bind/bind.hpp>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "json_rpc/reassign_command.h"
#include "social/get_credentials_request.h"
#include "social/lastfm_request.h"
#include "social/lastfm_scrobble.h"
#include "social/share_requests.h"
#include "utils/log.h"
#include "utils/log_text.h"
#include "web_client/communication_manager.h"
#include "web_client/json_error.h"

namespace core2 {

namespace {

// Gives the name a credentials request sends as its network; a value outside the enumeration
// yields an empty string.
const char* network_name(social_network_type network) {
  switch (network) {
    case lastfm:
      return "lastfm";
    case twitter:
      return "twitter";
    case facebook:
      return "facebook";
    case foursquare:
      return "foursquare";
  }
  return "";
}

bool enabled(const char* key) { return settings_store::instance().get_bool(key); }

}  // namespace

social_sharing& social_sharing::instance() {
  static social_sharing sharing;
  return sharing;
}

bool social_sharing::share_lastfm(const std::string& message, const std::string& album,
                                  const std::string& artist, const std::string& title,
                                  int action_type, std::int64_t start_time, std::int64_t length,
                                  bool love, bool mobile, std::uint32_t scrobble_id) {
  // Returning false before anything is built tells the caller that no signal will follow, so it
  // must not wait for one.
  if (!enabled(settings_keys::is_lastfm_sharing_enabled)) return false;
  lastfm_song_json_t song;
  song.album = album;
  song.artist = artist;
  song.title = title;
  // Any action type other than 1 or 2 is still sent, with an empty action.
  song.action = action_type == 1 ? "scrobble" : action_type == 2 ? "now_playing" : "";
  song.start_timestamp = start_time;
  // Milliseconds become whole seconds, with the rest cut off: 200000 gives 200, and 200999 gives
  // 200 too.
  song.length = static_cast<int>(length / 1000);
  song.love = love;
  using namespace boost::placeholders;
  // The scrobble id goes both into the callback and into the request. The bound copy serves when
  // the outcome is neither a last.fm reply nor a last.fm error and so carries no id of its own.
  auto* request =
      new lastfm_request(boost::bind(&social_sharing::lastfm_callback, this, scrobble_id, _1, _2),
                         &on_reassign, scrobble_id);
  request->songs().push_back(song);
  request->set_social_msg(message);
  request->set_mobile(mobile);
  // Counted before the post, so a slot reacting to this share's outcome already finds it in the
  // count.
  ++_lastfm_notices;
  communication_manager::instance().post(request);
  return true;
}

// Expects twitter or facebook only: any other network would be sent as a facebook request. The
// setting is not checked here, so callers must do it first.
void social_sharing::share(social_network_type network, const std::string& message,
                           const std::string& album, const std::string& artist,
                           const std::string& title, const std::string& song_id, bool mobile) {
  using namespace boost::placeholders;
  const auto completion = boost::bind(&social_sharing::comm_callback, this, network, _1, _2);
  twitter_facebook_request* request = nullptr;
  if (network == twitter)
    request = new twitter_request(completion, &on_reassign);
  else
    request = new facebook_request(completion, &on_reassign);
  request->songs().push_back({album, artist, title, song_id});
  request->set_social_msg(message);
  request->set_mobile(mobile);
  communication_manager::instance().post(request);
}

void social_sharing::share_twitter(const std::string& message, const std::string& album,
                                   const std::string& artist, const std::string& title,
                                   const std::string& song_id, bool mobile) {
  if (!enabled(settings_keys::is_twitter_sharing_enabled)) return;
  share(twitter, message, album, artist, title, song_id, mobile);
}

void social_sharing::share_facebook(const std::string& message, const std::string& album,
                                    const std::string& artist, const std::string& title,
                                    const std::string& song_id, bool mobile) {
  if (!enabled(settings_keys::is_facebook_sharing_enabled)) return;
  share(facebook, message, album, artist, title, song_id, mobile);
}

void social_sharing::get_credentials(int network, bool mobile) {
  // The range check comes before the cast, so only 1 to 4 become a network; 0 or 5 returns with
  // neither a request nor a signal. No sharing setting is consulted, so credentials can be asked
  // for while a network is off.
  if (network < lastfm || network > foursquare) return;
  const auto which = static_cast<social_network_type>(network);
  using namespace boost::placeholders;
  auto* request = new get_credentials_request(
      boost::bind(&social_sharing::comm_get_credentials_callback, this, which, _1, _2),
      &on_reassign);
  request->set_social_network(network_name(which));
  request->set_mobile(mobile);
  communication_manager::instance().post(request);
}

void social_sharing::share_foursquare() {
  // Read as the other networks are, but nothing is ever sent to foursquare.
  (void)enabled(settings_keys::is_foursquare_sharing_enabled);
}

void social_sharing::shutdown() {
  // The queue is stopped while the slots are still connected. Once they are dropped, the outcome
  // of a request still under way reaches none of them.
  lastfm_scrobble::instance().stop();
  _signal.disconnect_all_slots();
}

// Sorts an outcome in three steps: a social response wins, then any error, then the internal
// error. The cast yields null for a null response as well as for one of another kind, so both fall
// through to the error check. `name` serves only the log, and the scrobble id is always 0 here.
void social_sharing::report(const char* name, social_network_type network, json_response* response,
                            json_error* error) {
  if (auto* reply = dynamic_cast<social_response*>(response)) {
    // The signal passes its strings by non-const reference, so slots get local copies they may
    // change without touching the reply.
    std::string message = reply->message();
    std::string url = reply->url();
    // Result 0 means only that a response came; its own code, 300 for instance, travels separately
    // as the third argument.
    _signal(0, network, reply->code(), message, url, 0);
  } else if (error != nullptr) {
    std::string message = error->message();
    std::string url = error->url();
    write_error_log("social_sharing::%s: error message = %s", name, log_text(message).c_str());
    _signal(error->code(), network, error->code(), message, url, 0);
  } else {
    std::string message = "Internal Error";
    std::string url;
    write_error_log("social_sharing::%s internal error", name);
    // Here the result is -6 but the code is 0, unlike an error reply, which puts its code in both
    // places.
    _signal(internal_error, network, 0, message, url, 0);
  }
}

void social_sharing::comm_callback(social_network_type network, json_response* response,
                                   json_error* error) {
  report("comm_callback", network, response, error);
}

void social_sharing::comm_get_credentials_callback(social_network_type network,
                                                   json_response* response, json_error* error) {
  report("comm_get_credentials_callback", network, response, error);
}

void social_sharing::lastfm_callback(std::uint32_t scrobble_id, json_response* response,
                                     json_error* error) {
  // A genuine last.fm reply reports the id it carries itself, whatever its code; the setting is
  // left alone.
  if (auto* reply = dynamic_cast<lastfm_response*>(response)) {
    std::string message = reply->message();
    std::string url = reply->url();
    _signal(0, lastfm, reply->code(), message, url, reply->scrobble_id());
    return;
  }
  // An error of another kind leaves `failure` null and ends up as an internal error below, without
  // switching sharing off.
  auto* failure = dynamic_cast<lastfm_error*>(error);
  // A failed transfer is kept out of this branch because it says nothing about the account: a
  // dropped connection must not turn sharing off.
  if (failure != nullptr && failure->code() != lastfm_request::transfer_failed) {
    // Switched off before the signal goes out, so a slot that shares again at once gets false from
    // share_lastfm.
    settings_store::instance().set_bool(settings_keys::is_lastfm_sharing_enabled, false, true);
    std::string message = failure->message();
    std::string url = failure->url();
    write_error_log("social_sharing::lastfm_callback: error message = %s",
                    log_text(message).c_str());
    _signal(failure->code(), lastfm, failure->code(), message, url, failure->scrobble_id());
    return;
  }
  // A failed transfer, or no usable reply (one of another kind): the share
  // still names its scrobble id, so that the queue waiting for it moves on.
  std::string message = "Internal Error";
  std::string url;
  write_error_log("social_sharing::lastfm_callback internal error");
  _signal(internal_error, lastfm, 0, message, url, failure ? failure->scrobble_id() : scrobble_id);
}

}  // namespace core2
