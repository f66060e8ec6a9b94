// core2::collection_refresh: the machinery around all cached collections
// (cached_collection.h): the registry of living collections, the one
// refresh thread that loads the windows views ask for, the
// collection_updated signal and the handlers that turn library changes into
// re-queries and window reloads. The library facade (collections_manager.h)
// starts it on first use and stops it at shut-down; the facade's members
// of the same names are what other code calls.
//
// collection_updated(collection, recentred):
//   refresh thread after a requested load      (c, true)
//   a change set reloaded rows of the window   (c, true)
//   a change set re-queried the collection     (c, false)
//   a filter object or the library changed     (null, false)
//   a window that could not be loaded at all   (c, false), window empty
// It fires on the thread that did the work, after every lock of the
// collections has been released: a slot may take its own locks and ask
// collections for rows. The pointer names the collection; only its owner
// may use it, since it may be destroyed by the time a queued slot runs.
//
// Threads: every member may be called from any thread. The collections
// lock comes before any collection's own lock. The refresh thread loads a
// window, the re-query thread installs a re-queried list, and a change set
// re-queries or reloads each collection in turn, under that collection's
// own lock only, which a window load lets go across its SQL; the id list
// of a re-query is read without any lock. While one of them works on a
// collection it holds a pin on it, taken under the collections lock, and
// the collection's destructor waits until no pin is left.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_COLLECTION_REFRESH_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_COLLECTION_REFRESH_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "music_library/cached_collection.h"
#include "music_library/collection_changes.h"
#include "utils/mutex.h"

namespace core2 {

class collection_refresh {
 public:
  using updated_signal = boost::signals2::signal<void(cached_collection_base*, bool)>;

  // How often the refresh thread loads a window before it gives up.
  static constexpr int max_load_attempts = 3;

  // The process-wide machinery; it lives until the process ends.
  static collection_refresh& instance();

  // The collections lock.
  mutex& lock() RETURN_CAPABILITY(_lock) { return _lock; }
  // Registry changes; the caller holds the collections lock. After stop()
  // nothing is registered any more.
  void add_locked(cached_collection_base* c) REQUIRES(_lock);
  // Unregisters a collection being destroyed, once no thread of the
  // machinery works on it any more (it waits for the pins).
  void remove(cached_collection_base* c) EXCLUDES(_lock);

  // Queues a window request of a registered collection and wakes the
  // thread. A collection waits in the queue at most once: a request made
  // while its turn is still to come replaces the row it asks for (the
  // view's latest), so that a view asking faster than windows load queues
  // no stale work.
  void request(cached_collection_base* c, std::uint32_t index, bool not_cached) EXCLUDES(_lock);
  // For tests: the window requests waiting in the queue.
  std::size_t queued_requests() EXCLUDES(_lock);
  // For tests: the destructors waiting for a pinned collection.
  std::size_t removals_waiting() EXCLUDES(_lock);

  // Starts the refresh thread (once per process).
  void start() EXCLUDES(_lock);
  // Drops the waiting requests, ends the thread and empties the registry.
  void stop() EXCLUDES(_lock);
  bool is_running() EXCLUDES(_lock);

  boost::signals2::connection connect(const updated_signal::slot_type& slot) EXCLUDES(_lock);

  // Applies a change set to every registered collection.
  void apply(const collection_changes& changes) EXCLUDES(_lock);
  // Marks every collection, or with `only_sync_filtered` the song
  // collections of modes 3 and 4, for a re-query and returns at once. A
  // burst of calls re-queries each marked collection once (again only when
  // a call comes after its re-query began); then (null, false) is
  // announced once. The re-queries run on the refresh machinery's second
  // thread, which reads the new id lists without any lock and reloads a
  // re-queried window under that collection's lock only, so the window
  // thread goes on serving the views that scroll. Before start() and after
  // stop() the re-query runs on the caller's thread.
  //
  // One collection is re-queried at most once per min_requery_gap: the
  // batches of an import (a few a second) cost each open list at most a
  // few re-queries a second, whatever their number; a mark that comes
  // sooner waits for the gap to pass.
  void requery_all(bool only_sync_filtered) EXCLUDES(_lock);
  static constexpr std::chrono::milliseconds min_requery_gap{250};
  // For tests and benchmarks: waits up to `timeout` until no request, no
  // re-query and no announcement is waiting or running; true when none is.
  bool wait_until_idle(std::chrono::milliseconds timeout) EXCLUDES(_lock);
  // Applies changed song ids to every song collection.
  void invalidate_songs(const std::set<std::int64_t>& ids) EXCLUDES(_lock);

