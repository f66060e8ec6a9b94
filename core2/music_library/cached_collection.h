// core2::cached_collection_base and core2::cached_collection: a paged cache
// over one library query, what every list view reads.
//
// A collection holds the complete ordered list of row ids of its query (the
// id query) and a window of at most one page (100 rows) of full records
// around the row the view looks at. get() copies a record from the window;
// when the window does not cover the row, or the view nears its edge, the
// request goes to the collections refresh thread (collection_refresh.h),
// which loads a new window and announces it through collection_updated.
//
// Six kinds, one per record (metadata.h):
//   0 song_metadata            over core2::song with its joined references
//   1 artist_metadata          over core2::artist_with_artwork
//   2 album_metadata           over core2::album_with_artwork
//   3 genre_metadata           over core2::genre_with_artwork
//   4 playlist_metadata        over core2::playlist
//   5 recognized_song_metadata over core2::recognized_song
//
// Collections are built by the library facade (collections_manager.h) and
// belong to their caller. While one exists it is registered with the
// refresh machinery, from its constructor to its destructor.
//
// A window load runs one statement: the row select, " WHERE ", the id
// column, " IN (?,?,...) " with one placeholder per page row (those beyond
// the window bound to -1) and the suffix. It is prepared once per thread
// and statement text on that thread's library connection.
//
// A window loads into a copy: what the load needs (the statement text, the
// ids of the window's range and the window version) is taken under the
// lock, the SQL runs with no lock held, and the rows read are swapped in
// under the lock only if the version is still the same. Every change of the
// id list, the row query or the window (a clear, a swap, a change set's
// reload) takes a new version, so a load that raced one is dropped, never
// served. get() thus answers from the current window at once while the
// next one loads.
//
// Threads: every public member may be called from any thread. Each
// collection's members are guarded by its own mutex, which every public
// member takes once and lets go before it returns; the work is done by
// private helpers named *_locked, which require it. The lock order is the
// collections lock (collection_refresh.h) first, then a collection's lock,
// then the library's hidden-songs lock (the sync-point condition of an id
// query). Loads run on the calling thread's own connection: the builder's
// caller for the first window, the refresh thread for requested windows,
// the reporting thread for change sets. Since a window load lets the lock
// go, the refresh machinery keeps a collection it loads alive by a pin
// (collection_refresh.h), which the destructor waits for.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_CACHED_COLLECTION_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_CACHED_COLLECTION_H_

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbschema/joined_rows.h"
#include "dbschema/playlist.h"
#include "dbschema/recognized_song.h"
#include "dbschema/song.h"
#include "music_library/collection_queries.h"
#include "music_library/metadata.h"
#include "orm/sqlite3stmt.h"
#include "utils/mutex.h"
#include "utils/thread_annotations.h"

namespace core2 {

class cached_collection_base {
 public:
  // The most rows one window may hold.
  static constexpr std::uint32_t max_page = 999;

  // What a change set did to a collection (see invalidate).
  enum class change_effect { none, requeried, reloaded };
  // How a window load ended: its rows swapped in (or the window emptied,
  // for a range with no rows); dropped, since the id list, the row query or
  // the window changed while its SQL ran (the newer state stays); or rows
  // had vanished (the collection has been re-queried).
  enum class load_outcome { loaded, superseded, failed };

  cached_collection_base() = default;
  cached_collection_base(const cached_collection_base&) = delete;
  cached_collection_base& operator=(const cached_collection_base&) = delete;
  virtual ~cached_collection_base() = default;

  // The collection kind, 0 to 5.
  virtual int kind() const { return 0; }
  // Reloads the window around `index` (again when a concurrent change
  // dropped the rows read, a few times at most). False when rows had
  // vanished: the collection has then been re-queried and the caller loads
  // again.
  bool load(std::uint32_t index) EXCLUDES(_lock);
  // Empties the window; its start stays.
  void clear() EXCLUDES(_lock);
  // Whether the window should move for a view that shows `index`.
  bool needs_reload(std::uint32_t index) EXCLUDES(_lock);
  // The number of cached rows (the window), not of ids: see count().
  int size() EXCLUDES(_lock);
  // A new, registered collection of the same kind, row query, filter and
  // page size, with an empty id list and no id query; fill it with
  // set_ids. The caller owns it.
  virtual cached_collection_base* clone() = 0;

