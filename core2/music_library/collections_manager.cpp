/*
 * Turns library requests into SQL: it builds cached collections of songs, artists, albums, genres,
 * playlists and recognized songs, reads single records and lists, and edits songs and playlists.
 * An edit writes inside one transaction and reports the changed ids to collection_refresh only
 * after the commit; edits that matter to sync also arm its timer through the sync listener. Events
 * from library_events reach collection_refresh through handlers that init() connects and
 * stop_refresh() cuts. Both listeners are borrowed and may be absent, in which case work meant for
 * them is skipped. The visible sync points and the hidden songs share one lock.
 */
#include "music_library/collections_manager.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/dbo_manager.h"
#include "dbschema/object_flag_bits.h"
#include "dbschema/playlist.h"
#include "dbschema/playlist_flags.h"
#include "music_library/collection_queries.h"
#include "music_library/collection_refresh.h"
#include "music_library/library_events.h"
#include "music_library/playlists.h"
#include "music_library/song_data_copy.h"
#include "music_library/song_edits.h"
#include "music_library/song_tag_operations.h"
#include "orm/result.h"
#include "orm/transaction.h"
#include "utils/case_mapping.h"
#include "utils/log.h"
#include "utils/utf8.h"

namespace core2 {
namespace {

// Runs `write` in a write transaction of its own: rolled back when the
// transaction cannot begin or `write` fails, committed otherwise. True when
// the commit succeeded.
template <typename Write>
bool write_in_transaction(orm::dbo& db, Write write) {
  orm::transaction t(db);
  if (!t.began()) {
    t.rollback(t.begin_status());
    return false;
  }
  if (!write()) {
    t.rollback(orm::status::aborted("a write failed"));
    return false;
  }
  return t.commit().ok();
}

// Passed as the last constructor argument to each collection made here, both through build() and
// in songs_with_ids().
constexpr std::uint32_t kPage = 100;

// Appends "<column> = ? " to `q`, bound to `id`.
orm::bound_sql& append_equals(orm::bound_sql& q, const char* column, std::int64_t id) {
  // Only the id is bound. The column is pasted into the SQL as it stands, so callers must pass a
  // fixed name from the code, not input.
  q.text += column;
  // The trailing space matters: callers glue "AND", "ORDER BY" or a suffix straight on, and some
  // of those pieces have no leading space of their own.
  q.text += " = ? ";
  q.values.emplace_back(id);
  return q;
}

// The playlist's row; false when there is none.
bool fetch_playlist(orm::dbo& db, std::int64_t playlist_id, playlist& row) {
  return db.select({"SELECT * FROM playlists WHERE playlist_id = ?", {playlist_id}}, row);
}

// One row of `select` WHERE `id_column` = id `suffix`, copied into `out`.
template <typename Row, typename Record, typename Copy>
bool fetch_one(int db_id, const char* select, const char* id_column, const char* suffix,
               std::int64_t id, Record& out, Copy copy) {
  // `select` must not contain a WHERE of its own, since one is added here. The suffix goes behind
  // the condition, which is the place for clauses such as GROUP BY. `out` is written only when a
  // row was found, so a false result leaves the caller's record as it was.
  orm::bound_sql sql(std::string(select) + " WHERE ");
  append_equals(sql, id_column, id).text += suffix;
  Row row;
  if (!dbo_manager::instance().dbo(db_id).select(sql, row)) return false;
  copy(row, out);
  return true;
}

// Every row of `sql` copied into records appended to `out`.
template <typename Row, typename Record, typename Copy>
bool read_all(int db_id, const orm::bound_sql& sql, std::vector<Record>& out, Copy copy) {
  std::vector<Row> rows;
  // The result is kept until the end: rows that were delivered before a failure are still copied,
  // so on false `out` may hold a partial list. Records already in `out` stay in front, because
  // nothing here clears it.
  const bool ok = dbo_manager::instance().dbo(db_id).select_list(sql, rows);
  out.reserve(out.size() + rows.size());
  for (const Row& row : rows) {
    out.emplace_back();
    copy(row, out.back());
  }
  return ok;
}

// A query: `head` followed by "<column> = ? ", bound to `id`.
orm::bound_sql bound_equals(std::string head, const char* column, std::int64_t id) {
  orm::bound_sql q(std::move(head));
  return append_equals(q, column, id);
}

// Fixes the argument order shared by the collection types: the id query decides which rows belong
// and in what order, while the row select, its suffix and the id column are handed over
// separately. Lists that cover a whole table pass 0 for both filter kind and filter id.
template <typename C>
std::unique_ptr<C> build(int mode, const char* row_select, const char* suffix,
                         const char* id_column, const orm::bound_sql& ids_query, int filter_kind,
                         std::int64_t filter_id) {
  return std::make_unique<C>(mode, row_select, suffix, id_column, ids_query, filter_kind, filter_id,
                             kPage);
}

std::unique_ptr<song_collection> build_songs(int mode, const orm::bound_sql& ids_query,
                                             int filter_kind, std::int64_t filter_id) {
  return build<song_collection>(mode, collection_sql::song_select, "", "song_id", ids_query,
                                filter_kind, filter_id);
}

// NOCASE folds ASCII letters only, so "abba" and "ABBA" sort together while "É" and "é" stay
// distinct. There is no leading space here; the text in front must end with one.
const char* const kByTitle = "ORDER BY songs.song_title COLLATE NOCASE";
// COALESCE makes a missing disc number equal to disc 0, so those songs form one group ordered by
// track. With (NULL, track 2) and (0, track 1) the result is track 1, then track 2; without it the
// NULL row would come first.
const char* const kByDiscAndTrack =
    "ORDER BY COALESCE(songs.song_disc_number, 0), songs.song_track";

}  // namespace

// init() runs after the constructor has returned, so the handlers it connects, which capture the
// manager, cannot meet a half-built object. The once_flag makes threads arriving together wait
// until init() has finished.
collections_manager& collections_manager::instance() {
  static collections_manager manager;
  static std::once_flag started;
  std::call_once(started, [] { manager.init(); });
  return manager;
}

collections_manager::collections_manager() {
  // Built before this object is complete, so destroyed after it: the
  // handlers' connections are cut while their signals still exist.
  library_events::instance();
  reload_hidden_songs();
}

collections_manager::~collections_manager() { stop(); }

void collections_manager::init() {
  // Started before the handlers are connected, so the first event already finds the refresh
  // running.
  collection_refresh::instance().start();
  library_events& events = library_events::instance();
  _library_changed = events.connect_library_changed([this] { requery_collections(false); });
  _song_changed =
      events.connect_get_song_result([this](int result, std::int64_t id, bool streamed) {
        on_song_changed(result, id, streamed);
      });
  _songs_changed = events.connect_songs_changed(
      [this](const std::set<std::int64_t>& ids) { on_songs_changed(ids); });
}

// Only the addresses are stored and the manager does not own the listeners. Both objects must
// outlive their registration: call clear_listeners() before either is destroyed.
void collections_manager::set_listeners(library_sync_listener& sync,
                                        library_artwork_listener& artworks) {
  _sync.set(&sync);
  _artworks.set(&artworks);
}

void collections_manager::clear_listeners() {
  _sync.set(nullptr);
  _artworks.set(nullptr);
}

void collections_manager::start_sync_timer() {
  if (library_sync_listener* l = _sync.get("start_sync_timer")) l->start_sync_timer(2, 0);
}

// Without a sync listener no playlist counts as selected, so after_edit() then skips the download
// list.
bool collections_manager::is_selected_for_sync(std::int64_t playlist_id) {
  library_sync_listener* l = _sync.get("is_selected_for_sync");
  return l != nullptr && l->is_selected_for_sync(playlist_id, object_playlist);
}

// The artwork part goes through the listener, so after clear_listeners() it does nothing. To have
// artwork work stopped, call this while the listener is still set. The destructor calls it again
// as a last resort.
void collections_manager::stop() {
  stop_refresh();
  if (library_artwork_listener* l = _artworks.get("stop_artworks")) l->stop_artworks();
}

// Without an artwork listener the request is dropped and `done` is not called, so a caller must
// not wait for it.
void collections_manager::request_now_playing_artwork(
    std::int64_t song_id, const std::function<void(int, std::int64_t, const std::string&)>& done) {
  if (library_artwork_listener* l = _artworks.get("request_now_playing_artwork"))
    l->request_now_playing_artwork(song_id, done);
}

void collections_manager::stop_refresh() {
  collection_refresh::instance().stop();
  // Disconnecting a connection that is already cut has no effect, so these three lines may run
  // again from the destructor after an explicit stop().
  _library_changed.disconnect();
  _song_changed.disconnect();
  _songs_changed.disconnect();
}

// ---- change notification

boost::signals2::connection collections_manager::connect_collection_updated(
    const std::function<void(cached_collection_base*, bool)>& slot) {
  // A plain boost connection does not cut itself when it is destroyed. The caller has to
  // disconnect it before anything the slot captures goes away.
  return collection_refresh::instance().connect(slot);
}

void collections_manager::on_objects_changed(const collection_changes& changes) {
  collection_refresh::instance().apply(changes);
}

void collections_manager::requery_collections(bool only_sync_filtered) {
  collection_refresh::instance().requery_all(only_sync_filtered);
}

void collections_manager::on_song_changed(int result, std::int64_t song_id, bool) {
  // A nonzero result means the song was not obtained, so nothing shown for it has changed and the
  // collections are left alone.
  if (result != 0) return;
  collection_refresh::instance().invalidate_songs({song_id});
}

void collections_manager::on_songs_changed(const std::set<std::int64_t>& song_ids) {
  collection_refresh::instance().invalidate_songs(song_ids);
}

bool collections_manager::notify_playlist_changed(std::int64_t playlist_id) {
  collection_changes changes;
  changes.playlists().insert(playlist_id);
  on_objects_changed(changes);
  return true;
}

// ---- builders

std::unique_ptr<song_collection> collections_manager::all_songs(int mode) {
  std::string q = "SELECT song_id, song_title FROM songs ";
  if (mode == mode_local_only) q += "WHERE song_sp_id is NULL ";
  return build_songs(mode, q + kByTitle, 0, 0);
}

// In local-only mode a second condition keeps just the rows whose song_sp_id is NULL. The kind and
// id passed to build_songs() repeat the filter that the query text already applies.
std::unique_ptr<song_collection> collections_manager::songs_by_artist(std::int64_t artist_id,
                                                                      int mode) {
  orm::bound_sql q =
      bound_equals("SELECT song_id, song_title FROM songs WHERE ", "song_artist_id", artist_id);
  if (mode == mode_local_only) q.text += " AND song_sp_id is NULL ";
  q.text += kByTitle;
  return build_songs(mode, q, kind_artists, artist_id);
}

std::unique_ptr<song_collection> collections_manager::songs_by_album(std::int64_t album_id,
                                                                     int mode) {
  orm::bound_sql q = bound_equals("SELECT song_id FROM songs WHERE ", "song_album_id", album_id);
  if (mode == mode_local_only) q.text += " AND song_sp_id is NULL ";
  q.text += kByDiscAndTrack;
  return build_songs(mode, q, kind_albums, album_id);
}

// The artist narrows the id query only. The filter handed to the collection names the album, the
// same as for songs_by_album().
std::unique_ptr<song_collection> collections_manager::songs_by_album_and_artist(
    std::int64_t album_id, std::int64_t artist_id, int mode) {
  orm::bound_sql q = bound_equals("SELECT song_id FROM songs WHERE ", "song_album_id", album_id);
  q.text += " AND ";
  append_equals(q, "song_artist_id", artist_id);
  if (mode == mode_local_only) q.text += " AND song_sp_id is NULL ";
  q.text += kByDiscAndTrack;
  return build_songs(mode, q, kind_albums, album_id);
}

std::unique_ptr<song_collection> collections_manager::playlist_songs(std::int64_t playlist_id,
                                                                     int mode) {
  orm::bound_sql q = bound_equals(
      "SELECT songs.song_id, playlist_songs.pls_song_order FROM songs INNER JOIN playlist_songs "
      "ON songs.song_id = playlist_songs.pls_song_id WHERE ",
      "playlist_songs.pls_playlist_id", playlist_id);
  // This piece ends in a space and so does the bound condition, so ORDER BY can follow directly in
  // both modes.
  if (mode == mode_local_only) q.text += " AND song_sp_id is NULL ";
  q.text += "ORDER BY playlist_songs.pls_song_order";
  return build_songs(mode, q, kind_playlists, playlist_id);
}

// Songs point at a genre set, and gss lists the genres of each set. Testing the set with IN
// instead of joining gss gives one row per song, however many genres its set holds.
std::unique_ptr<song_collection> collections_manager::songs_by_genre(std::int64_t genre_id,
                                                                     int mode) {
  orm::bound_sql q = bound_equals(
      "SELECT songs.song_id, songs.song_title FROM songs WHERE songs.song_genset_id IN (SELECT "
      "gss_genset_id FROM gss WHERE ",
      "gss_genre_id", genre_id);
  // Closes the subquery that the bound text above leaves open after "gss_genre_id = ? ", so both
  // branches must begin with the parenthesis.
  q.text += mode == mode_local_only ? ") AND song_sp_id is NULL " : ") ";
  q.text += kByTitle;
  return build_songs(mode, q, kind_genres, genre_id);
}

std::unique_ptr<artist_collection> collections_manager::artists(int mode) {
  std::string q = "SELECT artist_id, artist_name FROM artists ";
  // An artist stays in local-only mode when at least one song is not remote: 10 songs with 4
  // remote pass, 10 with 10 remote do not, and neither does an artist with no songs. Albums,
  // genres and playlists use the same comparison.
  if (mode == mode_local_only) q += "WHERE artist_song_count > artist_remote_song_count ";
  q += "ORDER BY artists.artist_name COLLATE NOCASE";
  return build<artist_collection>(mode, collection_sql::artist_select,
                                  collection_sql::artist_suffix, "artist_id", q, 0, 0);
}

std::unique_ptr<album_collection> collections_manager::albums(int mode) {
  std::string q = "SELECT album_id, album_name FROM albums ";
  if (mode == mode_local_only) q += "WHERE album_song_count > album_remote_song_count ";
  q += "ORDER BY albums.album_name COLLATE NOCASE";
  return build<album_collection>(mode, collection_sql::album_select, collection_sql::album_suffix,
                                 "album_id", q, 0, 0);
}

std::unique_ptr<album_collection> collections_manager::albums_by_artist(std::int64_t artist_id,
                                                                        int mode) {
  orm::bound_sql q = bound_equals(
      "SELECT album_id, album_name FROM albums INNER JOIN songs ON albums.album_id = "
      "songs.song_album_id WHERE ",
      "songs.song_artist_id", artist_id);
  // The counts belong to the whole album, not to this artist's share. An album stays when some
  // song on it is local, even if this artist's songs on it are all remote.
  if (mode == mode_local_only) q.text += "AND album_song_count > album_remote_song_count ";
  // The join yields one row per matching song, so an album with eight songs by the artist would
  // appear eight times without the GROUP BY.
  q.text += "GROUP BY albums.album_id ORDER BY albums.album_name COLLATE NOCASE";
  return build<album_collection>(mode, collection_sql::album_select, collection_sql::album_suffix,
                                 "album_id", q, kind_artists, artist_id);
}

std::unique_ptr<genre_collection> collections_manager::genres(int mode) {
  std::string q = "SELECT genre_id, genre_name FROM genres ";
  if (mode == mode_local_only) q += "WHERE genre_song_count > genre_remote_song_count ";
  q += "ORDER BY genres.genre_name COLLATE NOCASE";
  return build<genre_collection>(mode, collection_sql::genre_select, collection_sql::genre_suffix,
                                 "genre_id", q, 0, 0);
}

std::unique_ptr<playlist_collection> collections_manager::playlists(int mode, bool show_hidden) {
  std::string q = "SELECT playlist_id, playlist_name FROM playlists ";
  if (mode == mode_local_only) q += "WHERE playlist_song_count > playlist_remote_song_count ";
  if (!show_hidden) {
    // The hidden test joins an existing WHERE only in local-only mode; in other modes it has to
    // open the clause itself. Another optional condition would need the same care.
    q += mode == mode_local_only ? "AND " : "WHERE ";
    q += "(playlist_flags & " HV_SQL_PLAYLIST_HIDDEN ") = 0 ";
  }
  // The mark of playlists made from another device's (16) does not order.
  q += "ORDER BY playlist_flags & " HV_SQL_PLAYLIST_KIND_BITS ", playlist_name COLLATE NOCASE";
  return build<playlist_collection>(mode, collection_sql::playlist_select, "", "playlist_id", q, 0,
                                    0);
}

std::unique_ptr<recognized_song_collection> collections_manager::recognized_songs(bool by_date) {
  std::string q = "SELECT rs_id FROM recognized_songs ORDER BY ";
  q += by_date ? "rs_date DESC" : "rs_title";
  return build<recognized_song_collection>(1, collection_sql::recognized_song_select, "", "rs_id",
                                           q, 0, 0);
}

// The ids are given, so this uses the constructor that takes a fixed list: there is no id query,
// no mode and no filter.
std::unique_ptr<song_collection> collections_manager::songs_with_ids(
    const std::vector<std::int64_t>& song_ids) {
  return std::make_unique<song_collection>(collection_sql::song_select, "", "song_id", song_ids,
                                           kPage);
}

// ---- single records

bool collections_manager::get_song(std::int64_t id, song_metadata& out, int db_id) {
  return fetch_one<song>(db_id, collection_sql::song_select, "songs.song_id", "", id, out,
                         [](const song& r, song_metadata& m) { copy_song_data(r, m); });
}

bool collections_manager::get_album(std::int64_t id, album_metadata& out, int db_id) {
  return fetch_one<album_with_artwork>(
      db_id, collection_sql::album_select, "albums.album_id", collection_sql::album_suffix, id, out,
      [](const album_with_artwork& r, album_metadata& m) { copy_album_data(r, m); });
}

bool collections_manager::get_artist(std::int64_t id, artist_metadata& out, int db_id) {
  return fetch_one<artist_with_artwork>(
      db_id, collection_sql::artist_select, "artists.artist_id", collection_sql::artist_suffix, id,
      out, [](const artist_with_artwork& r, artist_metadata& m) { copy_artist_data(r, m); });
}

bool collections_manager::get_playlist(std::int64_t id, playlist_metadata& out, int db_id) {
  return fetch_one<playlist>(db_id, collection_sql::playlist_select, "playlist_id", "", id, out,
                             copy_playlist_data);
}

bool collections_manager::get_genre(std::int64_t id, genre_metadata& out, int db_id) {
  return fetch_one<genre_with_artwork>(db_id, collection_sql::genre_select, "genres.genre_id",
                                       collection_sql::genre_suffix, id, out, copy_genre_data);
}

bool collections_manager::get_recognized_song(std::int64_t id, recognized_song_metadata& out,
                                              int db_id) {
  return fetch_one<recognized_song>(db_id, collection_sql::recognized_song_select, "rs_id", "", id,
                                    out, copy_recognized_song_data);
}

// ---- song lists

bool collections_manager::query_songs(const std::string& row_select, const std::string& order,
                                      const orm::bound_sql& condition,
                                      std::vector<song_metadata>& out, int db_id) {
  // `row_select` may carry a JOIN, and `condition` must bring its own WHERE. For a playlist the
  // text becomes the song select, the join, "WHERE playlist_songs.pls_playlist_id = ?" and then
  // the order. The values come from the condition alone, so neither the select nor the order may
  // contain a placeholder.
  const orm::bound_sql sql(row_select + " " + condition.text + " " + order, condition.values);
  return read_all<song>(db_id, sql, out,
                        [](const song& r, song_metadata& m) { copy_song_data(r, m); });
}

bool collections_manager::playlist_song_list(std::int64_t playlist_id,
                                             std::vector<song_metadata>& out, int db_id) {
  const std::string select = std::string(collection_sql::song_select) +
                             " INNER JOIN playlist_songs ON songs.song_id = "
                             "playlist_songs.pls_song_id";
  return query_songs(select, "ORDER BY playlist_songs.pls_song_order",
                     bound_equals("WHERE ", "playlist_songs.pls_playlist_id", playlist_id), out,
                     db_id);
}

bool collections_manager::album_song_list(std::int64_t album_id, std::vector<song_metadata>& out,
                                          int db_id) {
  return query_songs(collection_sql::song_select, kByTitle,
                     bound_equals(" WHERE ", "songs.song_album_id", album_id), out, db_id);
}

// ---- other reads

int collections_manager::count_album_artist_songs(std::int64_t artist_id, std::int64_t album_id,
                                                  int db_id) {
  const orm::bound_sql sql(
      "SELECT COUNT(1) FROM songs WHERE song_artist_id = ? AND song_album_id = ?",
      {artist_id, album_id});
  std::int64_t n = 0;
  // A failed read and a pair without songs both give 0; callers cannot tell them apart.
  if (!dbo_manager::instance().dbo(db_id).select_first_int64(sql, n)) return 0;
  return static_cast<int>(n);
}

bool collections_manager::sync_selected_ids(int object_type, std::set<std::int64_t>& out,
                                            int db_id) {
  std::vector<std::int64_t> ids;
  const bool ok = dbo_manager::instance().dbo(db_id).select_int64s(
      bound_equals("SELECT objflags_rowid FROM object_flags WHERE " HV_SQL_OBJECT_FLAGS_HAVE(
                       HV_SQL_OBJECT_FLAG_SELECTED) " AND ",
                   "objflags_object_type", object_type),
      ids);
  // Adds to what the caller already collected, so ids of several object types can be gathered into
  // one set. Ids that were read before a failure are added too.
  out.insert(ids.begin(), ids.end());
  return ok;
}

bool collections_manager::all_albums(std::vector<album_metadata>& out, int db_id) {
  return read_all<album>(db_id, "SELECT * FROM albums", out,
                         [](const album& r, album_metadata& m) { copy_album_data(r, m); });
}

bool collections_manager::all_artists(std::vector<artist_metadata>& out, int db_id) {
  return read_all<artist>(db_id, "SELECT * FROM artists", out,
                          [](const artist& r, artist_metadata& m) { copy_artist_data(r, m); });
}

// ---- visible sync points and hidden songs

std::size_t collections_manager::visible_sync_points(std::set<std::int64_t>& out) {
  // The set is copied while the lock is held, so the caller gets a consistent snapshot that later
  // changes do not touch.
  mutex_guard guard(_hidden_lock);
  out = _visible_sync_points;
  return out.size();
}

void collections_manager::set_visible_sync_points(const std::set<std::int64_t>& sync_points) {
  {
    // The lock covers only the compare and the assignment, and is released before the reload and
    // the requery. Setting an equal set returns early and so costs neither.
    mutex_guard guard(_hidden_lock);
    if (sync_points == _visible_sync_points) return;
    _visible_sync_points = sync_points;
  }
  reload_hidden_songs();
  requery_collections(true);
}

bool collections_manager::is_hidden_song(std::uint32_t song_id) {
  mutex_guard guard(_hidden_lock);
  return _hidden_songs.count(song_id) != 0;
}

// ---- song edits

namespace {

std::string lower_case(const std::string& text) {
  std::string out = text;
  utf8_to_lower(text.data(), text.data() + text.size(), &out[0]);
  return out;
}

}  // namespace

// Saves an edited record to the library and returns 1 when the title or artist changed, 0 for any
// other saved edit, including one of the album only. Negative codes mean nothing was saved: -1 the
// song could not be read, -2 the artist could neither be inserted nor found, -3 the album could
// not be inserted, -4 the transaction, genre, row or edit record failed.
int collections_manager::apply_song_edit(const song_metadata& edited, int db_id) {
  orm::dbo& db = dbo_manager::instance().dbo(db_id);
  song row;
  if (!db.select(bound_equals(std::string(collection_sql::song_select) + " WHERE ", "songs.song_id",
                              edited.id),
                 row))
    return -1;
  // Case is ignored here: "hello" to "Hello" is stored, but does not count as a new title and so
  // keeps the server and upload ids.
  bool title_changed = lower_case(row.song_title) != lower_case(edited.title);
  bool artist_or_album_changed = false;
  row.song_title = edited.title;
  row.song_duration = edited.duration;
  row.composer = edited.composer;
  row.song_copyright = edited.copyright;
  row.song_track = edited.track;
  row.song_disc_number = edited.disc_number;
  row.song_year = edited.year;
  // The row keeps the file's own modification time: the edit lives in the
  // library only, and a walk that meets another time reads the file's tags
  // again, keeping the edited fields whose file values did not change. The
  // file itself is never written.

  orm::transaction t(db);
  // Every failure below leaves the library as it was.
  auto fail = [&](int code) {
    t.rollback(code == -4
                   ? t.begin_status()
                   : orm::status::aborted("the song edit failed (" + std::to_string(code) + ")"));
    return code;
  };
  if (!t.began()) return fail(-4);

  // A record without id and name names "no artist", as the row may have.
  const artist* current_artist = row.get_artist();
  const std::int64_t current_artist_id = current_artist ? current_artist->artist_id : 0;
  // An id decides when there is one. Suppose the row has artist 12: id 12 is no change, id 15 is.
  // Id 0 with a name always counts as a change, even if the name is that of artist 12, and id 0
  // without a name takes the artist off the song.
  const bool same_artist = edited.artist_id > 0
                               ? edited.artist_id == current_artist_id
                               : edited.artist_name.empty() && current_artist == nullptr;
  std::int64_t artist_id = current_artist_id;
  if (!same_artist) {
    artist a;
    a.artist_id = edited.artist_id;
    if (a.artist_id <= 0 && !edited.artist_name.empty()) {
      a.artist_name = edited.artist_name;
      // The insert is tried first, and its failure is taken to mean that the name exists, which
      // the lookup then has to confirm. The edit ends with -2 only when neither yields an id.
      if (!db.insert(a)) {
        orm::sqlite3stmt find(db.db(), "SELECT artist_id FROM artists WHERE artist_name = ?");
        find.bind_string(1, edited.artist_name);
        if (find.step() != SQLITE_ROW) return fail(-2);
        a.artist_id = find.column_int64(0);
      }
    }
    artist_id = a.artist_id > 0 ? a.artist_id : 0;
    row.set_artist(db, artist_id > 0 ? &a : nullptr, false);
    // From here on the flag stands for title or artist: a new artist also clears the server and
    // upload ids below and makes the method return 1.
    title_changed = true;
    artist_or_album_changed = true;
  }

  const album* current_album = row.get_album();
  const bool same_album =
      edited.album_id > 0 ? current_album != nullptr && edited.album_id == current_album->album_id
                          : edited.album_name.empty() && current_album == nullptr;
  if (!same_album) {
    album al;
    al.album_id = edited.album_id;
    if (al.album_id <= 0 && !edited.album_name.empty()) {
      // The album of that name with the most songs of the song's artist.
      orm::sqlite3stmt find(
          db.db(),
          "SELECT album_id FROM albums INNER JOIN songs ON albums.album_id = songs.song_album_id "
          "INNER JOIN artists ON songs.song_artist_id = artist_id WHERE artists.artist_id = ? AND "
          "albums.album_name = ? COLLATE NOCASE GROUP BY albums.album_id ORDER BY "
          "COUNT(albums.album_id) DESC");
      // Uses the artist settled just above, so the artist step has to stay before the album step.
      // An album of the same name that holds no songs by this artist is not matched, and a new
      // album row is inserted instead. The name ignores ASCII case, so "abbey road" finds "Abbey
      // Road".
      find.bind_int64(1, artist_id);
      find.bind_string(2, edited.album_name);
      if (find.step() == SQLITE_ROW) {
        al.album_id = find.column_int64(0);
      } else {
        al.album_name = edited.album_name;
        if (!db.insert(al)) return fail(-3);
      }
    }
    row.set_album(db, al.album_id > 0 ? &al : nullptr, false);
    artist_or_album_changed = true;
  }

  // The song's own artwork reference is dropped because it was chosen for the former artist or
  // album.
  if (artist_or_album_changed) row.set_artwork(db, nullptr, true);
  if (title_changed) {
    row.song_server_id.clear();
    row.song_upload_id.clear();
  }
  // A genre set that could not be written whole fails the edit: the row
  // would otherwise point at a set that names fewer genres than its text.
  if (!set_genre_text(row, db, edited.genre)) return fail(-4);
  // What the library had read from the file for each field the edit
  // changes: a rescan of the file keeps the edit while the file's value
  // stays that (music_library/song_edits.h).
  const song_field_values before = read_song_field_values(db, edited.id);
  // Must come after `before` has been read: once the row is written, the previous values can no
  // longer be taken from the database.
  if (!db.update(row)) return fail(-4);
  if (!record_song_edits(db, edited.id, before)) return fail(-4);
  // A failed commit returns the code directly instead of going through fail(), which would ask for
  // a rollback and report a different reason.
  if (!t.commit()) return -4;

  // Every saved edit reaches the open lists that show the song.
  collection_changes changes;
  changes.songs().insert(edited.id);
  on_objects_changed(changes);
  // A new title, artist or album can change the membership or order of any list, so the whole
  // library is told. An edit of just the year or track stops at the song notification above and
  // does not arm the timer.
  if (title_changed || artist_or_album_changed) {
    library_events::instance().notify_library_changed();
    start_sync_timer();
  }
  return title_changed ? 1 : 0;
}

// ---- playlist edits

bool collections_manager::insert_playlist_unique(orm::dbo& db, const std::string& name,
                                                 playlist_metadata& out, bool allow_suffix,
                                                 std::int64_t flags) {
  // Opens no transaction of its own: the caller must hold one, since up to two inserts and a read
  // have to act as one step. When the plain name cannot be inserted and suffixes are allowed, the
  // lowest free number is appended.
  playlist row;
  row.playlist_name = name;
  row.playlist_flags = flags;
  if (db.insert(row, true)) {
    copy_playlist_data(row, out);
    return true;
  }
  if (!allow_suffix) return false;
  // SQLite's SUBSTR counts characters, not bytes, so the name's length must be counted that way.
  // "Café" is 5 bytes but 4 characters; its suffix starts at position 5, SUBSTR being 1-based.
  std::int64_t length = 0;
  for (const char* p = name.data(); p < name.data() + name.size(); ++length)
    utf8_next<utf8_policy::lenient>(p, name.data() + name.size());
  orm::sqlite3stmt taken(db.db(),
                         "SELECT SUBSTR(playlist_name,?) num FROM playlists WHERE "
                         "SUBSTR(playlist_name, 1, ?) = ?");
  taken.bind_int64(1, length + 1);
  taken.bind_int64(2, length);
  taken.bind_string(3, name);
  // SQLite reads the leading number of each remainder: " 3" gives 3, while an empty remainder or
  // one without a leading number gives 0. The exact name itself therefore adds a 0 to the list.
  std::vector<std::int64_t> numbers;
  while (taken.step() == SQLITE_ROW) numbers.push_back(taken.column_int64(0));
  // No playlist begins with this name, so there is no numbering to continue and the failed insert
  // is reported as it is.
  if (numbers.empty()) return false;
  std::sort(numbers.begin(), numbers.end());
  // The smallest k >= 1 not taken; a number may come more than once ("Road
  // Trip 1" and "Road Trip 1 (old)" both read as 1), and zeros and
  // negative numbers take nothing.
  std::int64_t k = 1;
  // Works only on sorted numbers. With "Road Trip", "Road Trip 1" and "Road Trip 3" the list is 0,
  // 1, 3: 0 is skipped, 1 moves k to 2, and 3 ends the loop, giving "Road Trip 2".
  for (std::int64_t number : numbers) {
    if (number < k) continue;
    if (number != k) break;
    ++k;
  }
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, " %" PRId64, k);
  // Starts again from an empty row, so nothing set during the failed insert is carried into the
  // second one.
  row = playlist();
  row.playlist_name = name + suffix;
  row.playlist_flags = flags;
  if (!db.insert(row, true)) return false;
  copy_playlist_data(row, out);
  return true;
}

