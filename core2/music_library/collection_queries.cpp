/*
 * Supplies the row selects for each collection kind, narrows song id queries by sync point and
 * runs id queries. A song list's id query passes through with_sync_point_condition, which splices
 * a condition into its text and appends that condition's values. read_id_list then steps a query
 * on the caller's connection and appends to the caller's vectors. The functions share no state;
 * text and values must stay in step, since parameters bind by position.
 */
#include "music_library/collection_queries.h"

#include "orm/sqlite3stmt.h"
#include "utils/assertion.h"

namespace core2 {
namespace collection_sql {

const char* const song_select =
    "SELECT songs.*, artists.*, albums.*, artworks.*, genre_sets.*, sync_points.* FROM songs "
    "LEFT JOIN albums ON songs.song_album_id = albums.album_id LEFT JOIN artists ON "
    "songs.song_artist_id = artists.artist_id  LEFT JOIN artworks ON songs.song_artwork_id = "
    "artworks.artwork_id LEFT JOIN genre_sets ON songs.song_genset_id = genre_sets.genset_id "
    "LEFT JOIN sync_points ON songs.song_sp_id = sync_points.sp_id ";
// max() picks one artwork per artist, null when no song has any. Without the GROUP BY suffix it
// would fold all selected artists into one row.
const char* const artist_select =
    "SELECT artists.*, max(artworks.artwork_filename) AS artwork_filename FROM artists LEFT JOIN "
    "songs ON artists.artist_id = songs.song_artist_id LEFT JOIN artworks ON "
    "songs.song_artwork_id = artworks.artwork_id";
const char* const artist_suffix = "GROUP BY artists.artist_id";
// artist_id is real only when the album's songs name exactly one distinct artist; two artists, or
// none, give -1.
const char* const album_select =
    "SELECT albums.*, max(artworks.artwork_filename) AS artwork_filename, (CASE WHEN "
    "1=COUNT(DISTINCT artists.artist_id) THEN MAX(artists.artist_id) ELSE -1 END) AS artist_id, "
    "GROUP_CONCAT(DISTINCT artists.artist_name) AS computed_artist_name FROM albums LEFT JOIN "
    "songs ON albums.album_id = songs.song_album_id LEFT JOIN artworks ON songs.song_artwork_id "
    "= artworks.artwork_id LEFT JOIN artists ON songs.song_artist_id = artists.artist_id";
const char* const album_suffix = "GROUP BY albums.album_id";
const char* const genre_select =
    "SELECT genres.*, max(artworks.artwork_filename) AS artwork_filename FROM genres LEFT JOIN "
    "gss ON genres.genre_id = gss.gss_genre_id LEFT JOIN songs ON gss.gss_genset_id = "
    "songs.song_genset_id LEFT JOIN artworks ON songs.song_artwork_id = artworks.artwork_id";
const char* const genre_suffix = "GROUP BY genres.genre_id";
const char* const playlist_select = "SELECT * FROM playlists";
const char* const recognized_song_select = "SELECT * FROM recognized_songs";

}  // namespace collection_sql

orm::bound_sql with_sync_point_condition(const orm::bound_sql& id_query, int mode,
                                         const std::set<std::int64_t>& visible) {
  if (mode != mode_local_and_visible && mode != mode_hidden_sync_points) return id_query;
  // The outer parentheses keep the OR of mode 3 from escaping the AND that may join this condition
  // to the query's own.
  orm::bound_sql cond("(song_sp_id ");
  cond.text += mode == mode_local_and_visible ? "IS NULL " : "NOT NULL ";
  // With no visible sync points the song_sp_id test stands alone: mode 3 gives just local songs,
  // mode 4 every song with a sync point.
  if (!visible.empty()) {
    cond.text += mode == mode_local_and_visible ? "OR song_id IN " : "AND song_id NOT IN ";
    cond.text += "(SELECT DISTINCT sps_song_id FROM sp_songs WHERE sps_sp_id IN ";
    cond.append_list(visible);
    cond.text += ") ";
  }
  cond.text += ") ";
  const std::string& text = id_query.text;
  const std::size_t order = text.rfind("ORDER BY");
  std::string head = text.substr(0, order);
  // Without an ORDER BY, head is already the whole text, and substr(npos) would throw.
  const std::string tail = order == std::string::npos ? std::string() : text.substr(order);
  // The condition's values follow the query's: no parameter may come after it.
  HV_ASSERT(tail.find('?') == std::string::npos);
  head += head.find("WHERE") == std::string::npos ? " WHERE " : " AND ";
  orm::bound_sql out(head + cond.text + tail, id_query.values);
  out.values.insert(out.values.end(), cond.values.begin(), cond.values.end());
  return out;
}

orm::status read_id_list(orm::dbo& db, const orm::bound_sql& q, bool with_positions,
                         std::vector<std::uint32_t>& ids, std::vector<std::uint32_t>& positions,
                         const std::function<bool()>& go_on) {
  constexpr int kSlice = 5000;
  orm::sqlite3stmt stmt(db.db(), q.text);
  const orm::status bound = stmt.bind_values(q.values);
  if (!bound.ok()) return bound;
  int code = SQLITE_ROW;
  while (code == SQLITE_ROW) {
    // The count is tested before stepping, so a full slice leaves no fetched row unread. For
    // 12,000 rows go_on is asked twice, after 5,000 and 10,000.
    for (int k = 0; k < kSlice && (code = stmt.step()) == SQLITE_ROW; ++k) {
      ids.push_back(static_cast<std::uint32_t>(stmt.column_int64(0)));
      if (with_positions) positions.push_back(static_cast<std::uint32_t>(stmt.column_int64(1)));
    }
    // A stop returns an ok status with a partial list, so the caller must remember that its go_on
    // refused.
    if (code == SQLITE_ROW && go_on && !go_on()) return orm::status();
  }
  return code == SQLITE_DONE ? orm::status() : stmt.status_of(code);
}

}  // namespace core2
