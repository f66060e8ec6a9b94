#include "async_queue/prepared_statements.h"

#include "core/dbo_manager.h"
#include "utils/assertion.h"

namespace core2 {
namespace {

constexpr const char* kStatementTexts[prepared_statements::statement_count] = {
    "SELECT * FROM songs WHERE song_filename=?",
    "UPDATE songs SET song_server_id=?, song_upload_id=? WHERE song_server_id=?",
    // Names match in Unicode normal form C: a row stored in either form
    // is found (the one spelled as asked first).
    "SELECT * FROM artists WHERE COALESCE ( artist_name, '' ) IN ( ?1, nfc ( ?1 ), nfd ( ?1 ) ) "
    "ORDER BY COALESCE ( artist_name, '' ) <> ?1",
    "SELECT * FROM albums WHERE COALESCE ( album_name, '' ) IN ( ?1, nfc ( ?1 ), nfd ( ?1 ) ) "
    "AND COALESCE ( album_artist_name, '' ) IN ( ?2, nfc ( ?2 ), nfd ( ?2 ) ) ORDER BY "
    "COALESCE ( album_name, '' ) <> ?1, COALESCE ( album_artist_name, '' ) <> ?2",
    "SELECT * FROM artworks WHERE artwork_filename=?",
    "SELECT * FROM artists WHERE COALESCE ( artist_name, '' ) = ?",
    "SELECT * FROM albums WHERE COALESCE ( album_name, '' ) = ? AND COALESCE ( "
    "album_artist_name, '' ) = ?",
};

}  // namespace

void prepared_statements::statement_set::prepare(orm::dbo& db) {
  HV_ASSERT(!_s[0]);
  for (int i = 0; i < statement_count; ++i) {
    _s[i] = std::make_unique<orm::sqlite3stmt>(db.db(), kStatementTexts[i]);
  }
}

void prepared_statements::statement_set::clear() {
  for (std::unique_ptr<orm::sqlite3stmt>& stmt : _s) stmt.reset();
}

prepared_statements& prepared_statements::instance() {
  static prepared_statements registry;
  return registry;
}

prepared_statements::statement_set& prepared_statements::get(int id) {
  HV_ASSERT(id >= didDefault && id <= didDBO9);
  dbo_manager& manager = dbo_manager::instance();
  // The thread's first request asks for the connection before the sets
  // exist, so that the thread's connections outlive its statements:
  // thread-local objects are destroyed in the reverse order of their
  // construction.
  thread_local bool first_request = true;
  if (first_request) {
    first_request = false;
    manager.dbo(id);
  }
  thread_local std::array<statement_set, didNone> sets;
  statement_set& set = sets[id];
  // A set of an earlier registration of the id goes before the manager is
  // asked for the connection, which then replaces that registration's
  // connection too.
  const unsigned generation = manager.generation(id);
  if (set.is_prepared() && set._generation != generation) set.clear();
  orm::dbo& db = manager.dbo(id);
  if (!set.is_prepared()) {
    set.prepare(db);
    set._generation = generation;
  }
  return set;
}

}  // namespace core2
