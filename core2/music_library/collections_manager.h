// core2::collections_manager: the library facade, through which the
// desktop and the other services read and edit the music library without
// writing SQL themselves.
//
// It builds the paged collections the list views show (cached_collection.h,
// the query texts of collection_queries.h), fetches single records
// (metadata.h), reads whole song lists, keeps the set of other devices'
// songs that are hidden (those of sync points that are not visible), and
// offers the playlist edits. After an edit of a playlist that is selected
// for sync the download list is refreshed, and an edit of a syncable
// playlist arms the sync timer. It forwards the search field's calls to
// the search index (music_library/fuzzy_manager.h) and marks the song hits
// this device hides. The sync timer, the download list, the sync selection
// and the artwork look-ups belong to the services above this library,
// which it reaches through the listeners the core facade hands in
// (set_listeners: library_sync_listener.h, library_artwork_listener.h).
//
// The first instance() also starts the collections refresh
// (collection_refresh.h) and connects it to the library-changed,
// song-fetched and songs-changed signals (library_events.h, emitted by the
// synchronisation manager and the library's own edits); stop() ends it.
//
// Threads: every member may be called from any thread; database work runs
// on the calling thread's own connection. An edit must not be called
// inside a transaction on the same connection. The mutex guards only the
// visible sync points and the hidden songs, and is never held while the
// collections are told anything.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_COLLECTIONS_MANAGER_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_COLLECTIONS_MANAGER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "core/database_id.h"
#include "fuzzy/search_result.h"
#include "music_library/cached_collection.h"
#include "music_library/collection_changes.h"
#include "music_library/collection_queries.h"
#include "music_library/library_artwork_listener.h"
#include "music_library/library_sync_listener.h"
#include "music_library/metadata.h"
#include "orm/dbo.h"
#include "utils/listener_slot.h"
#include "utils/mutex.h"

namespace core2 {

class collections_manager {
 public:
  // The process-wide facade, created on first use; the first call starts
  // the collections refresh. Must not be first called while the calling
  // thread holds the collections lock.
  static collections_manager& instance();

  collections_manager(const collections_manager&) = delete;
  collections_manager& operator=(const collections_manager&) = delete;
  ~collections_manager();

  // Hands in the services above the library; both are needed. The core
  // facade calls it before the core starts; clear_listeners() takes them
  // back at exit.
  void set_listeners(library_sync_listener& sync, library_artwork_listener& artworks);
  void clear_listeners();
  bool has_listeners() const { return _sync.is_set() && _artworks.is_set(); }

  // Ends the collections refresh and drops the artwork manager's pending
  // requests; called at shut-down, again harmless.
  void stop();
  // Queues the look-up of the artwork of the song that starts playing; a
  // newer request replaces one still waiting. `done` (result, song id,
  // artwork file path) runs on the async-queue worker.
  void request_now_playing_artwork(
      std::int64_t song_id, const std::function<void(int, std::int64_t, const std::string&)>& done);

  // ---- change notification
  // Connects to collection_updated (collection_refresh.h).
  boost::signals2::connection connect_collection_updated(
      const std::function<void(cached_collection_base*, bool)>& slot);
  // Applies a change set to every open collection.
  void on_objects_changed(const collection_changes& changes);
  // Re-queries the open collections (with `only_sync_filtered`, the song
  // collections of modes 3 and 4).
  void requery_collections(bool only_sync_filtered);
  // A song fetched from another device (result 0) reloads the windows
  // that hold it.
  void on_song_changed(int result, std::int64_t song_id, bool streamed);
  void on_songs_changed(const std::set<std::int64_t>& song_ids);

  // ---- collection builders; modes as in collection_queries.h, page 100
  std::unique_ptr<song_collection> all_songs(int mode);
  std::unique_ptr<song_collection> songs_by_artist(std::int64_t artist_id, int mode);
  std::unique_ptr<song_collection> songs_by_album(std::int64_t album_id, int mode);
  std::unique_ptr<song_collection> songs_by_album_and_artist(std::int64_t album_id,
                                                             std::int64_t artist_id, int mode);
  std::unique_ptr<song_collection> playlist_songs(std::int64_t playlist_id, int mode);
  std::unique_ptr<song_collection> songs_by_genre(std::int64_t genre_id, int mode);
  std::unique_ptr<artist_collection> artists(int mode);
  std::unique_ptr<album_collection> albums(int mode);
  std::unique_ptr<album_collection> albums_by_artist(std::int64_t artist_id, int mode);
  std::unique_ptr<genre_collection> genres(int mode);
  std::unique_ptr<playlist_collection> playlists(int mode, bool show_hidden);
  std::unique_ptr<recognized_song_collection> recognized_songs(bool by_date);
  // A song collection over exactly `song_ids`, in their order.
  std::unique_ptr<song_collection> songs_with_ids(const std::vector<std::int64_t>& song_ids);