 private:
  struct pending {
    std::uint32_t index;
    bool not_cached;
  };
  struct entry {
    // The row the view asked for last, while its turn waits in the queue.
    bool waiting = false;
    pending request{0, false};
    bool requery = false;  // marked by requery_all
    // When its last re-query began (never: the clock's epoch).
    std::chrono::steady_clock::time_point requeried_at;
  };
  using announcements = std::vector<std::pair<cached_collection_base*, bool>>;

  collection_refresh() = default;
  void run() EXCLUDES(_lock);
  // Takes the window request at the front of the queue (not null): the
  // collection to serve and the request, or null when there is nothing to
  // serve now.
  cached_collection_base* take_request(pending* p) REQUIRES(_lock);
  // Moves the window of `c` for `p` with only the collection's lock held.
  // True when the move is to be announced, with `recentred`; the caller
  // announces it after releasing every lock.
  static bool serve(cached_collection_base& c, const pending& p, bool* recentred) REQUIRES(c._lock);
  // The re-query thread's loop; it re-queries one marked collection at a
  // time, reading its ids without the lock.
  void run_requeries() EXCLUDES(_lock);
  // Reads the ids (and positions) of an id query, stopping early when the
  // machinery stops.
  void read_ids(const orm::bound_sql& query, bool with_positions, std::vector<std::uint32_t>& ids,
                std::vector<std::uint32_t>& positions) EXCLUDES(_lock);
  void requery_now(bool only_sync_filtered) EXCLUDES(_lock);
  // For a change set: marks the collection whose window the re-query
  // thread is reloading for another re-query instead of waiting for it;
  // true when it did. With the collections lock held.
  bool requery_later_if_finishing(std::pair<cached_collection_base* const, entry>& e)
      REQUIRES(_lock);
  static bool is_marked_for(int kind, int mode, bool only_sync_filtered);
  // Runs work.run(collection) on each registered collection in turn, with only
  // that collection's lock held, so that the other collections' requests,
  // builds and destructions go on while one is re-queried or reloaded. A
  // collection whose list the re-query thread is installing is marked for
  // another re-query instead.
  template <typename Work>
  void for_each_registered(Work& work) EXCLUDES(_lock);
  // Fires collection_updated for each entry; no lock held.
  void announce(const announcements& list) EXCLUDES(_lock);
  static void note(cached_collection_base* c, cached_collection_base::change_effect effect,
                   announcements& list);
  void remove_locked(cached_collection_base* c) REQUIRES(_lock);
  // A pin keeps a registered collection alive while a thread of the
  // machinery works on it without the collections lock.
  void pin_locked(cached_collection_base* c) REQUIRES(_lock) { ++_pins[c]; }
  void unpin_locked(cached_collection_base* c) REQUIRES(_lock);

  mutex _lock;
  std::condition_variable _wake;
  std::deque<cached_collection_base*> _queue GUARDED_BY(_lock);  // null asks the thread to end
  std::map<cached_collection_base*, entry> _registry GUARDED_BY(_lock);
  // The pins of each collection that has any; stop() leaves them alone.
  std::map<cached_collection_base*, int> _pins GUARDED_BY(_lock);
  std::size_t _removals_waiting GUARDED_BY(_lock) = 0;
  std::thread _thread GUARDED_BY(_lock);
  std::thread _requery_thread GUARDED_BY(_lock);
  bool _requery_running GUARDED_BY(_lock) = false;
  // The collection whose window the re-query thread reloads, and the
  // window requests for it that wait for that.
  cached_collection_base* _finishing GUARDED_BY(_lock) = nullptr;
  std::vector<cached_collection_base*> _deferred GUARDED_BY(_lock);
  // Collections marked for a re-query, whether (null, false) is owed, and
  // how many of the two threads are at work (a load, a re-query, an
  // announcement).
  std::size_t _marked GUARDED_BY(_lock) = 0;
  bool _announce GUARDED_BY(_lock) = false;
  int _working GUARDED_BY(_lock) = 0;  // threads busy with the lock released
  bool _running GUARDED_BY(_lock) = false;
  bool _stopped GUARDED_BY(_lock) = false;
  updated_signal _updated;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_COLLECTION_REFRESH_H_
