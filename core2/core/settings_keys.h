// Every key of the settings store (core/settings_store.h), named once so
// that no code spells a key of its own. Values are text: a bool is "true"
// or "false", an int its decimal text.
//
// "memory" marks values held for the run only, "persisted" values kept in
// the library's kv_store table; what a read gives for a key never written
// is noted where it is not simply empty, false or 0.
//
// Thread safety: constants.
#ifndef HARMOVANTA_CORE2_CORE_SETTINGS_KEYS_H_
#define HARMOVANTA_CORE2_CORE_SETTINGS_KEYS_H_

namespace core2 {
namespace settings_keys {

// Start-up values, written memory-only by the program entry at every
// start; paths are UTF-8.
inline constexpr const char* harmovanta_path = "harmovanta_path";  // the data folder
inline constexpr const char* db_file_name = "db_file_name";        // the library database
inline constexpr const char* mood_map_file = "mood_map_file";
inline constexpr const char* artworks_path = "artworks_path";
inline constexpr const char* fuzzy_search_directory = "fuzzy_search_directory";
inline constexpr const char* fuzzy_search_filename = "fuzzy_search_filename";  // "fuzzy.dat"
inline constexpr const char* identify_path = "identify_path";
inline constexpr const char* p2p_path = "p2p_path";  // files exchanged with peers
inline constexpr const char* crash_path = "crash_path";
inline constexpr const char* server_url = "server_url";  // JSON-RPC endpoint
inline constexpr const char* server_upload_url = "server_upload_url";
inline constexpr const char* social_server_url = "social_server_url";
inline constexpr const char* error_server_url = "error_server_url";  // crash reports
inline constexpr const char* p2p_server_name = "p2p_server_name";
inline constexpr const char* p2p_server_port = "p2p_server_port";  // int, 42428
inline constexpr const char* p2p_port = "p2p_port";                // int, 55555
inline constexpr const char* supported_extensions = "supported_extensions";
// bool, memory: "true" with "--enable-logging"; every database connection
// then traces its SQL.
inline constexpr const char* db_print_debug_info = "db_print_debug_info";

// Written by the core facade at start (bools persisted "false" unless
// "true"; the playlist names memory-only).
inline constexpr const char* is_trusted = "is_trusted";
inline constexpr const char* is_logged_account = "is_logged_account";
inline constexpr const char* is_lastfm_scrobbling_enabled = "is_lastfm_scrobbling_enabled";
inline constexpr const char* is_lastfm_sharing_enabled = "is_lastfm_sharing_enabled";
inline constexpr const char* is_twitter_sharing_enabled = "is_twitter_sharing_enabled";
inline constexpr const char* is_facebook_sharing_enabled = "is_facebook_sharing_enabled";
inline constexpr const char* is_foursquare_sharing_enabled = "is_foursquare_sharing_enabled";
inline constexpr const char* is_equalizer_enabled = "is_equalizer_enabled";
inline constexpr const char* recently_added_playlist_name = "recently_added_playlist_name";
inline constexpr const char* recently_hot_playlist_name = "recently_hot_playlist_name";
inline constexpr const char* play_queue_playlist_name = "play_queue_playlist_name";

// Account and device.
inline constexpr const char* user_id = "user_id";
inline constexpr const char* store_id = "store_id";    // also written when the library is created
inline constexpr const char* challenge = "challenge";  // memory
inline constexpr const char* account = "account";
inline constexpr const char* email = "email";
inline constexpr const char* device_id = "device_id";  // the device's name

// Synchronisation.
inline constexpr const char* is_syncing = "is_syncing";          // bool, memory
inline constexpr const char* last_sync_time = "last_sync_time";  // int, seconds
// The device clock's last measured correction, in milliseconds (a 64-bit
// decimal text, persisted): a run starts with it (core/clock_correction.h).
inline constexpr const char* device_clock_offset_ms = "device_clock_offset_ms";
// The stamps the device made while its time was not confirmed by a
// measurement, from any run since the last one (persisted, three decimal
// numbers "<first position> <last position> <earliest time>": change-log
// rows after the first position, up to the last (-1: up to the end), and
// field and naming times from the earliest time on, in seconds); empty
// when every stamp is confirmed (core/clock_correction.h).
inline constexpr const char* device_clock_unconfirmed = "device_clock_unconfirmed";

// Playback, persisted.
inline constexpr const char* player_shuffle_mode = "player_shuffle_mode";  // int
inline constexpr const char* player_repeat_mode = "player_repeat_mode";    // int
inline constexpr const char* is_bass_boost_enabled = "is_bass_boost_enabled";
inline constexpr const char* is_treble_boost_enabled = "is_treble_boost_enabled";

// Equaliser panel, persisted.
inline constexpr const char* eq_enabled = "eq_enabled";
inline constexpr const char* eq_preset_enabled = "eq_preset_enabled";
inline constexpr const char* eq_preset_index = "eq_preset_index";  // int; absent reads as 7
// One key per band: the format with the band's frequency ("%f" text value).
inline constexpr const char* eq_slider_format = "eq_slider_%.2f";

// Main window.
inline constexpr const char* has_app_been_run_before = "has_app_been_run_before";
inline constexpr const char* main_window_x_pos = "main_window_x_pos";
inline constexpr const char* main_window_y_pos = "main_window_y_pos";
inline constexpr const char* main_window_width = "main_window_width";
inline constexpr const char* main_window_height = "main_window_height";
inline constexpr const char* main_window_maximized = "main_window_maximized";

// The number of imports under way (memory), kept by the importer manager.
inline constexpr const char* importers_count = "importers_count";
// Read, but written by nothing (reads as 0).
inline constexpr const char* audio_renderers_count = "audio_renderers_count";

// The mount points (other than "/") of the file systems that held songs
// when they were imported, one per line (persisted): songs under one that
// is not mounted are kept by the library cleaner.
inline constexpr const char* song_mount_points = "song_mount_points";
// "true" once the library's own songs were looked at to learn their mount
// points (a library imported before mount points were remembered learns
// them at its first clean-up).
inline constexpr const char* song_mount_points_learned = "song_mount_points_learned";
// Folders of songs that were missing when the mount points were learned
// and have not been seen since, one per line (persisted): songs under them
// are kept until the folder is seen again, with its mount point.
inline constexpr const char* song_folders_unseen = "song_folders_unseen";
// The folders the library imports from (the roots of the imports that were
// folders when walked), one per line (persisted): a song under one of them
// that cannot be listed now (missing, a dangling link, unreadable, an empty
// mount point) is kept by the library cleaner, since its file is not known
// to be gone.
inline constexpr const char* song_import_folders = "song_import_folders";

// Written by the schema code with its own SQL; readable like any other.
inline constexpr const char* schema = "schema";
inline constexpr const char* sync_compat_list = "sync_compat_list";
inline constexpr const char* song_count = "song_count";
inline constexpr const char* store_type = "store_type";

}  // namespace settings_keys
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_SETTINGS_KEYS_H_
