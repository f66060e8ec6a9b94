// core2::fuzzy_manager: the owner of the library's search index. It keeps
// the open index, rebuilds it on a thread of its own when the library
// changes, swaps the new files in by renaming folders, and answers the
// search field's queries with search result codes (fuzzy/search_result.h).
//
// Files, from the settings: the index lives in the folder
// `fuzzy_search_directory` under the master file name
// `fuzzy_search_filename`; a build writes into "search_temp" in the data
// folder (`harmovanta_path`), which it empties first, and the swap moves
// the old folder aside to "search_back" there and removes it afterwards.
// Only a build whose fill and whose writing both succeeded is swapped in;
// a cancelled or failed build leaves the index folder as it was and removes
// its temporary folder. A rebuild asked for while a build runs waits for
// it: however many come, one build runs after the current one. stop()
// cancels a running build within one row.
//
// While an import runs (the importing status bit), the library changes
// once per batch written: a build asked for by rebuild() then starts at
// most once per import_build_gap (5 s) after the start of the one before,
// and waits for its turn with nothing read; the import's end, through
// restart(), builds at once. A first import that takes 4 s thus builds
// twice (after its first batch and at its end), one of 12 s four times,
// instead of back to back for its whole length.
//
// The search answers -3 while no index is open (the caller opens it and
// searches again), -1 when the index files are missing or damaged, -2 when
// they were written with another character size, else the number of hits.
// A damaged index is closed, and the first search that finds it damaged
// starts one rebuild to repair it (not one per search: the next repair
// waits for a rebuild asked for from outside). Each build swapped in is
// announced (connect_index_swapped), so that a search that found no index
// can be run again. Whether a build runs is announced too
// (connect_building_changed): while one does, searches may miss what the
// library gained since the index in use was built.
//
//   fuzzy_manager& index = fuzzy_manager::instance();  // subscribes rebuild
//   int hits = index.search("beat", codes, by_kind, 47);
//   if (hits == -3) { index.open(); hits = index.search(...); }
//
// A build that did not end (the program was killed, or stopped while it
// ran) is done again at the next start: rebuild_if_unfinished(), called
// once by the core's start, rebuilds when "search_temp" was left behind,
// when the library has songs and the index is missing, or when the index
// does not record the library state it was built from, or records an
// older one. A swapped-in index records it in the file "library_state" of
// its folder (the state read before its fill: the change log's sequence
// and the numbers of songs and playlists); a build takes that file out of
// the index folder when it starts, so an index is marked current only by
// the build that replaced it.
//
// At shut-down the core stops it with stop() (after the library's
// collections); stop() may be called any number of times.
//
// Threads: every function may be called from any thread. One mutex guards
// the open index and the build state; searches never overlap and never see
// a half-swapped index. The build reads the library on its own connection
// without the mutex. rebuild() never waits; stop() waits for a running
// build to end, with the mutex released; restart() never waits. The
// swap's announcement runs on the build thread with the mutex released;
// so does every announcement of the building state, on the thread that
// started or ended the build.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_FUZZY_MANAGER_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_FUZZY_MANAGER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "fuzzy/reader.h"
#include "fuzzy/search_result.h"
#include "music_library/search_index_builder.h"
#include "utils/mutex.h"

namespace core2 {

class fuzzy_manager {
 public:
  // The similarity threshold and measure of the library's search.
  static constexpr double kThreshold = 0.7;
  static constexpr int kMeasure = 5;  // relaxed overlap

  // The process-wide manager; the first call creates it and subscribes
  // rebuild() to the library-changed notification.
  static fuzzy_manager& instance();

  fuzzy_manager(const fuzzy_manager&) = delete;
  fuzzy_manager& operator=(const fuzzy_manager&) = delete;
  ~fuzzy_manager();

  // Starts a build. While one runs, returns at once and has one more
  // build run right after it: a burst of changes costs at most one build
  // beyond the running one, and a running build is never thrown away.
  // While an import runs, that build waits for its turn (see above).
  void rebuild();
  // The library changed under a running build that is not worth finishing
  // (an import or a merge has just ended): cancels it and starts a fresh
  // build on the same thread at once, without waiting. There is no moment
  // between the two builds in which the manager is idle, so a waiter for
  // idleness wakes only after the fresh build. Starts a build when none runs.
  void restart();
  // Cancels and waits for a running build and drops the one asked for
  // after it; nothing when none runs.
  void stop();
  // Starts a build when the index on disk is not a finished build of the
  // library as it is now (see above); true when one was started. The
  // manager is created (and subscribed to library changes) only then.
  static bool rebuild_if_unfinished();

  // Replaces the open index by one named by the settings (its files are
  // mapped by the first search).
  void open();
  // Closes the open index, if any.
  void close();

  // Appends the hits of `query` whose kind passes `kind_mask` to `codes`
  // and `by_kind`, best first; with `limit`, only the best `limit` of them
  // (the search window shows 47), ranking only what can reach them. See
  // above for the results.
  int search(const std::string& query, search_result_t& codes, search_result_by_type_t& by_kind,
             std::uint8_t kind_mask, std::size_t limit = simstring::sentence_reader::no_limit);

