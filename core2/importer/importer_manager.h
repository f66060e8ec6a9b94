// core2::importer_manager: the one entry point through which imports run.
//
// It knows the importer kinds (1, 6, 2, 5 in that order), creates one
// importer per kind through the importer registry when the kind is first
// activated, hands it sources, starts it with the two callbacks and stops
// and deletes every importer at shut-down.
//
// A start sets the importing status bit and takes one synchronisation
// blocker, which the end of the import of the source it came with gives
// back (its follow-up work starts the library cleaner, which releases one
// blocker); a start taken in by a run under way keeps its blocker for the
// same reason. The blocker is taken also when someone else's blocker holds
// sync back, so that the import's end never gives back another holder's.
// While a library synchronisation runs the start waits instead: it becomes
// a start_importer_command on the async queue, which retries once a second
// for as long as a sync really runs. Such a start is counted as waiting
// (waiting_start.h) until it runs or is dropped: the end of the last run
// leaves the importing bit on while a start waits, and the last waiting
// start dropped unrun clears it when no run is under way.
//
//   importer_manager& m = importer_manager::instance();
//   m.activate_importer(iidDirectory);
//   m.add_source(iidDirectory, std::move(source));
//   m.start_importer(iidDirectory, on_progress, on_done);
//
// Programming errors (unknown kinds, kinds without an importer or not
// activated, a null source) stop the process with an assertion.
//
// Every start that starts a run adds one to the count of running imports,
// and the run's one finish_command takes it off; the integer setting
// importers_count (memory only) follows the count, so is_importing()
// answers whether any run has not finished. A start taken in by a run
// under way gives its blocker back at once (that run ends once); when that
// run's finish came while the start was being decided, the start, whose
// count the finish saw, is the last to come off and ends the import as
// the finish would have (end_import). A run a
// stop cut short before its finish is settled by the stop: count, blocker
// and, when it was the last, the importing bit.
// The importing bit follows those decisions in the order they were made
// under the count lock, though it is set after the lock is let go: the end
// of a run that found the count at 0 never clears the bit of a start
// counted after it (core_status::set_in_order).
//
// Threads: every member may be called from any thread. The manager's mutex
// guards the map of importers only: it is held for quick questions to an
// importer (add_source, is_running), never while an importer is started,
// stopped or deleted (those join workers, whose callbacks may call the
// manager) nor while the synchronisation manager, the settings, the status
// or the async queue is called. The count lock guards the count's changes
// and the "songs queued" flag, and is held across no call at all: a start
// is counted before its importer starts and, when a run under way takes
// it in, taken off afterwards as a finish is, so a finish never waits for
// a start. The setting is written after the count lock is let go, under
// the count setting's writer lock, which only serialises those writes
// (each writes the count as it is then) and is taken with no other lock
// of the manager held.
#ifndef HARMOVANTA_CORE2_IMPORTER_IMPORTER_MANAGER_H_
#define HARMOVANTA_CORE2_IMPORTER_IMPORTER_MANAGER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "importer/delayed_call.h"
#include "importer/import_listener.h"
#include "importer/importer.h"
#include "importer/media_source.h"
#include "importer/waiting_start.h"
#include "utils/core_status.h"
#include "utils/listener_slot.h"
#include "utils/mutex.h"

namespace core2 {

class json_error;
class json_response;

class importer_manager {
 public:
  // How long a start waits before it asks again while a sync runs.
  static constexpr std::chrono::milliseconds start_retry_delay{1000};

  // The process-wide manager, created on first use.
  static importer_manager& instance();

  importer_manager();
  // Joins the retry timer; shutdown must have stopped the importers.
  ~importer_manager();

  importer_manager(const importer_manager&) = delete;
  importer_manager& operator=(const importer_manager&) = delete;

  // The cleaner that an import's end tells (see import_listener.h); null
  // takes it back. The core facade hands it in before the core starts.
  void set_listener(import_listener* listener) { _listener.set(listener); }
  const listener_slot<import_listener>& listener() const { return _listener; }

  // Creates the importer of a known kind unless it exists.
  void activate_importer(importer_id_t i_id) EXCLUDES(_mutex);
  // Deletes the importer of an active kind; it must not be running.
  void deactivate_importer(importer_id_t id) EXCLUDES(_mutex);
  // Queues `src` (not null) with the importer of an active kind.
  void add_source(importer_id_t id, std::unique_ptr<media_source> src) EXCLUDES(_mutex);
  // Starts the importer of an active kind with the two callbacks, or defers
  // the start while a sync runs (see above).
  void start_importer(importer_id_t id, const import_progress_callback& progress,
                      const import_done_callback& done);
  // As start_importer, unless the importer's worker is running: then
  // nothing happens, not even the status bit.
  void start_importer_if_idle(importer_id_t id, const import_progress_callback& progress,
                              const import_done_callback& done);
  void stop_importer(importer_id_t id) EXCLUDES(_mutex, _count_lock);
  bool is_importer_running(importer_id_t id) EXCLUDES(_mutex);
  // True when the integer setting importers_count is not 0: a run has not
  // finished.
  bool is_importing();
  // The known kinds, in their order.
  void get_importer_ids(std::vector<importer_id_t>& ids) EXCLUDES(_mutex);
  // The active kinds, ascending.
  void get_active_importer_ids(std::vector<importer_id_t>& ids) EXCLUDES(_mutex);
  // The end of an import adds -1 to the count of started imports; the
  // setting importers_count is written with the new count.
  void add_to_count(int delta) EXCLUDES(_count_lock, _count_setting_writer);
  // What the end of a run leaves: whether it was the last run (decided
  // with the count, so that a start racing with it is counted either
  // before or after, never half), and for the last one whether any run
  // ended since the last such answer queued songs.
  struct finished_import {
    bool last = false;
    bool songs_queued = false;
    // For the last one: whether it clears the importing bit (not while a
    // start waits for a sync), and the order of that clearing among the
    // manager's decisions about the bit.
    bool clears_bit = false;
    std::uint64_t bit_stamp = 0;
  };
  // The end of a run that queued `imported` songs: takes it off the count.
  finished_import count_finished_import(int imported) EXCLUDES(_count_lock, _count_setting_writer);
  // What the last run's end does once the count is 0: rebuilds the search
  // index when songs were queued, then clears the importing status bit
  // unless a start waits for a sync.
  void end_import(const finished_import& finished);
  int running_import_count() const { return _running_count.load(); }
  // Starts waiting for a sync (counted apart from the running imports).
  int waiting_start_count() EXCLUDES(_count_lock);