bool collections_manager::create_playlist(const std::string& name, playlist_metadata& out,
                                          bool allow_suffix, std::int64_t flags, int db_id) {
  orm::dbo& db = dbo_manager::instance().dbo(db_id);
  if (!write_in_transaction(
          db, [&] { return insert_playlist_unique(db, name, out, allow_suffix, flags); }))
    return false;
  // Reached only after the commit. `out` is filled earlier, inside the transaction, so it must be
  // ignored when this method returns false.
  notify_playlist_changed(0);
  start_sync_timer();
  return true;
}

bool collections_manager::rename_playlist(std::int64_t playlist_id, const std::string& name,
                                          int db_id) {
  orm::dbo& db = dbo_manager::instance().dbo(db_id);
  {
    orm::sqlite3stmt rename(db.db(),
                            "UPDATE playlists SET playlist_name = ? WHERE playlist_id = ? AND "
                            "(playlist_flags & " HV_SQL_PLAYLIST_READ_ONLY_OR_LOCAL ") = 0");
    rename.bind_string(1, name);
    rename.bind_int64(2, playlist_id);
    // The flag test is part of the UPDATE, so check and write cannot be separated by another
    // thread. A missing playlist and a protected one both change no row, and both roll back and
    // return false.
    if (!write_in_transaction(
            db, [&] { return !orm::is_sqlite_error(rename.step()) && db.changes() == 1; }))
      return false;
  }
  notify_playlist_changed(0);
  start_sync_timer();
  return true;
}

