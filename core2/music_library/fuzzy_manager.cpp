/*
 * Answers searches from an index on disk and replaces that index with a new one, built on a
 * background thread, when the library reports a change. One build runs at a time; requests that
 * arrive meanwhile only set flags, which the build loop reads between builds, and during an import
 * the builds are spaced out. A build fills a temporary folder, which then takes the place of the
 * index folder by renames. The mutex guards the flags, the thread and the open index, is free
 * during the fill and is held for a search and for the swap. The signals are raised after it is
 * released.
 */
#include "music_library/fuzzy_manager.h"

#include <exception>
#include <fstream>
#include <system_error>
#include <utility>

#include <boost/filesystem.hpp>

#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "fuzzy/reader.h"
#include "fuzzy/word_splitter.h"
#include "music_library/collections_manager.h"
#include "utils/background_thread.h"
#include "utils/core_status.h"
#include "utils/log.h"

namespace core2 {

namespace fs = boost::filesystem;

constexpr std::chrono::milliseconds fuzzy_manager::default_import_build_gap;

namespace {

// Folders of a build inside the data folder.
constexpr const char* kTempFolder = "search_temp";
constexpr const char* kBackupFolder = "search_back";
// The library state an index was built from, in the index folder.
constexpr const char* kStateFile = "library_state";

// The state is a single line. A missing file gives an empty string, which the caller takes as an
// index without a recorded state.
std::string read_state_file(const fs::path& file) {
  std::ifstream in(file.string());
  std::string state;
  std::getline(in, state);
  return in.bad() ? std::string() : state;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// The open index: its master file and the reader that maps its files on the
// first search.
struct fuzzy_manager::search_index {
  explicit search_index(const std::string& master) : path(master), reader(master, splitter) {}

  std::string path;
  simstring::word_splitter splitter{" \t\r\n"};
  // Members are initialised in the order of their declaration, and the reader's constructor is
  // given the splitter, so the splitter must stay above it.
  simstring::sentence_reader reader;
};

fuzzy_manager& fuzzy_manager::instance() {
  static fuzzy_manager manager;
  return manager;
}

fuzzy_manager::fuzzy_manager() {
  // These two calls create the static signals before the manager is complete. Statics are
  // destroyed in reverse order, so the signals outlive the manager and a build that ends during
  // its destruction can still raise them.
  index_swapped();
  building_changed();
  _library_changed = collections_manager::instance().connect_library_changed(
      [] { fuzzy_manager::instance().rebuild(); });
}

fuzzy_manager::~fuzzy_manager() {
  // Disconnected before the wait, so that library changes reported from now on do not ask for
  // another build.
  _library_changed.disconnect();
  mutex_guard lock(_mutex);
  wait_for_build(lock);
  _index.reset();
}

std::string fuzzy_manager::master_path() {
  settings_store& settings = settings_store::instance();
  const std::string folder = settings.get_string(settings_keys::fuzzy_search_directory);
  const std::string file = settings.get_string(settings_keys::fuzzy_search_filename);
  // A half-set pair must not give a path: an empty folder, for example, would leave a name
  // relative to the working directory.
  if (folder.empty() || file.empty()) return std::string();
  return (fs::path(folder) / file).string();
}

// Gives three numbers in one string, such as "1520 300 12": the highest sequence number of
// change_log, the songs and the playlists. Two equal strings count as the same library. COALESCE
// is needed because joining a NULL with || would make the whole text NULL. An empty result means
// that the read failed.
std::string fuzzy_manager::library_state() {
  std::string state;
  const orm::query_result read =
      dbo_manager::instance()
          .dbo(didDefault)
          .select_string(
              "SELECT (SELECT COALESCE(MAX(seq), 0) FROM sqlite_sequence WHERE name = "
              "'change_log') || "
              "' ' || (SELECT COUNT(*) FROM songs) || ' ' || (SELECT COUNT(*) FROM playlists)",
              state);
  if (!read) {
    write_error_log("fuzzy_manager: the library state was not read: %s",
                    read.status().to_string().c_str());
    return std::string();
  }
  return state;
}

// Looks for the first reason to rebuild, and does nothing when there is none. Meant to be called
// before a build runs, since the temporary folder also exists during a build and would be taken
// for the remains of one.
bool fuzzy_manager::rebuild_if_unfinished() {
  settings_store& settings = settings_store::instance();
  const std::string data = settings.get_string(settings_keys::harmovanta_path);
  const std::string index = settings.get_string(settings_keys::fuzzy_search_directory);
  const std::string file = settings.get_string(settings_keys::fuzzy_search_filename);
  if (data.empty() || index.empty() || file.empty()) return false;
  boost::system::error_code ec;
  const char* why = nullptr;
  if (fs::exists(fs::path(data) / kTempFolder, ec)) {
    why = "a build was cut short";
  } else {
    const std::string state = library_state();
    const bool has_index = fs::exists(fs::path(index) / file, ec);
    const std::string built_from = read_state_file(fs::path(index) / kStateFile);
    std::int64_t songs = 0;
    if (!has_index) {
      // A library without songs has nothing to find yet.
      if (dbo_manager::instance()
              .dbo(didDefault)
              .select_first_int64("SELECT COUNT(*) FROM songs", songs) &&
          songs > 0)
        why = "the index is missing";
    } else if (built_from.empty()) {
      // A build removes the state file before it fills and the new folder brings its own, so an
      // index without one had a later build that was not swapped in, or its state could not be
      // recorded.
      why = "the index was not finished";
    } else if (state.empty() || built_from != state) {
      // A state that cannot be read now counts as different. An index built from "1520 300 12" is
      // also rebuilt when the library now gives "1523 300 12", where only the change number has
      // moved.
      why = "the index is older than the library";
    }
  }
  if (why == nullptr) return false;
  write_log("fuzzy_manager::rebuild_if_unfinished: %s; rebuilding it", why);
  instance().rebuild();
  return true;
}

void fuzzy_manager::rebuild() {
  bool started = false;
  const bool spaced = spacing_applies();
  {
    mutex_guard lock(_mutex);
    // A requested build replaces the files, so damage found later may start a repair of its own
    // again.
    _repair_started = false;
    if (_building) {
      // The running build may have read the library before the change: one
      // more build follows it, however many changes come meanwhile.
      _pending = true;
    } else {
      started = start_build(spaced);
    }
  }
  if (started) building_changed()();
}

// Unlike rebuild(), this does not let a running build finish: it is cancelled and the loop starts
// over at once, without the import gap. The notification wakes a build that is still waiting for
// its turn.
void fuzzy_manager::restart() {
  bool started = false;
  {
    mutex_guard lock(_mutex);
    _repair_started = false;
    if (!_building) {
      started = start_build();
    } else if (_stoppers == 0) {  // a stop() waiting for the build wins, as over rebuild()
      _cancel = true;
      _restart = true;
      _turn_changed.notify_all();
    }
  }
  if (started) building_changed()();
}

void fuzzy_manager::stop() {
  mutex_guard lock(_mutex);
  wait_for_build(lock);
}

// Cancels and waits until no build runs, then joins the thread. The flags are set again on each
// pass because another caller can start a build between the end of one and this thread's waking.
// The count of stoppers keeps restart() from undoing the cancel. Must not be called on the build
// thread, which would wait for itself.
void fuzzy_manager::wait_for_build(mutex_guard& lock) {
  // Another waiter may have started a new build meanwhile: that one is
  // cancelled too.
  ++_stoppers;
  while (_building) {
    _pending = false;
    _restart = false;
    _cancel = true;
    _turn_changed.notify_all();
    _build_ended.wait(lock.native());
  }
  --_stoppers;
  // Joining under the mutex can end because the thread does not take it again after clearing
  // _building. It still raises building_changed, so a slot of that signal that needs this mutex
  // would block both threads.
  if (_thread.joinable()) _thread.join();
}

// Needs the mutex held and no build running. The caller raises building_changed after unlocking
// when this returns true.
bool fuzzy_manager::start_build(bool spaced) {
  if (_thread.joinable()) _thread.join();  // ended: it cleared the building flag
  _cancel = false;
  _pending = false;
  _restart = false;
  // A build that waits for its turn is counted when it starts.
  _spaced = spaced;
  if (!_spaced) ++_builds;
  try {
    // The new thread first waits for the mutex the caller holds, so it cannot see _building before
    // the next line sets it. If no thread can be made, the flag stays false and nobody waits for a
    // build.
    _thread = std::thread(&fuzzy_manager::run_builds, this);
    _building = true;
  } catch (const std::system_error& e) {
    write_error_log("fuzzy_manager::rebuild: no build thread: %s", e.what());
  }
  return _building;
}

// Each pass is one build. _building stays true from the first pass to the last, including the
// waits between them, so listeners hear of one end however many builds follow each other.
void fuzzy_manager::run_builds() {
  run_as_background_thread();
  mutex_guard lock(_mutex);
  for (;;) {
    if (_spaced && !wait_for_turn(lock)) break;
    _started_any = true;
    _last_start = std::chrono::steady_clock::now();
    // Copied under the lock: an observer set during a build applies from the next one.
    search_index_builder::row_observer observer = _observer;
    lock.unlock();
    build_index(std::move(observer));
    const bool importing = spacing_applies();
    lock.lock();
    // Tested before _cancel because restart() sets both flags; the other order would end the loop
    // instead of starting over.
    if (_restart) {
      _restart = false;
      _cancel = false;
      _spaced = false;
    } else if (!_pending || _cancel) {
      // Five changes during one build set _pending five times but lead to one more pass. A cancel
      // drops them.
      break;
    } else {
      _spaced = importing;
    }
    _pending = false;
    // A spaced build is counted in wait_for_turn() instead, once its turn has come.
    if (!_spaced) ++_builds;
  }
  _pending = false;
  _building = false;
  _build_ended.notify_all();
  lock.unlock();
  building_changed()();
}

bool fuzzy_manager::spacing_applies() { return (core_status::get() & core_status::importing) != 0; }

// Waits until the gap since the start of the last build has passed; returns false when stop()
// ended the wait. With a gap of 60 s and a build that took 20 s, 40 s remain; after a build longer
// than the gap there is no wait, nor before the first build.
bool fuzzy_manager::wait_for_turn(mutex_guard& lock) {
  while (_started_any && !_cancel) {
    // Computed anew on each pass, so a gap changed during the wait takes effect as soon as the
    // thread is woken.
    const auto turn = _last_start + _import_build_gap;
    if (std::chrono::steady_clock::now() >= turn) break;
    _waiting = true;
    _turn_changed.wait_until(lock.native(), turn);
  }
  _waiting = false;
  if (_cancel && !_restart) return false;  // stop()
  // The build about to start reads every change asked for meanwhile.
  _cancel = false;
  _restart = false;
  _pending = false;
  _spaced = false;
  ++_builds;
  return true;
}

void fuzzy_manager::build_index(search_index_builder::row_observer observer) {
  const auto start = std::chrono::steady_clock::now();
  settings_store& settings = settings_store::instance();
  const std::string data = settings.get_string(settings_keys::harmovanta_path);
  const std::string index = settings.get_string(settings_keys::fuzzy_search_directory);
  const std::string file = settings.get_string(settings_keys::fuzzy_search_filename);
  const fs::path temp = fs::path(data) / kTempFolder;
  const fs::path backup = fs::path(data) / kBackupFolder;
  bool built = false;
  if (data.empty() || index.empty() || file.empty()) {
    write_error_log("fuzzy_manager::build_index: the data folder or the index is not set");
  } else {
    // The index in use no longer answers for the library until this build
    // (or a later one) is swapped in: a start after a crash rebuilds it.
    boost::system::error_code ec;
    fs::remove(fs::path(index) / kStateFile, ec);
    // Files of an earlier build that failed or was cancelled must not be
    // swapped in with this one.
    fs::remove_all(temp, ec);
    fs::create_directory(temp, ec);
    // An existing folder is no error for create_directory, so only this test shows that old files
    // could not be removed.
    if (ec || !fs::is_empty(temp, ec)) {
      write_error_log("fuzzy_manager::build_index: cannot empty %s", temp.string().c_str());
    } else {
      // Read before the fill: a change made during it makes the index older
      // than the library.
      const std::string state = library_state();
      // The master file already bears its final name, because the folder is moved as a whole.
      search_index_builder builder((temp / file).string(), _cancel, std::move(observer));
      built = builder.fill(dbo_manager::instance().dbo(didDefault));
      if (built) {
        built = builder.close();
        // Only a finished index gets a state file. When the state could not be read, none is
        // written and the next start rebuilds.
        if (built && !state.empty()) {
          std::ofstream stamp((temp / kStateFile).string());
          stamp << state << '\n';
          // Closed by hand so that an error in writing out the buffer shows in the test below.
          stamp.close();
          // Without it the index is only rebuilt once more at the next start.
          if (stamp.fail())
            write_error_log("fuzzy_manager::build_index: the library state was not written");
        }
      } else {
        builder.discard();
      }
      if (builder.left_out() > 0) {
        write_error_log(
            "fuzzy_manager::build_index: %zu rows left out: their ids do not fit a search "
            "result code",
            builder.left_out());
      }
      if (built) {
        write_log("fuzzy_manager::build_index: %zu rows indexed in %.3f s", builder.rows(),
                  seconds_since(start));
      } else if (builder.cancelled()) {
        write_log("fuzzy_manager::build_index: cancelled after %zu rows", builder.rows());
      } else {
        write_error_log("fuzzy_manager::build_index: build failed: %s", builder.error().c_str());
      }
    }
  }

  bool swapped = false;
  {
    // Held over the renames and the reopening, so no search runs while the index folder is moved
    // aside.
    mutex_guard lock(_mutex);
    // A build cancelled after it was written is not swapped in: the build
    // that follows replaces it.
    if (built && !_cancel && swap_folders(temp.string(), index, backup.string())) {
      swapped = true;
      // Only an open index gets a reader on the new files; a closed one stays closed until open().
      if (_index) _index = std::make_unique<search_index>((fs::path(index) / file).string());
    } else if (!data.empty()) {
      // Reached only with a data folder: without one, temp would be a relative path in the working
      // directory.
      boost::system::error_code ignored;
      fs::remove_all(temp, ignored);
    }
  }
  if (swapped) index_swapped()();
}

// Moves the index aside, then the new folder into its place; both must lie on the same file system
// for the renames to work. If the second rename fails, the old index is moved back. Called with
// the mutex held.
bool fuzzy_manager::swap_folders(const std::string& temp, const std::string& index,
                                 const std::string& backup) {
  boost::system::error_code ec;
  // A backup left by a crash would make the first rename fail.
  fs::remove_all(backup, ec);
  const bool had_index = fs::exists(index, ec);
  if (had_index) {
    fs::rename(index, backup, ec);
    if (ec) {
      write_error_log("fuzzy_manager::build_index: cannot move %s aside: %s", index.c_str(),
                      ec.message().c_str());
      return false;
    }
  }
  fs::rename(temp, index, ec);
  if (ec) {
    write_error_log("fuzzy_manager::build_index: cannot move the new index to %s: %s",
                    index.c_str(), ec.message().c_str());
    if (had_index) {
      fs::rename(backup, index, ec);
      if (ec) {
        write_error_log("fuzzy_manager::build_index: cannot move %s back: %s", index.c_str(),
                        ec.message().c_str());
      }
    }
    return false;
  }
  // The new index is already in place, so a failure here is ignored; the next swap removes what is
  // left.
  fs::remove_all(backup, ec);
  return true;
}

// Also replaces an index that is already open. The settings are read before the mutex is taken.
void fuzzy_manager::open() {
  const std::string master = master_path();
  mutex_guard lock(_mutex);
  _index = std::make_unique<search_index>(master);
}

void fuzzy_manager::close() {
  mutex_guard lock(_mutex);
  _index.reset();
}

int fuzzy_manager::search(const std::string& query, search_result_t& codes,
                          search_result_by_type_t& by_kind, std::uint8_t kind_mask,
                          std::size_t limit) {
  // Held for the whole search, so neither close() nor a swap can destroy the reader in use;
  // searches therefore run one after another.
  mutex_guard lock(_mutex);
  if (!_index) return -3;
  bool repairing = false;
  int result;
  bool damaged;
  try {
    result = _index->reader.search(query, codes, by_kind, kind_mask, kThreshold, kMeasure, limit);
    // -1 alone is not enough for a repair: the reader must also report damage. An exception counts
    // as damage too.
    damaged = result == -1 && _index->reader.damaged();
  } catch (const std::exception& e) {
    write_error_log("fuzzy_manager::search: %s: %s", _index->path.c_str(), e.what());
    result = -1;
    damaged = true;
  }
  if (damaged) {
    // The files stay damaged until a build replaces them: one repair, and a
    // running build replaces them anyway.
    _index.reset();
    if (!_repair_started) {
      // Set even when a build is already running, and cleared only by rebuild() or restart(). If
      // the repaired index is damaged again, searches do not start one build after another.
      _repair_started = true;
      if (!_building) {
        write_log("fuzzy_manager::search: the index is damaged; rebuilding it");
        repairing = start_build();
      }
    }
  }
  lock.unlock();
  if (repairing) building_changed()();
  return result;
}

fuzzy_manager::index_swapped_signal& fuzzy_manager::index_swapped() {
  static index_swapped_signal signal;
  return signal;
}

boost::signals2::connection fuzzy_manager::connect_index_swapped(
    const index_swapped_signal::slot_type& slot) {
  // Static, so connecting a slot does not create the manager.
  return index_swapped().connect(slot);
}

fuzzy_manager::building_changed_signal& fuzzy_manager::building_changed() {
  static building_changed_signal signal;
  return signal;
}

boost::signals2::connection fuzzy_manager::connect_building_changed(
    const building_changed_signal::slot_type& slot) {
  return building_changed().connect(slot);
}

bool fuzzy_manager::building() {
  mutex_guard lock(_mutex);
  // Also true while a build waits for its turn during an import.
  return _building;
}

// Unlike stop(), this cancels nothing: it waits for the running build and those that follow it.
// Returns at once when idle, and false when the time runs out first.
bool fuzzy_manager::wait_until_idle(std::chrono::milliseconds timeout) {
  mutex_guard lock(_mutex);
  return _build_ended.wait_for(lock.native(), timeout,
                               [this]() REQUIRES(_mutex) { return !_building; });
}

bool fuzzy_manager::waiting_for_turn() {
  mutex_guard lock(_mutex);
  return _waiting;
}

unsigned fuzzy_manager::builds_started() {
  mutex_guard lock(_mutex);
  return _builds;
}

void fuzzy_manager::set_import_build_gap(std::chrono::milliseconds gap) {
  mutex_guard lock(_mutex);
  _import_build_gap = gap;
  // Wakes a waiting build, which then works out its turn with the new gap: shortened from 60 s to
  // 5 s after 10 s of waiting, it starts at once.
  _turn_changed.notify_all();
}

void fuzzy_manager::set_row_observer(search_index_builder::row_observer observer) {
  mutex_guard lock(_mutex);
  _observer = std::move(observer);
}

}  // namespace core2