  // Completion of an import batch's "upload_songs" request, on a
  // communication worker: the reply is applied as every upload reply is
  // (on_upload_songs, uploads/upload_completions.h).
  void on_upload_songs(json_response* response, json_error* error, bool& keep);
  // Completion of the empty request that closes an import's uploads (the
  // response carries the import's database id as tag and the number of
  // songs it queued as value): posts the final upload command.
  void on_upload_songs_final(json_response* response, json_error* error, bool& keep);

  // Stops the retry timer, then every importer (ascending kinds), then
  // deletes them all. A start deferred after it is dropped.
  void shutdown() EXCLUDES(_mutex, _count_lock);

  // An import ended with songs it read but could not store (a full disk, a
  // write error): the slot gets their number, on the async queue's worker,
  // just before the import's done callback. The tool prints it; the
  // program's status line shows it.
  using import_failed_signal = boost::signals2::signal<void(int not_stored)>;
  boost::signals2::connection connect_import_failed(const import_failed_signal::slot_type& slot) {
    return _import_failed.connect(slot);
  }
  // Called by the end of an import; no lock is held while the slots run.
  void report_import_failure(int not_stored) { _import_failed(not_stored); }

  // The start command's turn: decide again as start_importer does, but
  // while a sync still runs, post the next start command only after
  // start_retry_delay. `waiting` is the start's count as a waiting one.
  void resume_deferred_start(importer_id_t id, const import_progress_callback& progress,
                             const import_done_callback& done,
                             std::shared_ptr<waiting_start> waiting);
  // How many turns waiting starts have had and finished deciding
  // (resume_deferred_start calls before shutdown); tests wait for a count
  // instead of a time.
  int deferred_start_turns() const { return _deferred_turns.load(); }
  // Whether the retry timer neither holds a waiting start nor is posting
  // one; with the async queue drained after it, no waiting start is left.
  bool is_retry_idle() { return _retry.is_idle(); }

 private:
  listener_slot<import_listener> _listener;
  enum class deferral { post_now, post_later };

  // `waiting` is null for a new start, else its count as a waiting one.
  void start(importer_id_t id, const import_progress_callback& progress,
             const import_done_callback& done, deferral how, std::shared_ptr<waiting_start> waiting)
      EXCLUDES(_mutex, _count_lock, _count_setting_writer);
  // A waiting start let go by its last owner: off the waiting count.
  friend class waiting_start;
  void drop_waiting_start(waiting_start& start) EXCLUDES(_count_lock);
  // The importer of an active kind; mutex held.
  std::shared_ptr<importer> active(importer_id_t id) REQUIRES(_mutex);
  // Stops `imp` (mutex not held) and settles a run it cut short.
  void stop_outside_mutex(importer& imp) EXCLUDES(_mutex, _count_lock);
  // Count lock held: changes the count.
  void change_count(int delta) REQUIRES(_count_lock);
  // Writes the count to the setting importers_count.
  void publish_count() EXCLUDES(_count_lock, _count_setting_writer);
  // Count lock held: the stamp of a decision about the importing bit.
  std::uint64_t next_bit_stamp() REQUIRES(_count_lock) { return ++_bit_stamps; }
  // Sets or clears the importing bit unless a later decision was made.
  void set_importing(bool on, std::uint64_t stamp) {
    core_status::set_in_order(core_status::importing, on, _bit_order, stamp);
  }

  mutex _mutex;
  std::vector<importer_id_t> _importers GUARDED_BY(_mutex);
  // Shared so that an importer is started and stopped outside the mutex
  // while a deactivation or shut-down may drop it from the map.
  std::map<importer_id_t, std::shared_ptr<importer>> _active_importers GUARDED_BY(_mutex);
  // Guards changes of the count; read without it. Held across no call.
  mutex _count_lock;
  // Serialises the writes of the count's setting, nothing else: taken
  // with no other lock of the manager held, never held while taking one.
  mutex _count_setting_writer;
  std::atomic<int> _running_count{0};
  bool _songs_queued GUARDED_BY(_count_lock) = false;
  // Starts waiting for a sync; a run's end that finds no run left leaves
  // the importing bit to them.
  int _waiting_starts GUARDED_BY(_count_lock) = 0;
  // The importing bit follows the decisions made under the count lock in
  // their order, though each is made after the lock is let go: a start's
  // bit set after its count, or an end's cleared after it found the count
  // at 0, is dropped when a later decision was applied first.
  std::uint64_t _bit_stamps GUARDED_BY(_count_lock) = 0;
  core_status::order _bit_order;
  std::atomic<bool> _shut_down{false};
  std::atomic<int> _deferred_turns{0};
  delayed_call _retry{start_retry_delay};
  import_failed_signal _import_failed;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_IMPORTER_MANAGER_H_