bool collections_manager::delete_playlist(std::int64_t playlist_id, bool forced, int db_id) {
  orm::dbo& db = dbo_manager::instance().dbo(db_id);
  orm::bound_sql sql = bound_equals("DELETE FROM playlists WHERE ", "playlist_id", playlist_id);
  if (!forced) sql.text += " AND (playlist_flags & " HV_SQL_PLAYLIST_READ_ONLY_OR_LOCAL ") = 0";
  // Asked while the playlist still exists and passed on as a value, so that after_edit() need not
  // look up a deleted playlist.
  const bool selected = is_selected_for_sync(playlist_id);
  if (!write_in_transaction(db, [&] { return db.run(sql) && db.changes() == 1; })) return false;
  after_edit(playlist_id, selected, true);
  return true;
}

bool collections_manager::clear_playlist(std::int64_t playlist_id, bool forced, int db_id) {
  orm::dbo& db = dbo_manager::instance().dbo(db_id);
  playlist row;
  if (!fetch_playlist(db, playlist_id, row)) return false;
  if ((row.playlist_flags & playlist_read_only) != 0 && !forced) return false;
  int deleted = 0;
  const orm::bound_sql sql =
      bound_equals("DELETE FROM playlist_songs WHERE ", "pls_playlist_id", playlist_id);
  if (!write_in_transaction(db, [&] {
        if (!db.run(sql)) return false;
        deleted = db.changes();
        // The stored counts are updated in the same transaction as the delete, so other readers do
        // not see an emptied playlist with its old counts.
        if (deleted > 0) update_playlist_counts(db, playlist_id);
        return true;
      }))
    return false;
  // Clearing an empty playlist succeeds without a notification or a sync, because nothing changed.
  if (deleted == 0) return true;
  after_edit(playlist_id, row.playlist_flags);
  return true;
}