  // `slot` is called after every build that swapped a new index in (the
  // index may have been missing or damaged until then). Connecting does
  // not create the manager, so it does not subscribe rebuild() either.
  using index_swapped_signal = boost::signals2::signal<void()>;
  static boost::signals2::connection connect_index_swapped(
      const index_swapped_signal::slot_type& slot);

  // True while a build runs or waits for its turn (from its start until
  // the last of the builds asked for during it has ended).
  bool building() EXCLUDES(_mutex);
  // `slot` is called, with no lock held, after the building state may have
  // changed, on the thread that changed it (the build thread when a build
  // ends). The slot must not call into the manager (a stop() may hold the
  // mutex while it joins the build thread): it hands the call over to its
  // own thread, which reads building() there. The last call follows the
  // last change. Connecting does not create the manager.
  using building_changed_signal = boost::signals2::signal<void()>;
  static boost::signals2::connection connect_building_changed(
      const building_changed_signal::slot_type& slot);

  // The least time between the starts of two builds asked for by
  // rebuild() while an import runs.
  static constexpr std::chrono::milliseconds default_import_build_gap{5000};
  // For tests: another gap (a test that must not depend on the machine's
  // speed makes it longer than the test).
  void set_import_build_gap(std::chrono::milliseconds gap) EXCLUDES(_mutex);

  // For tests and benchmarks: waits up to `timeout` until no build runs;
  // true when none does.
  bool wait_until_idle(std::chrono::milliseconds timeout) EXCLUDES(_mutex);
  // For tests: the number of builds started so far, and an observer that
  // the builds started from now on call after every row.
  unsigned builds_started() EXCLUDES(_mutex);
  void set_row_observer(search_index_builder::row_observer observer) EXCLUDES(_mutex);
  // For tests: whether a running build has been asked to stop.
  bool cancel_requested() const { return _cancel; }
  // For tests: whether a build waits for its turn (reading nothing).
  bool waiting_for_turn() EXCLUDES(_mutex);

 private:
  struct search_index;

  fuzzy_manager();

  // Both with the mutex held by `lock`.
  void wait_for_build(mutex_guard& lock) REQUIRES(_mutex);
  // True when a build thread was started (announce it after releasing
  // the mutex). A `spaced` build waits for its turn while an import runs.
  bool start_build(bool spaced = false) REQUIRES(_mutex);
  // Whether a build asked for now by rebuild() waits for its turn (an
  // import runs).
  static bool spacing_applies();
  // On the build thread, before a spaced build: waits until the gap since
  // the last build's start has passed, a restart() wants the build now or
  // a stop() drops it; false for a stop.
  bool wait_for_turn(mutex_guard& lock) REQUIRES(_mutex);

  // The build thread: builds, then again while rebuilds were asked for
  // during the build.
  void run_builds() EXCLUDES(_mutex);
  // One build; takes the mutex only to swap the new files in, and
  // announces the swap after releasing it.
  void build_index(search_index_builder::row_observer observer) EXCLUDES(_mutex);
  // Moves the index folder aside, the new one in, and removes the old one;
  // false, with the old folder back in place, when the new one could not be
  // moved in.
  static bool swap_folders(const std::string& temp, const std::string& index,
                           const std::string& backup);
  static std::string master_path();
  // The library state an index records: read on the calling thread's
  // connection; "" when it could not be read.
  static std::string library_state();
  // The one swap announcement, created on first use; the manager touches
  // it first thing, so that it outlives the manager.
  static index_swapped_signal& index_swapped();
  // The announcement of the building state, made the same way.
  static building_changed_signal& building_changed();

  mutex _mutex;
  std::unique_ptr<search_index> _index GUARDED_BY(_mutex);
  // Read by the build's rows without the mutex.
  std::atomic<bool> _cancel{false};
  bool _building GUARDED_BY(_mutex) = false;
  // A rebuild was asked for while a build ran.
  bool _pending GUARDED_BY(_mutex) = false;
  // restart() cancelled the running build: the thread builds again.
  bool _restart GUARDED_BY(_mutex) = false;
  // The number of stop()s waiting for the build to end.
  unsigned _stoppers GUARDED_BY(_mutex) = 0;
  std::thread _thread GUARDED_BY(_mutex);
  std::condition_variable _build_ended;
  // The next build of the thread waits for its turn (see wait_for_turn).
  bool _spaced GUARDED_BY(_mutex) = false;
  // A build waits in wait_for_turn.
  bool _waiting GUARDED_BY(_mutex) = false;
  // When the last build started, once one has.
  bool _started_any GUARDED_BY(_mutex) = false;
  std::chrono::steady_clock::time_point _last_start GUARDED_BY(_mutex);
  std::chrono::milliseconds _import_build_gap GUARDED_BY(_mutex){default_import_build_gap};
  // Wakes a build waiting for its turn (restart, stop).
  std::condition_variable _turn_changed;
  // A repair build was started for a damaged index; cleared by rebuild().
  bool _repair_started GUARDED_BY(_mutex) = false;
  unsigned _builds GUARDED_BY(_mutex) = 0;
  search_index_builder::row_observer _observer GUARDED_BY(_mutex);
  boost::signals2::connection _library_changed;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_FUZZY_MANAGER_H_