  // The number of ids. It takes no lock: a view painting its rows never
  // waits for a window being loaded on another thread.
  std::uint32_t count() const { return _id_count.load(std::memory_order_acquire); }
  // The id at `index`, 0 beyond the list.
  std::uint32_t id_at(std::uint32_t index) EXCLUDES(_lock);
  // The id and the playlist position at `index`, each 0 beyond its list.
  std::pair<std::uint32_t, std::uint32_t> entry_at(std::uint32_t index) EXCLUDES(_lock);

  // Stores the row query and the filter, empties the window; the id list
  // stays. Always true.
  bool set_query(const std::string& row_select, const std::string& suffix,
                 const std::string& id_column, int filter_kind, std::int64_t filter_id,
                 std::uint32_t cache_size) EXCLUDES(_lock);
  // Rebuilds the id list from `ids_query` (with the sync-point condition
  // for song collections in modes 3 and 4) and loads the window around the
  // previous position. Returns the number of ids. A failing id query is
  // logged and keeps the ids read before the failure.
  std::uint32_t query(int mode, const std::string& row_select, const std::string& suffix,
                      const std::string& id_column, const orm::bound_sql& ids_query,
                      int filter_kind, std::int64_t filter_id, std::uint32_t cache_size)
      EXCLUDES(_lock);
  // The collection over exactly `ids` (cut to 32 bits), without id query,
  // filter or mode; nothing is loaded.
  std::uint32_t set_query_with_ids(const std::string& row_select, const std::string& suffix,
                                   const std::string& id_column,
                                   const std::vector<std::int64_t>& ids, std::uint32_t cache_size)
      EXCLUDES(_lock);
  // Replaces the id list, keeping the row query. The views know it as
  // set_query_with_ids(ids).
  std::uint32_t set_ids(const std::vector<std::int64_t>& ids) EXCLUDES(_lock);
  std::uint32_t set_query_with_ids(const std::vector<std::int64_t>& ids) EXCLUDES(_lock) {
    return set_ids(ids);
  }
  // Rebuilds from the id query, or only empties the window for a
  // collection over given ids. The ids are read with no lock held (get()
  // answers from the list and window it has meanwhile); a list replaced
  // meanwhile, or re-queried by a re-query begun later, stays.
  void requery() EXCLUDES(_lock);
  // Applies the ids of this collection's kind from a change set: an id 0
  // re-queries; ids inside the window reload it. Tells the caller what it
  // did, so that the announcement can follow once every lock is released.
  change_effect invalidate(const std::set<std::int64_t>& ids) EXCLUDES(_lock);

  int filter_kind() EXCLUDES(_lock);
  std::int64_t filter_id() EXCLUDES(_lock);
  int mode() EXCLUDES(_lock);
  std::uint32_t window_start() EXCLUDES(_lock);
  std::uint32_t page_size() EXCLUDES(_lock);

 protected:
  // The refresh machinery takes a collection's lock to serve a window
  // request, to install a re-queried list and to apply a change set; it
  // alone takes it from outside, either under the collections lock or
  // after pinning the collection under it. Nothing else may: a caller
  // holding this lock and then asking for the collections lock would
  // deadlock against the refresh thread.
  friend class collection_refresh;
  ::core2::mutex& mutex() RETURN_CAPABILITY(_lock) { return _lock; }