bool collections_manager::add_songs_to_playlist(std::int64_t playlist_id,
                                                const std::vector<std::int64_t>& song_ids,
                                                int position, bool forced, int db_id) {
  orm::dbo& db = dbo_manager::instance().dbo(db_id);
  playlist row;
  if (!fetch_playlist(db, playlist_id, row)) return false;
  if ((row.playlist_flags & playlist_read_only) != 0 && !forced) return false;
  if (!write_in_transaction(db, [&] {
        // The end is read under the write lock: another thread may have
        // added or removed entries since the playlist was fetched. A
        // position past the end appends, so no gap can open.
        std::int64_t end = 0;
        {
          orm::sqlite3stmt last(db.db(),
                                "SELECT COALESCE(MAX(pls_song_order) + 1, 0) FROM playlist_songs "
                                "WHERE pls_playlist_id = ?");
          last.bind_int64(1, playlist_id);
          // An aggregate without GROUP BY returns exactly one row, even for an empty playlist,
          // where COALESCE gives 0. Anything else is an error.
          if (last.step() != SQLITE_ROW) return false;
          end = last.column_int64(0);
        }
        // With entries 0 to 4, `end` is 5: position -1 and position 9 both become 5 and append,
        // while position 2 stays 2.
        const std::int64_t at = position < 0 ? end : std::min<std::int64_t>(position, end);
        return insert_playlist_songs(db, playlist_id, song_ids, static_cast<std::uint32_t>(at));
      }))
    return false;
  after_edit(playlist_id, row.playlist_flags);
  return true;
}

