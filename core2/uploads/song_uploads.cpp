#include "uploads/song_uploads.h"

#include "dbschema/song_upload.h"
#include "orm/sqlite3stmt.h"

namespace core2 {

bool has_fingerprint_upload(orm::dbo& db, std::int64_t song_id) {
  orm::sqlite3stmt stmt(db.db(),
                        "SELECT su_id FROM song_uploads WHERE su_type = ? AND su_song_id = ? "
                        "LIMIT 1");
  stmt.bind_int(1, song_upload::fingerprint_type);
  stmt.bind_int64(2, song_id);
  return stmt.step() == SQLITE_ROW;
}

}  // namespace core2