  // What each kind does to its window, with the lock held. load_locked
  // lets the lock go across the window's SQL and takes it again; a caller
  // must not rely on anything it read under the lock before the call.
  virtual load_outcome load_locked(std::uint32_t) REQUIRES(_lock) { return load_outcome::loaded; }
  virtual void clear_locked() REQUIRES(_lock) {}
  virtual bool needs_reload_locked(std::uint32_t) REQUIRES(_lock) { return false; }
  virtual int size_locked() REQUIRES(_lock) { return 0; }

  bool set_query_locked(const std::string& row_select, const std::string& suffix,
                        const std::string& id_column, int filter_kind, std::int64_t filter_id,
                        std::uint32_t cache_size) REQUIRES(_lock);
  std::uint32_t query_locked(int mode, const std::string& row_select, const std::string& suffix,
                             const std::string& id_column, const orm::bound_sql& ids_query,
                             int filter_kind, std::int64_t filter_id, std::uint32_t cache_size)
      REQUIRES(_lock);
  std::uint32_t set_query_with_ids_locked(const std::string& row_select, const std::string& suffix,
                                          const std::string& id_column,
                                          const std::vector<std::int64_t>& ids,
                                          std::uint32_t cache_size) REQUIRES(_lock);
  void requery_locked() REQUIRES(_lock);
  change_effect invalidate_locked(const std::set<std::int64_t>& ids) REQUIRES(_lock);

  // A re-query in steps, the ids read between them without any lock (by
  // requery_locked and the refresh machinery's re-query thread).
  // begin_requery gives the id query's text (empty for a collection over
  // given ids, whose window it empties at once), whether it gives playlist
  // positions too, and a new generation of the id list. finish_requery
  // installs the ids read, unless the id list was replaced or another
  // re-query begun meanwhile (false), and loads the window around the
  // previous position.
  orm::bound_sql begin_requery_locked(bool* with_positions, std::uint64_t* generation)
      REQUIRES(_lock);
  bool finish_requery_locked(std::uint64_t generation, std::vector<std::uint32_t>&& ids,
                             std::vector<std::uint32_t>&& positions) REQUIRES(_lock);
  // The id query with the sync-point condition of modes 3 and 4 (asks the
  // library for its visible sync points).
  orm::bound_sql id_query_text(int mode, const orm::bound_sql& ids_query);

  // What a window load reads, taken under the lock and used without it.
  struct window_plan {
    std::uint32_t start = 0;
    std::vector<std::uint32_t> ids;  // of the rows [start, start + ids.size())
    std::string text;                // the window statement
    std::string id_column;
    std::uint32_t page = 0;  // the statement's placeholders
    bool given_ids = false;  // a list over given ids (no id query)
    std::uint64_t version = 0;
  };
  // The window [start, end) a load of `index` reads.
  void window_for(std::uint32_t index, std::uint32_t* start, std::uint32_t* end) REQUIRES(_lock);
  // The plan of a load of `index`; false when its range has no rows.
  bool plan_window_locked(std::uint32_t index, window_plan* plan) REQUIRES(_lock);
  // The reload rule over a window of `rows` rows.
  bool reload_rule(std::uint32_t index, std::uint32_t rows) REQUIRES(_lock);
  // The calling thread's statement for a window statement text; null when
  // it cannot be prepared. Takes no lock.
  static orm::sqlite3stmt* window_statement(const std::string& text);
  // Drops every window load under way: their rows are not swapped in.
  void window_changed_locked() REQUIRES(_lock) { ++_window_version; }
  // After a load that did not fill every row of [start, start + filled
  // size): drops the missing ids of a given-id list and re-queries.
  void after_failed_load(std::uint32_t start, const std::vector<bool>& filled) REQUIRES(_lock);
  // Publishes the size of _ids to count() and drops the window loads
  // under way; called after every change of _ids.
  void ids_changed() REQUIRES(_lock) {
    _id_count.store(static_cast<std::uint32_t>(_ids.size()), std::memory_order_release);
    window_changed_locked();
  }
  // Asks the refresh thread for `index`; called without the lock.
  void request_refresh(std::uint32_t index, bool not_cached) EXCLUDES(_lock);

