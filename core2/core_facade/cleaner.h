// core2::cleaner: removes songs whose files have gone from this machine, and
// artworks that no song uses any more, on a thread of its own.
//
// A chain of handlers (core2::has_to_be_cleaned) decides which song files
// must be cleaned; the program registers one, the file cleaner
// (core/file_cleaner.h). What happens to a vanished song depends on the
// account: while none is logged in the song is deleted (its playlist
// entries and listens with it; the playlists are renumbered and recounted
// in the same transaction) and one remove_songs request tells the web
// service; while one is logged in the song stays and moves to the sync
// point "notavailable". Artworks whose song count is 0 are deleted row
// first, and only the files of rows really deleted are unlinked.
//
// A clean-up ends a pass (an import's or an upload check's) and holds the
// sync blocker that the pass left (sync_blocker::leave_to_pass); the
// cleaner gives it back when the clean-up ends, or at once when start does
// not start one.
//
//   static file_cleaner files;                              // at program entry
//   static const cleaner::handler_registration registered(files);
//   cleaner::instance().start(didDefault);
//   ...
//   cleaner::instance().stop();  // at shut-down
//
// Threads: every member may be called from any thread. The lock guards the
// flags, the worker and the chain and is never held while the database,
// the file system or another service is called. stop() ends a running
// clean-up between two songs (it waits at most for one file's status query
// or one write transaction) and joins its worker; a clean-up that stop()
// ended changes nothing more and keeps the sync blocker (the program is
// shutting down).
//
// The handlers are not owned. A handler that lives shorter than the process
// (a test's, a tool's) is registered by a handler_registration declared
// after it, which takes it out of the chain before it is destroyed; a
// handler destroyed while still in the chain fails an assertion at once
// rather than being called later from a clean-up.
//
//   file_cleaner files;
//   cleaner::handler_registration registered(files);
#ifndef HARMOVANTA_CORE2_CORE_FACADE_CLEANER_H_
#define HARMOVANTA_CORE2_CORE_FACADE_CLEANER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/database_id.h"
#include "importer/import_listener.h"
#include "synchronization/sync_blocker.h"
#include "uploads/upload_listener.h"
#include "utils/mutex.h"

namespace core2 {

// One link of the cleaner's handler chain: must_clean answers for this
// handler; check answers for the chain from here on (true when any handler
// says the file must be cleaned).
class has_to_be_cleaned {
 public:
  has_to_be_cleaned() = default;
  // Asserts that the handler is no longer in a cleaner's chain.
  virtual ~has_to_be_cleaned();

  has_to_be_cleaned(const has_to_be_cleaned&) = delete;
  has_to_be_cleaned& operator=(const has_to_be_cleaned&) = delete;

  // `utf8_name`: the song's file name as the library stores it.
  virtual bool must_clean(const std::string& utf8_name) = 0;
  bool check(const std::string& utf8_name);

 private:
  friend class cleaner;
  has_to_be_cleaned* _next = nullptr;
  std::atomic<bool> _linked{false};  // in a cleaner's chain
};

class cleaner : public import_listener, public upload_listener {
 public:
  // A clean-up reads the local songs in pages of this many rows.
  static constexpr int page_rows = 1000;

  // The process-wide cleaner, created on first use.
  static cleaner& instance();

  cleaner();
  // Stops and joins a running clean-up.
  ~cleaner() override;

  cleaner(const cleaner&) = delete;
  cleaner& operator=(const cleaner&) = delete;

  // Links `handler` (not null, not linked yet) into the chain in front of
  // the registered ones.
  void add_handler(has_to_be_cleaned* handler) EXCLUDES(_lock);
  // Takes `handler` out of the chain. A clean-up that runs meanwhile (it
  // reads the chain without the lock) is ended first, as stop() ends it;
  // returns once no clean-up can call the handler any more. Never called
  // from a handler.
  void remove_handler(has_to_be_cleaned* handler) EXCLUDES(_lock);

  // Keeps a handler in the process-wide cleaner's chain for its own
  // lifetime; declared after the handler, it ends before the handler does.
  class handler_registration {
   public:
    explicit handler_registration(has_to_be_cleaned& handler) : _handler(handler) {
      cleaner::instance().add_handler(&_handler);
    }
    ~handler_registration() { cleaner::instance().remove_handler(&_handler); }
    handler_registration(const handler_registration&) = delete;
    handler_registration& operator=(const handler_registration&) = delete;

   private:
    has_to_be_cleaned& _handler;
  };

  // Starts a clean-up of database `db_id` unless one runs or no handler is
  // registered; then it only gives the caller's sync blocker back.
  void start(int db_id) EXCLUDES(_lock);
  // Ends a running clean-up and waits for its thread; returns at once when
  // none runs.
  void stop() EXCLUDES(_lock);
  // The songs of database `db_id` whose files an import has just found in
  // place (the folder walk examined each of them): the next clean-up of
  // that database does not ask the handlers about them again, so a rescan
  // costs one look at each file, not two. Replaces an earlier note that no
  // clean-up took yet.
  void note_present(int db_id, std::vector<std::int64_t> song_ids) EXCLUDES(_lock);

  // The importer's and the upload's listener (importer/import_listener.h,
  // uploads/upload_listener.h): start and note_present.
  void start_cleaner(int db_id) override;
  void note_present_songs(int db_id, std::vector<std::int64_t> song_ids) override;

  bool is_idle() EXCLUDES(_lock);
  // Whether stop() has asked the running clean-up to end (a handler may
  // look, to end a long answer early).
  bool is_stopping() const { return _stop_requested.load(); }

 private:
  struct vanished_song {
    std::int64_t id;
    std::string server_id;
  };

  // The clean-up, on the worker thread.
  // The clean-up, holding the sync blocker of the pass it ends.
  void run(int db_id, sync_blocker blocker) EXCLUDES(_lock);
  // Collects the songs the chain rejects; false when stopped.
  bool scan(int db_id, has_to_be_cleaned* chain, const std::vector<std::int64_t>& present,
            std::vector<vanished_song>& vanished);
  void delete_songs(int db_id, const std::vector<vanished_song>& vanished);
  void delete_unused_artworks(int db_id);
  void finish() EXCLUDES(_lock);

  mutex _lock;
  std::condition_variable _idle_again;  // told by finish()
  bool _idle GUARDED_BY(_lock) = true;
  std::atomic<bool> _stop_requested{false};
  std::thread _worker GUARDED_BY(_lock);
  // The chain's head. A clean-up walks the chain without the lock: while
  // one runs, handlers are only added in front, never taken out.
  has_to_be_cleaned* _handlers GUARDED_BY(_lock) = nullptr;
  std::map<int, std::vector<std::int64_t>> _present GUARDED_BY(_lock);  // by database, sorted
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_FACADE_CLEANER_H_
