// core2::collections_manager: the library facade, through which the
// desktop and the other services read and edit the music library without
// writing SQL themselves.
//
// So far it offers the playlist edits that the play queue and the
// synchronisation code need: clearing a playlist and adding songs to one.
// After an edit of a playlist that is selected for sync the download list
// is refreshed, and an edit of a syncable playlist arms the sync timer.
// It forwards the search field's calls to the search index
// (music_library/fuzzy_manager.h) and marks the song hits this device
// hides.
//
// Threads: every edit runs on the calling thread with that thread's own
// connection; writers are serialised by the write transactions. An edit
// must not be called inside a transaction on the same connection.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_COLLECTIONS_MANAGER_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_COLLECTIONS_MANAGER_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "core/database_id.h"
#include "fuzzy/search_result.h"

namespace core2 {

class collections_manager {
 public:
  // The process-wide facade, created on first use.
  static collections_manager& instance();

  collections_manager() = default;
  collections_manager(const collections_manager&) = delete;
  collections_manager& operator=(const collections_manager&) = delete;

  // Removes every entry of the playlist. False when it does not exist, is
  // read-only and `forced` is false, or a statement fails.
  bool clear_playlist(std::int64_t playlist_id, bool forced, int db_id = didDefault);
  // Inserts `song_ids` at `position` (negative: at the end). False as for
  // clear_playlist.
  bool add_songs_to_playlist(std::int64_t playlist_id, const std::vector<std::int64_t>& song_ids,
                             int position, bool forced, int db_id = didDefault);

  // Connects `slot` to the synchronisation manager's library-changed
  // signal; the slot runs on the thread that reports the change.
  boost::signals2::connection connect_library_changed(const std::function<void()>& slot);

  // Search (collections_manager_search.cpp). These three forward to
  // fuzzy_manager and answer its results unchanged: search gives the
  // number of hits appended, -3 while the index is not open, -1 or -2 for
  // missing, damaged or foreign index files. `kind_mask` selects the kinds
  // of hits (the desktop passes 47, every kind but album artists); it does
  // not limit their number.
  void open_search_index();
  void close_search_index();
  int search(const std::string& text, search_result_t& codes, search_result_by_type_t& by_type,
             std::uint8_t kind_mask);
  // Sets bit 31 on the song codes in `codes` and the song ids in
  // `song_hits` (the song list of the grouped results) of songs held by
  // other devices that no visible sync point shows; hidden hits stay in
  // the lists. Thread-safe.
  void mark_hidden_search_results(search_result_t& codes, std::vector<std::uint32_t>& song_hits);

 private:
  // The hidden songs as the database has them now (search marking).
  void reload_hidden_songs();

  // What an edit does after it committed: refresh the download list when
  // the playlist is selected for sync, arm the sync timer when it is
  // syncable.
  void after_edit(std::int64_t playlist_id, std::int64_t flags);

  // Guards the two sets and the loaded flag.
  std::mutex _hidden_lock;
  // Sync points whose songs are shown (none yet: every other device's song
  // is hidden).
  std::set<std::int64_t> _visible_sync_points;
  // Songs with a sync point that belong to no visible one; loaded on first
  // use.
  std::set<std::uint32_t> _hidden_songs;
  bool _hidden_loaded = false;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_COLLECTIONS_MANAGER_H_