  ::core2::mutex _lock;
  std::uint32_t _window_start GUARDED_BY(_lock) = 0;
  std::uint32_t _cache_prefered_size GUARDED_BY(_lock) = 100;
  std::vector<std::uint32_t> _ids GUARDED_BY(_lock);
  // _ids.size(), published after every change of _ids for count().
  std::atomic<std::uint32_t> _id_count{0};
  std::vector<std::uint32_t> _positions GUARDED_BY(_lock);
  std::string _row_select GUARDED_BY(_lock);
  std::string _suffix GUARDED_BY(_lock);
  std::string _id_column GUARDED_BY(_lock);
  // The id query; no text for a list over given ids.
  orm::bound_sql _id_query GUARDED_BY(_lock) = "";
  int _filter_kind GUARDED_BY(_lock) = 0;
  std::int64_t _filter_id GUARDED_BY(_lock) = 0;
  int _mode GUARDED_BY(_lock) = 0;
  // Counts every replacement of the id list.
  std::uint64_t _generation GUARDED_BY(_lock) = 0;
  // Counts every change of the id list, the row query and the window; a
  // window load swaps its rows in only if it is what the load began with.
  std::uint64_t _window_version GUARDED_BY(_lock) = 0;
  // Set while a failed load re-queries, so that a load failing again there
  // does not recurse.
  bool _recovering GUARDED_BY(_lock) = false;
};

template <typename R, typename T, int N>
class cached_collection : public cached_collection_base {
 public:
  // Built from a query: the id list is read and the first window loaded.
  cached_collection(int mode, const std::string& row_select, const std::string& suffix,
                    const std::string& id_column, const orm::bound_sql& ids_query, int filter_kind,
                    std::int64_t filter_id, std::uint32_t cache_size);
  // Built over given ids; nothing is loaded until the first request.
  cached_collection(const std::string& row_select, const std::string& suffix,
                    const std::string& id_column, const std::vector<std::int64_t>& ids,
                    std::uint32_t cache_size);
  ~cached_collection() override;

  int kind() const override { return N; }
  cached_collection_base* clone() override;

  // Copies the record of `index` when the window holds it (true);
  // otherwise leaves `out` as it is (false). With `request`, asks the
  // refresh thread for a new window when the view needs one.
  bool get(std::uint32_t index, R& out, bool request) EXCLUDES(_lock);

 protected:
  load_outcome load_locked(std::uint32_t index) override REQUIRES(_lock);
  void clear_locked() override REQUIRES(_lock);
  bool needs_reload_locked(std::uint32_t index) override REQUIRES(_lock);
  int size_locked() override REQUIRES(_lock);

 private:
  struct empty_tag {};
  explicit cached_collection(empty_tag) {}
  // Runs a window load's SQL into `rows` with no lock held; `filled` tells
  // which rows were read. True when every row was.
  static bool read_window(const window_plan& plan, std::vector<R>& rows, std::vector<bool>& filled);

  std::vector<R> _rows GUARDED_BY(_lock);
};

using song_collection = cached_collection<song_metadata, song, 0>;
using artist_collection = cached_collection<artist_metadata, artist_with_artwork, 1>;
using album_collection = cached_collection<album_metadata, album_with_artwork, 2>;
using genre_collection = cached_collection<genre_metadata, genre_with_artwork, 3>;
using playlist_collection = cached_collection<playlist_metadata, playlist, 4>;
using recognized_song_collection = cached_collection<recognized_song_metadata, recognized_song, 5>;

extern template class cached_collection<song_metadata, song, 0>;
extern template class cached_collection<artist_metadata, artist_with_artwork, 1>;
extern template class cached_collection<album_metadata, album_with_artwork, 2>;
extern template class cached_collection<genre_metadata, genre_with_artwork, 3>;
extern template class cached_collection<playlist_metadata, playlist, 4>;
extern template class cached_collection<recognized_song_metadata, recognized_song, 5>;

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_CACHED_COLLECTION_H_
