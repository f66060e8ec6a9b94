#include "core_facade/core_facade.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "account/device_login.h"
#include "account/login_request.h"
#include "account/void_account.h"
#include "artworks/artwork_manager.h"
#include "async_queue/async_queue.h"
#include "core/database_id.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_facade/cleaner.h"
#include "core_facade/library_registration.h"
#include "core_facade/web_service_replies.h"
#include "identify/fingerprinter.h"
#include "importer/artwork_file.h"
#include "importer/content_hash.h"
#include "importer/importer_manager.h"
#include "json_rpc/login_state.h"
#include "json_rpc/reassign_command.h"
#include "json_rpc/relogin_backoff.h"
#include "json_rpc/web_service_listener.h"
#include "moods/mood_manager.h"
#include "music_library/collections_manager.h"
#include "music_library/fuzzy_manager.h"
#include "music_player/music_player.h"
#include "music_player/play_queue.h"
#include "orm/transaction.h"
#include "p2p/p2p_manager.h"
#include "social/lastfm_scrobble.h"
#include "sync_lookups/peer_lookups.h"
#include "sync_transfers/sync_streams.h"
#include "sync_transfers/sync_transfers.h"
#include "synchronization/download_list.h"
#include "synchronization/synchronization_manager.h"
#include "uploads/artwork_demand_listener.h"
#include "uploads/content_hasher.h"
#include "uploads/mood_demand_listener.h"
#include "uploads/upload_listener.h"
#include "utils/assertion.h"
#include "utils/log.h"
#include "web_client/communication_manager.h"
#include "web_client/json_error.h"
#include "web_client/json_fields.h"
#include "web_client/json_response.h"