  // ---- single records: true when the row exists (`out` unchanged else)
  bool get_song(std::int64_t id, song_metadata& out, int db_id = didDefault);
  bool get_album(std::int64_t id, album_metadata& out, int db_id = didDefault);
  bool get_artist(std::int64_t id, artist_metadata& out, int db_id = didDefault);
  bool get_playlist(std::int64_t id, playlist_metadata& out, int db_id = didDefault);
  bool get_genre(std::int64_t id, genre_metadata& out, int db_id = didDefault);
  bool get_recognized_song(std::int64_t id, recognized_song_metadata& out, int db_id = didDefault);

  // ---- song lists read at once; false when the query failed (the rows
  // read before stay appended)
  // Runs row_select + " " + condition + " " + order, with the
  // condition's values bound.
  bool query_songs(const std::string& row_select, const std::string& order,
                   const orm::bound_sql& condition, std::vector<song_metadata>& out,
                   int db_id = didDefault);
  // Every entry of the playlist in playlist order; a song twice comes twice.
  bool playlist_song_list(std::int64_t playlist_id, std::vector<song_metadata>& out,
                          int db_id = didDefault);
  bool playlist_song_records(std::int64_t playlist_id, std::vector<song_metadata>& out,
                             int db_id = didDefault) {
    return playlist_song_list(playlist_id, out, db_id);
  }
  // The album's songs by title.
  bool album_song_list(std::int64_t album_id, std::vector<song_metadata>& out,
                       int db_id = didDefault);
  bool get_album_songs(std::int64_t album_id, std::vector<song_metadata>& out,
                       int db_id = didDefault) {
    return album_song_list(album_id, out, db_id);
  }

  // ---- other reads
  // Songs of the artist on the album; 0 when the query fails.
  int count_album_artist_songs(std::int64_t artist_id, std::int64_t album_id,
                               int db_id = didDefault);
  // The objects of a kind (object_type_t) selected for sync.
  bool sync_selected_ids(int object_type, std::set<std::int64_t>& out, int db_id = didDefault);
  // Every albums (artists) row in table order, without computed columns.
  bool all_albums(std::vector<album_metadata>& out, int db_id = didDefault);
  bool all_artists(std::vector<artist_metadata>& out, int db_id = didDefault);

  // ---- visible sync points and hidden songs
  // Copies the visible sync points into `out`; returns their number.
  std::size_t visible_sync_points(std::set<std::int64_t>& out) EXCLUDES(_hidden_lock);
  // Replaces them; when they changed, reloads the hidden songs and
  // re-queries the song collections that depend on them.
  void set_visible_sync_points(const std::set<std::int64_t>& sync_points) EXCLUDES(_hidden_lock);
  // Songs held by other devices outside the visible sync points.
  bool is_hidden_song(std::uint32_t song_id) EXCLUDES(_hidden_lock);

  // ---- song edits
  // Applies the metadata editor's record to the song of its id: title,
  // duration, composer, copyright, track, disc, year, genre text, and the
  // artist and album by id, or by name when the id is 0 or less (found or
  // made; no id and an empty name keep a song without one). The file is
  // not written and the row keeps the file's modification time, so a
  // later walk over the unchanged file keeps the edit. A changed
  // title (not only in letter case) or artist clears the server and upload
  // ids; a changed artist or album drops the artwork. Open lists holding
  // the song reload it; a changed title, artist or album also reports a
  // library change and arms the sync timer. Returns 1 when the title or
  // the artist changed, 0 when saved otherwise, -1 when the song does not
  // exist, -2 when the new artist can be neither inserted nor found, -3
  // when the new album cannot be inserted, -4 when the row cannot be
  // written; on a negative result nothing is written.
  int apply_song_edit(const song_metadata& edited, int db_id = didDefault);

  // ---- playlist edits (change sets, sync timer and download list as
  // listed in playlists.h)
  // A new playlist named `name`; when the name is taken and `allow_suffix`
  // is set, the name followed by a blank and the smallest free number 1,
  // 2, ... Fills `out` on success.
  bool create_playlist(const std::string& name, playlist_metadata& out, bool allow_suffix,
                       std::int64_t flags, int db_id = didDefault);
  // Neither read-only nor local playlists can be renamed.
  bool rename_playlist(std::int64_t playlist_id, const std::string& name, int db_id = didDefault);
  // Neither read-only nor local playlists are deleted unless `forced`.
  bool delete_playlist(std::int64_t playlist_id, bool forced, int db_id = didDefault);
  // Removes every entry of the playlist. False when it does not exist, is
  // read-only and `forced` is false, or a statement fails.
  bool clear_playlist(std::int64_t playlist_id, bool forced, int db_id = didDefault);
  // Inserts `song_ids` at `position` (negative: at the end). False as for
  // clear_playlist.
  bool add_songs_to_playlist(std::int64_t playlist_id, const std::vector<std::int64_t>& song_ids,
                             int position, bool forced, int db_id = didDefault);
  // All songs of the artist (album), in the order SQLite returns them.
  bool add_artist_to_playlist(std::int64_t playlist_id, std::int64_t artist_id, int position,
                              int db_id = didDefault);
  bool add_album_to_playlist(std::int64_t playlist_id, std::int64_t album_id, int position,
                             int db_id = didDefault);
  // Removes the entries at `positions`; false for a read-only playlist, a
  // position without entry or a position given twice (nothing removed).
  bool remove_playlist_songs(std::int64_t playlist_id, const std::vector<std::int64_t>& positions,
                             int db_id = didDefault);
  // Exchanges the songs at two positions (not of a read-only playlist).
  bool swap_playlist_songs(std::int64_t playlist_id, std::uint32_t position_a,
                           std::uint32_t position_b, int db_id = didDefault);
  // The insert under create_playlist, on the caller's connection and
  // inside its write transaction.
  static bool insert_playlist_unique(orm::dbo& db, const std::string& name, playlist_metadata& out,
                                     bool allow_suffix, std::int64_t flags);
  // Tells the open collections that the playlist changed (0: the list of
  // playlists). Always true.
  bool notify_playlist_changed(std::int64_t playlist_id);

