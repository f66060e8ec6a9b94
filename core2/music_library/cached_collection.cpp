/*
 * Keeps a list as the ids of its entries plus a window of fully read rows, so a long list needs
 * only a page of row data. The ids come from an id query or from the caller; load_locked() picks a
 * window of them, reads its rows with one statement and puts them in list order. get() copies rows
 * out of the window and asks collection_refresh to move it. _lock guards this state but is
 * released during window reads and re-queries, so _window_version and _generation decide
 * afterwards whether a result may be installed. The collections lock is taken before _lock.
 */
#include "music_library/cached_collection.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

#include "core/dbo_manager.h"
#include "music_library/collection_queries.h"
#include "music_library/collection_refresh.h"
#include "music_library/collections_manager.h"
#include "music_library/song_data_copy.h"
#include "utils/assertion.h"
#include "utils/log.h"

namespace core2 {
namespace {

// The fill routine of each record type.
inline void fill(const song& r, song_metadata& m) { copy_song_data(r, m); }
inline void fill(const artist_with_artwork& r, artist_metadata& m) { copy_artist_data(r, m); }
inline void fill(const album_with_artwork& r, album_metadata& m) { copy_album_data(r, m); }
inline void fill(const genre_with_artwork& r, genre_metadata& m) { copy_genre_data(r, m); }
inline void fill(const playlist& r, playlist_metadata& m) { copy_playlist_data(r, m); }
inline void fill(const recognized_song& r, recognized_song_metadata& m) {
  copy_recognized_song_data(r, m);
}

// Marks an entry of read_window()'s look-up table as already filled. No window position can equal
// it, since a page has at most 999 rows.
constexpr std::uint32_t kDone = 0xffffffffu;

// Generations are unique over all collections, so that a collection made at
// the address of a destroyed one never matches a generation taken from it.
std::uint64_t next_generation() {
  // Atomic because collections draw from this counter under their own separate locks. The first
  // value handed out is 1.
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

// ---- cached_collection_base

bool cached_collection_base::load(std::uint32_t index) {
  // Makes at most three attempts. A load that is still superseded after the last one counts as
  // success, because the window then belongs to a newer change; only a failed read gives false.
  mutex_guard guard(_lock);
  load_outcome outcome = load_locked(index);
  // Another change came while the rows were read: read the window again,
  // a few times at most (the newer state stays otherwise).
  for (int again = 0; again < 2 && outcome == load_outcome::superseded; ++again)
    outcome = load_locked(index);
  return outcome != load_outcome::failed;
}

void cached_collection_base::clear() {
  mutex_guard guard(_lock);
  clear_locked();
}

bool cached_collection_base::needs_reload(std::uint32_t index) {
  mutex_guard guard(_lock);
  return needs_reload_locked(index);
}

// Counts the rows held in the window, not the entries of the list.
int cached_collection_base::size() {
  mutex_guard guard(_lock);
  return size_locked();
}

std::uint32_t cached_collection_base::id_at(std::uint32_t index) {
  mutex_guard guard(_lock);
  return index < _ids.size() ? _ids[index] : 0;
}

// Reads both values under one lock, so they belong to the same state of the list. Positions are
// requested from the id query only for a kind_playlists filter; without them the second value is
// 0.
std::pair<std::uint32_t, std::uint32_t> cached_collection_base::entry_at(std::uint32_t index) {
  mutex_guard guard(_lock);
  return {index < _ids.size() ? _ids[index] : 0, index < _positions.size() ? _positions[index] : 0};
}

int cached_collection_base::filter_kind() {
  mutex_guard guard(_lock);
  return _filter_kind;
}

std::int64_t cached_collection_base::filter_id() {
  mutex_guard guard(_lock);
  return _filter_id;
}

int cached_collection_base::mode() {
  mutex_guard guard(_lock);
  return _mode;
}

std::uint32_t cached_collection_base::window_start() {
  mutex_guard guard(_lock);
  return _window_start;
}

std::uint32_t cached_collection_base::page_size() {
  mutex_guard guard(_lock);
  return _cache_prefered_size;
}

bool cached_collection_base::set_query(const std::string& row_select, const std::string& suffix,
                                       const std::string& id_column, int filter_kind,
                                       std::int64_t filter_id, std::uint32_t cache_size) {
  mutex_guard guard(_lock);
  return set_query_locked(row_select, suffix, id_column, filter_kind, filter_id, cache_size);
}

// Replaces the parts of the window's SQL and empties the window but leaves _ids alone. A caller
// that changes the list as well has to do both while holding the lock once, or readers could see
// new ids with old rows.
bool cached_collection_base::set_query_locked(const std::string& row_select,
                                              const std::string& suffix,
                                              const std::string& id_column, int filter_kind,
                                              std::int64_t filter_id, std::uint32_t cache_size) {
  // The page size becomes the number of bound parameters in the window statement, which SQLite
  // limits.
  HV_ASSERT(cache_size <= 999);
  _row_select = row_select;
  _suffix = suffix;
  _id_column = id_column;
  _filter_kind = filter_kind;
  _filter_id = filter_id;
  _cache_prefered_size = cache_size;
  clear_locked();
  return true;
}

std::uint32_t cached_collection_base::query(int mode, const std::string& row_select,
                                            const std::string& suffix, const std::string& id_column,
                                            const orm::bound_sql& ids_query, int filter_kind,
                                            std::int64_t filter_id, std::uint32_t cache_size) {
  mutex_guard guard(_lock);
  return query_locked(mode, row_select, suffix, id_column, ids_query, filter_kind, filter_id,
                      cache_size);
}

// Unlike requery_locked(), this holds the lock during the id query, so a concurrent get() waits
// for it. If the query fails, the error is logged and the ids read up to then form the list.
std::uint32_t cached_collection_base::query_locked(int mode, const std::string& row_select,
                                                   const std::string& suffix,
                                                   const std::string& id_column,
                                                   const orm::bound_sql& ids_query, int filter_kind,
                                                   std::int64_t filter_id,
                                                   std::uint32_t cache_size) {
  _mode = mode;
  _id_query = ids_query;
  _ids.clear();
  _positions.clear();
  ids_changed();
  _generation = next_generation();
  const orm::bound_sql q = id_query_text(mode, ids_query);
  const orm::status failure = read_id_list(dbo_manager::instance().dbo(didDefault), q,
                                           filter_kind == kind_playlists, _ids, _positions);
  ids_changed();
  if (!failure.ok()) {
    write_error_log("cached_collection_base::query: the id query failed with %d after %zu ids: %s",
                    failure.code(), _ids.size(), q.text.c_str());
  }
  set_query_locked(row_select, suffix, id_column, filter_kind, filter_id, cache_size);
  // Asking for the middle of the old window keeps its start: with a page of 100 and a start of
  // 200, index 250 gives 200 to 299 again. If the list now has 150 entries, the window slides back
  // to 100 to 149.
  load_locked(_window_start + _cache_prefered_size / 2);
  return static_cast<std::uint32_t>(_ids.size());
}

// Which sync points are visible can change between runs, so the condition is added here for each
// run. _id_query keeps the text without it; storing the result instead would freeze the visible
// set.
orm::bound_sql cached_collection_base::id_query_text(int mode, const orm::bound_sql& ids_query) {
  if (kind() != kind_songs || (mode != mode_local_and_visible && mode != mode_hidden_sync_points))
    return ids_query;
  std::set<std::int64_t> visible;
  collections_manager::instance().visible_sync_points(visible);
  return with_sync_point_condition(ids_query, mode, visible);
}

// First half of a re-query; the caller runs the returned query without the lock and passes the
// generation to finish_requery_locked(). An empty text means the list has given ids and there is
// nothing to run.
orm::bound_sql cached_collection_base::begin_requery_locked(bool* with_positions,
                                                            std::uint64_t* generation) {
  *with_positions = _filter_kind == kind_playlists;
  // A new generation: a re-query begun earlier and finishing later is
  // dropped, so the list installed last is the one read last.
  _generation = next_generation();
  *generation = _generation;
  if (_id_query.text.empty()) {
    clear_locked();
    return orm::bound_sql("");
  }
  return id_query_text(_mode, _id_query);
}

bool cached_collection_base::finish_requery_locked(std::uint64_t generation,
                                                   std::vector<std::uint32_t>&& ids,
                                                   std::vector<std::uint32_t>&& positions) {
  // Suppose re-query A begins with generation 5 and B with 6. A's result is dropped whether it
  // arrives before or after B's, since 5 is no longer current; B's is installed if nothing else
  // has changed the generation.
  if (generation != _generation) return false;
  _ids = std::move(ids);
  ids_changed();
  _positions = std::move(positions);
  _generation = next_generation();
  // The window has to be emptied before the load, which releases the lock during its SQL:
  // otherwise get() would meanwhile return rows of the old list for indexes of the new one.
  clear_locked();
  load_locked(_window_start + _cache_prefered_size / 2);
  return true;
}

std::uint32_t cached_collection_base::set_query_with_ids(const std::string& row_select,
                                                         const std::string& suffix,
                                                         const std::string& id_column,
                                                         const std::vector<std::int64_t>& ids,
                                                         std::uint32_t cache_size) {
  mutex_guard guard(_lock);
  return set_query_with_ids_locked(row_select, suffix, id_column, ids, cache_size);
}

std::uint32_t cached_collection_base::set_query_with_ids_locked(
    const std::string& row_select, const std::string& suffix, const std::string& id_column,
    const std::vector<std::int64_t>& ids, std::uint32_t cache_size) {
  // Reads no rows: the window stays empty until a load is made. The ids are narrowed to 32 bits,
  // so larger values would not survive.
  _mode = 0;
  _generation = next_generation();
  _ids.clear();
  _ids.reserve(ids.size());
  for (std::int64_t id : ids) _ids.push_back(static_cast<std::uint32_t>(id));
  ids_changed();
  set_query_locked(row_select, suffix, id_column, 0, 0, cache_size);
  // The empty text marks a list over given ids. begin_requery_locked(), plan_window_locked() and
  // after_failed_load() test it to choose their behaviour.
  _id_query = orm::bound_sql("");
  _positions.clear();
  return static_cast<std::uint32_t>(_ids.size());
}

// Keeps the SQL parts and the page size but resets mode and filter to 0. A list that came from an
// id query becomes one over given ids, so a later re-query no longer reads its ids from the
// database.
std::uint32_t cached_collection_base::set_ids(const std::vector<std::int64_t>& ids) {
  mutex_guard guard(_lock);
  // Copies: the helper overwrites the members it is given.
  const std::string row_select = _row_select;
  const std::string suffix = _suffix;
  const std::string id_column = _id_column;
  return set_query_with_ids_locked(row_select, suffix, id_column, ids, _cache_prefered_size);
}

void cached_collection_base::requery() {
  mutex_guard guard(_lock);
  requery_locked();
}

// The caller must hold _lock exactly once, so that the unlock below really frees it. Other threads
// may change any member during the gap; after it, only the generation tells whether the result
// still fits.
void cached_collection_base::requery_locked() {
  bool with_positions = false;
  std::uint64_t generation = 0;
  const orm::bound_sql q = begin_requery_locked(&with_positions, &generation);
  // A list over given ids has only had its window emptied.
  if (q.text.empty()) return;
  std::vector<std::uint32_t> ids, positions;
  // No lock across the id query: get() answers from the current list and
  // window meanwhile; a list replaced meanwhile stays (finish_requery).
  _lock.unlock();
  const orm::status failure =
      read_id_list(dbo_manager::instance().dbo(didDefault), q, with_positions, ids, positions);
  _lock.lock();
  if (!failure.ok()) {
    write_error_log(
        "cached_collection_base::requery: the id query failed with %d after %zu ids: %s",
        failure.code(), ids.size(), q.text.c_str());
  }
  finish_requery_locked(generation, std::move(ids), std::move(positions));
}

cached_collection_base::change_effect cached_collection_base::invalidate(
    const std::set<std::int64_t>& ids) {
  if (ids.empty()) return change_effect::none;
  mutex_guard guard(_lock);
  return invalidate_locked(ids);
}

// An id of 0 asks for a complete re-query; it is looked for only at the front of the sorted set.
// Other ids matter only if they are in the window, because rows outside it are not held and will
// be read afresh when the window reaches them.
cached_collection_base::change_effect cached_collection_base::invalidate_locked(
    const std::set<std::int64_t>& ids) {
  if (ids.empty()) return change_effect::none;
  if (*ids.begin() == 0) {
    requery_locked();
    return change_effect::requeried;
  }
  const std::size_t n = _ids.size();
  // Both ends are clamped to the list, so the loop stays within _ids even if the window start lies
  // beyond its end.
  const std::size_t begin = std::min<std::size_t>(_window_start, n);
  const std::size_t end = std::min<std::size_t>(std::size_t{_window_start} + size_locked(), n);
  for (std::size_t i = begin; i < end; ++i) {
    if (ids.count(_ids[i]) != 0) {
      // A load under way may have read the rows before they changed.
      window_changed_locked();
      load_locked(_window_start + _cache_prefered_size / 2);
      return change_effect::reloaded;
    }
  }
  return change_effect::none;
}

// Centres a page on the index and cuts it at the list's ends. With a page of 100 and 1,000
// entries, index 500 gives 450 to 549, index 20 gives 0 to 99 and index 990 gives 940 to 999. The
// end is exclusive.
void cached_collection_base::window_for(std::uint32_t index, std::uint32_t* start,
                                        std::uint32_t* end) {
  const std::uint32_t n = static_cast<std::uint32_t>(_ids.size());
  const std::uint32_t half = _cache_prefered_size / 2;
  const std::uint32_t c = std::min(index, n);
  *start = c >= half ? c - half : 0;
  *end = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{*start} + _cache_prefered_size, n));
  if (*start > *end) *start = *end;
}

// Asks for a new window before the reader runs out of rows. For rows 100 to 199 of 1,000, index
// 110 (0.10) and 176 (0.76) want a reload, while 125 to 175 do not. An edge that is also the
// list's edge wants none. With no rows the second test already returns, so the division never sees
// zero.
bool cached_collection_base::reload_rule(std::uint32_t index, std::uint32_t rows) {
  const std::uint32_t start = _window_start;
  if (index < start) return true;
  if (std::uint64_t{index} >= std::uint64_t{start} + rows) return true;
  const float r = static_cast<float>(index - start) / static_cast<float>(rows);
  if (r < 0.25f && start > 0) return true;
  if (r <= 0.75f) return false;
  return std::uint64_t{start} + rows < _ids.size();
}

// Copies everything the read needs, because read_window() runs without the lock and must not touch
// the members. Returns false when there is nothing to read, as with an empty list.
bool cached_collection_base::plan_window_locked(std::uint32_t index, window_plan* plan) {
  std::uint32_t start, end;
  window_for(index, &start, &end);
  if (start == end) return false;
  HV_ASSERT(_cache_prefered_size != 0 && "_cache_prefered_size");
  plan->start = start;
  plan->ids.assign(_ids.begin() + start, _ids.begin() + end);
  // The text has one placeholder per row of a full page, even for a shorter window, so its length
  // does not vary with the window and the prepared statement can be reused.
  plan->text = _row_select + " WHERE " + _id_column + " IN (?";
  for (std::uint32_t i = 1; i < _cache_prefered_size; ++i) plan->text += ",?";
  plan->text += ") ";
  plan->text += _suffix;
  plan->id_column = _id_column;
  plan->page = _cache_prefered_size;
  plan->given_ids = _id_query.text.empty();
  plan->version = _window_version;
  return true;
}

orm::sqlite3stmt* cached_collection_base::window_statement(const std::string& text) {
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  // After the connection: thread-local objects end in reverse order, so
  // these statements are finalised before the thread's connection closes.
  thread_local std::map<std::string, std::unique_ptr<orm::sqlite3stmt>> statements;
  // The map belongs to the calling thread and needs no lock, and the returned pointer stays valid
  // while the map holds the statement. A failed prepare is not stored, so the next load tries
  // again.
  auto it = statements.find(text);
  if (it != statements.end()) return it->second.get();
  auto stmt = std::make_unique<orm::sqlite3stmt>(db.db(), text);
  if (!stmt->is_prepared()) {
    write_error_log("cached_collection_base::window_statement: cannot prepare %s", text.c_str());
    return nullptr;
  }
  return statements.emplace(text, std::move(stmt)).first->second.get();
}

void cached_collection_base::after_failed_load(std::uint32_t start,
                                               const std::vector<bool>& filled) {
  if (_id_query.text.empty()) {
    // Runs from the back so that erasing does not shift the entries still to be checked. With a
    // start of 200 and gaps at 3 and 7, entry 207 goes first and 203 is still in its place; the
    // other way round, 207 would have become 206.
    for (std::size_t k = filled.size(); k-- > 0;) {
      if (filled[k] || start + k >= _ids.size()) continue;
      _ids.erase(_ids.begin() + static_cast<std::ptrdiff_t>(start + k));
      if (start + k < _positions.size())
        _positions.erase(_positions.begin() + static_cast<std::ptrdiff_t>(start + k));
    }
    ids_changed();
  }
  if (_recovering) {
    // The load inside the re-query failed too: leave the window empty for
    // the caller to decide.
    clear_locked();
    return;
  }
  // The re-query loads a window itself and can end up here again. The flag limits that to one
  // level: the inner failure empties the window instead of starting another re-query.
  _recovering = true;
  requery_locked();
  _recovering = false;
}

void cached_collection_base::request_refresh(std::uint32_t index, bool not_cached) {
  collection_refresh::instance().request(this, index, not_cached);
}

// ---- cached_collection

template <typename R, typename T, int N>
cached_collection<R, T, N>::cached_collection(int mode, const std::string& row_select,
                                              const std::string& suffix,
                                              const std::string& id_column,
                                              const orm::bound_sql& ids_query, int filter_kind,
                                              std::int64_t filter_id, std::uint32_t cache_size) {
  // The own lock is needed although no other thread knows the object yet, because load_locked()
  // unlocks and relocks it. Registering comes last, so the refresh machinery first meets the
  // collection with its list and window set up.
  collection_refresh& refresh = collection_refresh::instance();
  mutex_guard all(refresh.lock());
  mutex_guard own(_lock);
  query_locked(mode, row_select, suffix, id_column, ids_query, filter_kind, filter_id, cache_size);
  refresh.add_locked(this);
}

template <typename R, typename T, int N>
cached_collection<R, T, N>::cached_collection(const std::string& row_select,
                                              const std::string& suffix,
                                              const std::string& id_column,
                                              const std::vector<std::int64_t>& ids,
                                              std::uint32_t cache_size) {
  collection_refresh& refresh = collection_refresh::instance();
  mutex_guard all(refresh.lock());
  mutex_guard own(_lock);
  set_query_with_ids_locked(row_select, suffix, id_column, ids, cache_size);
  refresh.add_locked(this);
}

// Has to happen in this destructor and not in the base's: by then _rows would be destroyed and
// virtual calls would no longer reach this class.
template <typename R, typename T, int N>
cached_collection<R, T, N>::~cached_collection() {
  // Waits for a window load of the refresh machinery under way.
  collection_refresh::instance().remove(this);
}

// Leaves _ids and _window_start as they are, so that a following load can return to the same place
// in the list.
template <typename R, typename T, int N>
void cached_collection<R, T, N>::clear_locked() {
  _rows.clear();
  window_changed_locked();
}

template <typename R, typename T, int N>
int cached_collection<R, T, N>::size_locked() {
  return static_cast<int>(_rows.size());
}

template <typename R, typename T, int N>
bool cached_collection<R, T, N>::needs_reload_locked(std::uint32_t index) {
  return reload_rule(index, static_cast<std::uint32_t>(_rows.size()));
}

// Never reads the database itself: a row outside the window gives false and leaves `out`
// untouched. With `request` set, even a row that was found can ask for a move when it lies near an
// edge, so that scrolling stays ahead of the window.
template <typename R, typename T, int N>
bool cached_collection<R, T, N>::get(std::uint32_t index, R& out, bool request) {
  bool found = false;
  bool wanted = false;
  {
    mutex_guard guard(_lock);
    if (index >= _window_start && index - _window_start < _rows.size()) {
      out = _rows[index - _window_start];
      found = true;
    }
    wanted = request && index <= _ids.size() && needs_reload_locked(index);
  }
  // The request takes the collections lock, which comes before this one.
  if (wanted) request_refresh(index, !found);
  return found;
}

// Call with _lock held exactly once; it is released during the SQL, so callers must not rely on
// members they read before. A superseded load leaves the window as the other change made it.
template <typename R, typename T, int N>
cached_collection_base::load_outcome cached_collection<R, T, N>::load_locked(std::uint32_t index) {
  window_plan plan;
  if (!plan_window_locked(index, &plan)) {
    clear_locked();
    return load_outcome::loaded;
  }
  std::vector<R> rows;
  std::vector<bool> filled;
  // No lock across the SQL: get() answers from the current window meanwhile.
  _lock.unlock();
  const bool complete = read_window(plan, rows, filled);
  _lock.lock();
  // Must come before the failure branch too: after_failed_load() uses plan.start and `filled` as
  // places in _ids, which fit only while the list the plan was made from is still in use.
  if (plan.version != _window_version) return load_outcome::superseded;
  if (!complete) {
    after_failed_load(plan.start, filled);
    return load_outcome::failed;
  }
  _rows = std::move(rows);
  _window_start = plan.start;
  window_changed_locked();
  return load_outcome::loaded;
}

template <typename R, typename T, int N>
bool cached_collection<R, T, N>::read_window(const window_plan& plan, std::vector<R>& rows,
                                             std::vector<bool>& filled) {
  const auto m = static_cast<std::uint32_t>(plan.ids.size());
  filled.assign(m, false);
  orm::sqlite3stmt* stmt = window_statement(plan.text);
  if (stmt == nullptr) return false;
  // The statement is kept for the thread's next load. Left unreset it would refuse new bindings
  // and could hold a read transaction open.
  orm::statement_reset after_use(*stmt);
  // (id, position in the window), sorted by id for the look-up of each
  // result row.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs(m);
  // An id may occur several times in the list, but IN returns its row only once. Ids 7, 3, 7 give
  // the pairs (3,1), (7,0), (7,2), and the one row for 7 then fills positions 0 and 2.
  for (std::uint32_t k = 0; k < m; ++k) {
    pairs[k] = {plan.ids[k], k};
    stmt->bind_int64(static_cast<int>(k) + 1, plan.ids[k]);
  }
  // Fills the unused placeholders of a short window. The list's ids are unsigned, so none of them
  // is bound as -1.
  for (std::uint32_t k = m; k < plan.page; ++k) stmt->bind_int64(static_cast<int>(k) + 1, -1);
  std::sort(pairs.begin(), pairs.end());
  rows.assign(m, R());
  // The id column is used in the WHERE clause and looked up here by name, so the row select must
  // also return a column of that name.
  const int id_idx = stmt->column_index(plan.id_column.c_str());
  HV_ASSERT(id_idx != -1);
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  orm::column_cache columns;
  orm::row_reader<T> reader(*stmt, db.proxy(), &columns);
  bool failed = false;
  std::uint32_t done = 0;
  while (stmt->step() == SQLITE_ROW) {
    const auto id = static_cast<std::uint32_t>(stmt->column_int64(id_idx));
    auto it = std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(id, std::uint32_t{0}));
    if (it == pairs.end() || it->first != id) {
      // With given ids the reading goes on, because after_failed_load() needs to know which
      // entries were filled. For a queried list the whole list is read again anyway, so it can
      // stop.
      failed = true;
      if (!plan.given_ids) break;
      continue;
    }
    T row;
    reader.read(row);
    for (; it != pairs.end() && it->first == id; ++it) {
      // Skips positions filled by an earlier result row with the same id, so the first one wins
      // and `done` counts each position once.
      if (it->second == kDone) continue;
      HV_ASSERT(it->second < m && "m->second < req_cnt");
      fill(row, rows[it->second]);
      filled[it->second] = true;
      it->second = kDone;
      ++done;
    }
  }
  // The loop also ends when a step fails; the count catches that as well as ids whose rows are
  // gone.
  return !failed && done == m;
}

// Copies the SQL parts, the filter and the page size, but not the ids, the mode or the id query,
// so the caller has to give the copy its list.
template <typename R, typename T, int N>
cached_collection_base* cached_collection<R, T, N>::clone() {
  auto* copy = new cached_collection(empty_tag{});
  {
    mutex_guard guard(_lock);
    copy->set_query(_row_select, _suffix, _id_column, _filter_kind, _filter_id,
                    _cache_prefered_size);
  }
  // Taken only after this collection's own lock has been released, since the collections lock
  // comes first in the order.
  collection_refresh& refresh = collection_refresh::instance();
  mutex_guard all(refresh.lock());
  refresh.add_locked(copy);
  return copy;
}

// The member templates are defined in this .cpp, so other sources can link only against the
// combinations instantiated here. A new record type needs a line here and a fill() overload.
template class cached_collection<song_metadata, song, 0>;
template class cached_collection<artist_metadata, artist_with_artwork, 1>;
template class cached_collection<album_metadata, album_with_artwork, 2>;
template class cached_collection<genre_metadata, genre_with_artwork, 3>;
template class cached_collection<playlist_metadata, playlist, 4>;
template class cached_collection<recognized_song_metadata, recognized_song, 5>;

}  // namespace core2