namespace core2 {
namespace {

// The boolean settings that always have a row: "false" unless "true".
const char* const kStartupBooleans[] = {
    settings_keys::is_trusted,
    settings_keys::is_logged_account,
    settings_keys::is_lastfm_scrobbling_enabled,
    settings_keys::is_equalizer_enabled,
    settings_keys::is_lastfm_sharing_enabled,
    settings_keys::is_twitter_sharing_enabled,
    settings_keys::is_facebook_sharing_enabled,
    settings_keys::is_foursquare_sharing_enabled,
};

// Switched on for a logged-in account at a trusted start, in this order.
const char* const kAccountSharing[] = {
    settings_keys::is_lastfm_scrobbling_enabled,
    settings_keys::is_lastfm_sharing_enabled,
    settings_keys::is_twitter_sharing_enabled,
    settings_keys::is_facebook_sharing_enabled,
};

}  // namespace

check_artwork::~check_artwork() = default;

bool check_artwork::is_valid(const std::string& /*utf8_path*/) { return true; }

core_facade& core_facade::instance() {
  static core_facade facade;
  return facade;
}

core_facade::core_facade() {
  // Opens (creating or upgrading) the library on this thread.
  dbo_manager::instance();

  settings_store& settings = settings_store::instance();
  // A row that already holds "true" or "false" is not written again: a
  // start with every row in place writes (and syncs) nothing. The rows
  // that need "false" are written in one transaction.
  std::vector<const char*> to_write;
  for (const char* key : kStartupBooleans) {
    const std::string value = settings.get_string(key);
    if (value != "true" && value != "false") to_write.push_back(key);
  }
  if (!to_write.empty()) {
    orm::transaction writes(dbo_manager::instance().dbo(didDefault));
    for (const char* key : to_write) settings.set_bool(key, false, true);
    orm::ignore(writes.commit(), "unwritten defaults are written at the next start");
  }
  // The play queue finds its playlist by name when it is created below.
  settings.set_string(settings_keys::recently_added_playlist_name, "Recently Added", false);
  settings.set_string(settings_keys::recently_hot_playlist_name, "Hot", false);
  settings.set_string(settings_keys::play_queue_playlist_name, "Play Queue", false);

  // Covers a crash left without their rows, before any import writes.
  remove_orphan_artwork_files(didDefault);

  async_queue::instance();
  // The services above the lower libraries, which wire_listeners() hands
  // to them below.
  synchronization_manager::instance();
  register_peer_lookups();
  register_sync_transfers();
  register_sync_streams([](const stream_data& data, unsigned event) {
    music_player::instance().play_stream(data, event);
  });
  artwork_manager::instance();
  mood_manager::instance();
  collections_manager::instance();
  play_queue::instance();
  // Every feature's reply classes, before the first request is sent.
  register_web_service_replies();
  communication_manager::instance();
  download_list::instance();
  cleaner::instance();
  // Nothing calls a listener before start() posts the first command.
  wire_listeners();
}

core_facade::~core_facade() {
  // The services wired above were made before the facade, so they are
  // destroyed after it: a late call of a lower library's thread at exit
  // finds no listener instead of a destroyed service.
  unwire_listeners();
  std::shared_ptr<check_artwork> checker;
  {
    mutex_guard guard(_lock);
    checker.swap(_checker);
  }
}

void core_facade::wire_listeners() {
  synchronization_manager& sync = synchronization_manager::instance();
  artwork_manager& artworks = artwork_manager::instance();
  p2p_manager::instance().set_listener(&sync);
  collections_manager::instance().set_listeners(sync, artworks);
  importer_manager::instance().set_listener(&cleaner::instance());
  artworks.set_validator(this);
  web_service_listener::slot().set(this);
  account_listener::slot().set(this);
  upload_listener::slot().set(&cleaner::instance());
  mood_demand_listener::slot().set(&mood_manager::instance());
  artwork_demand_listener::slot().set(&artworks);
  content_hasher::slot().set(&_hasher);
}

void core_facade::unwire_listeners() {
  p2p_manager::instance().set_listener(nullptr);
  collections_manager::instance().clear_listeners();
  importer_manager::instance().set_listener(nullptr);
  artwork_manager::instance().set_validator(nullptr);
  web_service_listener::slot().set(nullptr);
  account_listener::slot().set(nullptr);
  upload_listener::slot().set(nullptr);
  mood_demand_listener::slot().set(nullptr);
  artwork_demand_listener::slot().set(nullptr);
  content_hasher::slot().set(nullptr);
}

bool core_facade::listeners_wired() {
  return p2p_manager::instance().listener().is_set() &&
         collections_manager::instance().has_listeners() &&
         importer_manager::instance().listener().is_set() &&
         artwork_manager::instance().has_validator() && web_service_listener::slot().is_set() &&
         account_listener::slot().is_set() && upload_listener::slot().is_set() &&
         mood_demand_listener::slot().is_set() && artwork_demand_listener::slot().is_set() &&
         content_hasher::slot().is_set();
}

bool core_facade::forget_account() { return forget_void_account(); }

void core_facade::start_device_login() {
  // After the web service forgot this device (error 1001) the device logs
  // in anew; its trusted answer registers the library again.
  start(true);
}

void core_facade::resume_device() {
  // The device keeps its id: a trusted one takes the trusted start (its
  // library registered again), one whose challenge answer met the 1001
  // answers it again. Only a device without a challenge logs in anew.
  settings_store& settings = settings_store::instance();
  if (settings.get_bool(settings_keys::is_trusted) ||
      settings.get_string(settings_keys::challenge).empty()) {
    start(true);
    return;
  }
  // Logged in for this run, as after the login reply: the trusted answer
  // registers the library.
  set_logged_in(true);
  answer_login_challenge();
}

void core_facade::connection_restored() {
  if (settings_store::instance().get_bool(settings_keys::is_logged_account))
    p2p_manager::instance().start();
}

void core_facade::post_library_registration(int db_id) { core2::post_library_registration(db_id); }

void core_facade::start(bool request_trusted) {
  // A lower library that was not handed its listener would drop what it
  // tells the services above it.
  HV_ASSERT(listeners_wired());
  {
    // The services are stopped for good: a start now would write settings
    // and post to queues that nobody serves.
    mutex_guard guard(_lock);
    if (_shut_down) {
      write_error_log("core_facade::start: refused after shutdown");
      return;
    }
  }
  // A search index build that the last run did not finish (killed, or
  // stopped at its exit) is done again, once per run.
  static std::atomic<bool> index_checked{false};
  if (!index_checked.exchange(true)) fuzzy_manager::rebuild_if_unfinished();
  settings_store& settings = settings_store::instance();
  const bool gate = request_trusted ? settings.get_bool(settings_keys::is_trusted) : true;
  if (is_device_logged_in() && gate) return;

  if (!settings.get_string(settings_keys::user_id).empty() && gate) {
    set_logged_in(true);
    if (settings.get_bool(settings_keys::is_logged_account)) {
      p2p_manager::instance().start();
      synchronization_manager& sync = synchronization_manager::instance();
      sync.set_sync_enabled(true);
      sync.start_timer(3, 2);
      sync.start_peers_polling();
      download_list::instance().refresh();
      for (const char* key : kAccountSharing) settings.set_bool(key, true, true);
    }
    post_library_registration(didDefault);
    // What an earlier run archived to scrobble goes out now.
    lastfm_scrobble::instance().send_archived();
    return;
  }

  settings.set_bool(settings_keys::is_trusted, false, true);
  auto* request = new login_request(&on_login, &on_reassign);
  request->set_request_trusted_status(request_trusted);
  communication_manager::instance().post(request);
}

void core_facade::shutdown() {
  {
    mutex_guard guard(_lock);
    if (_shut_down) return;
    _shut_down = true;
  }
  // A step after a 1001 that waits is dropped; none runs from here on.
  relogin_backoff::instance().stop();
  music_player::instance().shutdown();
  async_queue::instance().stop();
  communication_manager::instance().stop();
  stop_login_challenge();
  importer_manager::instance().shutdown();
  download_list::instance().clear();
  p2p_manager::instance().shutdown();
  fingerprinter::instance().stop();
  collections_manager::instance().stop();
  // The search index build, right after the collections.
  fuzzy_manager::instance().stop();
  cleaner::instance().stop();
  synchronization_manager::instance().shutdown();

  set_device_logged_in(false);
  std::shared_ptr<check_artwork> checker;
  {
    mutex_guard guard(_lock);
    checker.swap(_checker);
  }
  // An owned checker is deleted here, or by the last check still running.
}

bool core_facade::is_logged_in() { return is_device_logged_in(); }

void core_facade::set_logged_in(bool logged_in) { set_device_logged_in(logged_in); }

void core_facade::set_image_checker(check_artwork* checker, bool owned) {
  if (checker == nullptr) return;
  std::shared_ptr<check_artwork> replaced;
  {
    mutex_guard guard(_lock);
    // Already installed: a second holder would delete it twice.
    if (_checker.get() == checker) return;
    replaced = std::move(_checker);
    if (owned)
      _checker.reset(checker);
    else
      _checker = std::shared_ptr<check_artwork>(checker, [](check_artwork*) {});
  }
  // The one replaced goes (when owned and no check runs on it) here,
  // without the lock.
}

bool core_facade::is_valid_artwork(const std::string& utf8_path) {
  std::shared_ptr<check_artwork> checker;
  {
    mutex_guard guard(_lock);
    checker = _checker;
  }
  return checker == nullptr || checker->is_valid(utf8_path);
}

}  // namespace core2
