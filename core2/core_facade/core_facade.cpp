#include "core_facade/core_facade.h"

#include <string>
#include <vector>

#include "artworks/artwork_manager.h"
#include "async_queue/async_queue.h"
#include "communication/device_login.h"
#include "communication/login_request.h"
#include "communication/reassign_command.h"
#include "core/database_id.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core/upper_services.h"
#include "core_facade/cleaner.h"
#include "core_facade/library_registration.h"
#include "core_facade/web_service_replies.h"
#include "identify/fingerprinter.h"
#include "importer/artwork_file.h"
#include "importer/content_hash.h"
#include "importer/importer_manager.h"
#include "moods/mood_manager.h"
#include "music_library/collections_manager.h"
#include "music_library/fuzzy_manager.h"
#include "music_player/music_player.h"
#include "music_player/play_queue.h"
#include "orm/transaction.h"
#include "p2p/p2p_manager.h"
#include "sync_lookups/peer_lookups.h"
#include "sync_transfers/sync_streams.h"
#include "sync_transfers/sync_transfers.h"
#include "synchronization/download_list.h"
#include "synchronization/synchronization_manager.h"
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
    writes.commit();
  }
  // The play queue finds its playlist by name when it is created below.
  settings.set_string(settings_keys::recently_added_playlist_name, "Recently Added", false);
  settings.set_string(settings_keys::recently_hot_playlist_name, "Hot", false);
  settings.set_string(settings_keys::play_queue_playlist_name, "Play Queue", false);

  // Covers a crash left without their rows, before any import writes.
  remove_orphan_artwork_files(didDefault);

  async_queue::instance();
  // The library facade and the commands reach these services through the
  // calls each registers when it is made (core/upper_services.h), so they
  // are made first.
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
  // The cleaner registers its calls too; the facade's own calls follow.
  // Nothing reaches them before start() posts the first command.
  cleaner::instance();
  upper_services::set_artwork_check(
      [this](const std::string& utf8_path) { return is_valid_artwork(utf8_path); });
  upper_services::set_library_registration(&post_library_registration);
  upper_services::set_content_hash(&get_song_hash);
  // After the web service forgot this device (error 1001) the device logs
  // in anew; its trusted answer registers the library again.
  upper_services::set_device_login([this] { start(true); });
}

core_facade::~core_facade() {
  upper_services::set_artwork_check(nullptr);
  upper_services::set_library_registration(nullptr);
  upper_services::set_content_hash(nullptr);
  upper_services::set_device_login(nullptr);
  std::lock_guard<std::recursive_mutex> guard(_lock);
  if (_owns_checker) delete _checker;
  _checker = nullptr;
}

void core_facade::start(bool request_trusted) {
  {
    // The services are stopped for good: a start now would write settings
    // and post to queues that nobody serves.
    std::lock_guard<std::recursive_mutex> guard(_lock);
    if (_shut_down) {
      write_error_log("core_facade::start: refused after shutdown");
      return;
    }
  }
  settings_store& settings = settings_store::instance();
  const bool gate = request_trusted ? settings.get_bool(settings_keys::is_trusted) : true;
  {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    if (upper_services::is_logged_in() && gate) return;
  }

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
    return;
  }

  settings.set_bool(settings_keys::is_trusted, false, true);
  auto* request = new login_request(&on_login, &on_reassign);
  request->set_request_trusted_status(request_trusted);
  communication_manager::instance().post(request);
}

void core_facade::shutdown() {
  {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    if (_shut_down) return;
    _shut_down = true;
  }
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

  std::lock_guard<std::recursive_mutex> guard(_lock);
  upper_services::set_logged_in(false);
  if (_owns_checker) delete _checker;
  _checker = nullptr;
  _owns_checker = false;
}

bool core_facade::is_logged_in() { return upper_services::is_logged_in(); }

void core_facade::set_logged_in(bool logged_in) { upper_services::set_logged_in(logged_in); }

void core_facade::set_image_checker(check_artwork* checker, bool owned) {
  if (checker == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(_lock);
  if (_owns_checker && _checker != checker) delete _checker;
  _checker = checker;
  _owns_checker = owned;
}

bool core_facade::is_valid_artwork(const std::string& utf8_path) {
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _checker == nullptr || _checker->is_valid(utf8_path);
}

}  // namespace core2
