/*
 * Decides whether a song's fingerprint is still wanted by combining a table row with an in-memory
 * set of claims. A claim hides a row that is still in the table, and because the upload id is part
 * of the key, a new id makes the song eligible again.
 */
#include "uploads/song_uploads.h"

#include <set>
#include <utility>

#include "dbschema/song_upload.h"
#include "orm/sqlite3stmt.h"
#include "utils/mutex.h"

namespace core2 {
namespace {

// The (song, upload id) pairs whose fingerprint went up in this run.
struct claimed_uploads {
  mutex lock;
  std::set<std::pair<std::int64_t, std::string>> songs GUARDED_BY(lock);
};

claimed_uploads& claims() {
  // Allocated once and not deleted, so a thread still running during static destruction finds it
  // alive.
  static auto* the_claims = new claimed_uploads;
  return *the_claims;
}

bool is_claimed(std::int64_t song_id, const std::string& upload_id) {
  claimed_uploads& c = claims();
  mutex_guard guard(c.lock);
  return c.songs.count({song_id, upload_id}) != 0;
}

}  // namespace

bool has_fingerprint_upload(orm::dbo& db, std::int64_t song_id) {
  std::string upload_id;
  {
    orm::sqlite3stmt stmt(db.db(),
                          "SELECT COALESCE(song_upload_id, '') FROM song_uploads JOIN songs ON "
                          "song_id = su_song_id WHERE su_type = ? AND su_song_id = ? LIMIT 1");
    stmt.bind_int(1, song_upload::fingerprint_type);
    stmt.bind_int64(2, song_id);
    if (stmt.step() != SQLITE_ROW) return false;
    stmt.get_string(0, upload_id);
  }
  return !is_claimed(song_id, upload_id);
}

bool claim_fingerprint_upload(std::int64_t song_id, const std::string& upload_id) {
  claimed_uploads& c = claims();
  mutex_guard guard(c.lock);
  // Test and insert are one step under the lock: of two threads with the same pair, one gets true.
  return c.songs.insert({song_id, upload_id}).second;
}

}  // namespace core2