bool collections_manager::add_songs_of(const char* column, std::int64_t id,
                                       std::int64_t playlist_id, int position, int db_id) {
  std::vector<std::int64_t> song_ids;
  if (!dbo_manager::instance().dbo(db_id).select_int64s(
          bound_equals("SELECT song_id FROM songs WHERE ", column, id), song_ids))
    return false;
  // Passes forced as false, so adding a whole artist or album to a read-only playlist is refused.
  return add_songs_to_playlist(playlist_id, song_ids, position, false, db_id);
}

bool collections_manager::add_artist_to_playlist(std::int64_t playlist_id, std::int64_t artist_id,
                                                 int position, int db_id) {
  return add_songs_of("song_artist_id", artist_id, playlist_id, position, db_id);
}

bool collections_manager::add_album_to_playlist(std::int64_t playlist_id, std::int64_t album_id,
                                                int position, int db_id) {
  return add_songs_of("song_album_id", album_id, playlist_id, position, db_id);
}

bool collections_manager::remove_playlist_songs(std::int64_t playlist_id,
                                                const std::vector<std::int64_t>& positions,
                                                int db_id) {
  orm::dbo& db = dbo_manager::instance().dbo(db_id);
  playlist row;
  if (!fetch_playlist(db, playlist_id, row)) return false;
  // Unlike clearing or adding, removal has no forced form, so a read-only playlist is refused in
  // each case.
  if ((row.playlist_flags & playlist_read_only) != 0) return false;
  if (!write_in_transaction(db, [&] { return delete_playlist_songs(db, playlist_id, positions); }))
    return false;
  after_edit(playlist_id, row.playlist_flags);
  return true;
}