  // Gives the songs `song_ids` the sync point their frozen copy in
  // const_songs records, else the sync point "notavailable" (type 2,
  // created on first use): songs of the user's collection that this device
  // no longer holds. Reports a library change when rows changed. False when
  // the sync point cannot be made or the update fails
  // (notavailable_songs.cpp).
  bool move_songs_to_notavailable(const std::vector<std::int64_t>& song_ids, int db_id);

  // Connects `slot` to the synchronisation manager's library-changed
  // signal; the slot runs on the thread that reports the change.
  boost::signals2::connection connect_library_changed(const std::function<void()>& slot);

  // Search (collections_manager_search.cpp). These three forward to
  // fuzzy_manager and answer its results unchanged: search gives the
  // number of hits appended, -3 while the index is not open, -1 or -2 for
  // missing, damaged or foreign index files. `kind_mask` selects the kinds
  // of hits (the desktop passes 47, every kind but album artists); it does
  // not limit their number: `limit` does (only the best `limit` hits are
  // appended, exactly the first of the unlimited search).
  void open_search_index();
  void close_search_index();
  int search(const std::string& text, search_result_t& codes, search_result_by_type_t& by_type,
             std::uint8_t kind_mask, std::size_t limit = static_cast<std::size_t>(-1));
  // Sets bit 31 on the song codes in `codes` and the song ids in
  // `song_hits` (the song list of the grouped results) of songs held by
  // other devices that no visible sync point shows; hidden hits stay in
  // the lists. Thread-safe.
  void mark_hidden_search_results(search_result_t& codes, std::vector<std::uint32_t>& song_hits)
      EXCLUDES(_hidden_lock);
  // Connects `slot` to the end of every index build that swapped a new
  // index in; the slot runs on the build thread.
  boost::signals2::connection connect_search_index_swapped(const std::function<void()>& slot);
  // True while the search index is being built: a search may then miss
  // what the library gained since the index in use was built, or find no
  // index at all. Takes the index's lock briefly, reads no database.
  bool search_index_building();
  // Connects `slot` to every change of that state; the slot runs on the
  // thread that made the change, must not call into the search index, and
  // only hands the call to its own thread, which reads the state there.
  boost::signals2::connection connect_search_index_building_changed(
      const std::function<void()>& slot);

 private:
  collections_manager();
  // Starts the refresh and connects the handlers; run once by instance().
  void init();
  void stop_refresh();
  // The hidden songs as the database has them now
  // (collections_manager_search.cpp); reads the database without the lock.
  void reload_hidden_songs() EXCLUDES(_hidden_lock);

  // What an edit does after it committed: refresh the download list when
  // the playlist was selected for sync, tell the collections, arm the sync
  // timer when the playlist is syncable.
  void after_edit(std::int64_t playlist_id, std::int64_t flags);
  void after_edit(std::int64_t playlist_id, bool selected, bool arm_timer);
  bool add_songs_of(const char* column, std::int64_t id, std::int64_t playlist_id, int position,
                    int db_id);
  // The sync listener's calls (nothing, not selected, without it).
  void start_sync_timer();
  bool is_selected_for_sync(std::int64_t playlist_id);

  listener_slot<library_sync_listener> _sync;
  listener_slot<library_artwork_listener> _artworks;

  // Guards the two sets and the loaded flag.
  mutex _hidden_lock;
  // Sync points whose songs are shown (none yet: every other device's song
  // is hidden).
  std::set<std::int64_t> _visible_sync_points GUARDED_BY(_hidden_lock);
  // Songs with a sync point that belong to no visible one; loaded on first
  // use.
  std::set<std::uint32_t> _hidden_songs GUARDED_BY(_hidden_lock);
  bool _hidden_loaded GUARDED_BY(_hidden_lock) = false;

  boost::signals2::scoped_connection _library_changed;
  boost::signals2::scoped_connection _song_changed;
  boost::signals2::scoped_connection _songs_changed;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_COLLECTIONS_MANAGER_H_
