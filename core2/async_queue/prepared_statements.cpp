#include "async_queue/prepared_statements.h"

#include "core/dbo_manager.h"
#include "utils/assertion.h"

namespace core2 {
namespace {

constexpr const char* kStatementTexts[prepared_statements::statement_count] = {
    "SELECT * FROM songs WHERE song_filename=?",
    "UPDATE songs SET song_server_id=?, song_upload_id=? WHERE song_server_id=?",
    "SELECT * FROM artists WHERE COALESCE ( artist_name, '' ) = ?",
    "SELECT * FROM albums WHERE COALESCE ( album_name, '' ) = ? AND COALESCE ( "
    "album_artist_name, '' ) = ?",
    "SELECT * FROM artworks WHERE artwork_filename=?",
};

}  // namespace

void prepared_statements::statement_set::prepare(orm::dbo& db) {
  HV_ASSERT(!_s[0]);
  for (int i = 0; i < statement_count; ++i) {
    _s[i] = std::make_unique<orm::sqlite3stmt>(db.db(), kStatementTexts[i]);
  }
}

prepared_statements& prepared_statements::instance() {
  static prepared_statements registry;
  return registry;
}

prepared_statements::statement_set& prepared_statements::get(int id) {
  HV_ASSERT(id >= didDefault && id <= didDBO9);
  // Asking for the connection first makes this thread's connections outlive
  // its statements: thread-local objects are destroyed in the reverse order
  // of their construction.
  orm::dbo& db = dbo_manager::instance().dbo(id);
  thread_local std::array<statement_set, didNone> sets;
  statement_set& set = sets[id];
  if (!set.is_prepared()) set.prepare(db);
  return set;
}

}  // namespace core2