bool collections_manager::swap_playlist_songs(std::int64_t playlist_id, std::uint32_t position_a,
                                              std::uint32_t position_b, int db_id) {
  orm::dbo& db = dbo_manager::instance().dbo(db_id);
  {
    // The playlist is fetched inside the transaction here, so its flags and both entries belong to
    // the same state that the writes change. Any early return must roll back first.
    orm::transaction t(db);
    playlist row;
    if (!t.began() || !fetch_playlist(db, playlist_id, row) ||
        (row.playlist_flags & playlist_read_only) != 0) {
      t.rollback(t.began() ? orm::status::aborted("no such writable playlist") : t.begin_status());
      return false;
    }
    orm::sqlite3stmt read(db.db(),
                          "SELECT pls_song_id FROM playlist_songs WHERE pls_playlist_id = ? AND "
                          "pls_song_order = ?");
    auto song_at = [&](std::uint32_t position, std::int64_t& song_id) {
      read.bind_int64(1, playlist_id);
      read.bind_int64(2, position);
      const bool found = read.step() == SQLITE_ROW;
      if (found) song_id = read.column_int64(0);
      // The statement is used for both positions, and SQLite refuses new bindings on a statement
      // that has been stepped and not reset.
      read.reset();
      return found;
    };
    std::int64_t song_a = 0, song_b = 0;
    // Both songs are read before either is written; otherwise the first write would overwrite the
    // song that the second one needs.
    if (!song_at(position_a, song_a) || !song_at(position_b, song_b)) {
      t.rollback(orm::status::aborted("a position is not in the playlist"));
      return false;
    }
    orm::sqlite3stmt write(db.db(),
                           "UPDATE playlist_songs SET pls_song_id = ? WHERE pls_playlist_id = ? "
                           "AND pls_song_order = ?");
    auto store = [&](std::int64_t song_id, std::uint32_t position) {
      write.bind_int64(1, song_id);
      write.bind_int64(2, playlist_id);
      write.bind_int64(3, position);
      const int code = write.step();
      write.reset();
      return !orm::is_sqlite_error(code);
    };
    // The songs move and the order numbers stay, so no two entries share a position at any point.
    // If position 1 holds song 7 and position 4 holds song 9, song 7 is written to 4 and then 9 to
    // 1.
    if (!store(song_a, position_b) || !store(song_b, position_a)) {
      t.rollback(orm::status::aborted("a playlist entry was not written"));
      return false;
    }
    if (!t.commit()) return false;
  }
  // A swap leaves the set of songs and the counts unchanged, so it only notifies and skips the
  // download list and the sync timer.
  notify_playlist_changed(playlist_id);
  return true;
}

void collections_manager::after_edit(std::int64_t playlist_id, std::int64_t flags) {
  after_edit(playlist_id, is_selected_for_sync(playlist_id), is_syncable_playlist(flags));
}

// Call this after the commit, as it makes the listener and the open collections act on the new
// state. The download list depends on the playlist being selected, the timer on `arm_timer`; the
// notification goes out either way.
void collections_manager::after_edit(std::int64_t playlist_id, bool selected, bool arm_timer) {
  if (selected) {
    if (library_sync_listener* l = _sync.get("refresh_download_list")) l->refresh_download_list();
  }
  notify_playlist_changed(playlist_id);
  if (arm_timer) start_sync_timer();
}

}  // namespace core2
