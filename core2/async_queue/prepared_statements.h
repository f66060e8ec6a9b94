// core2::prepared_statements: statements that the import and upload code run
// over and over, prepared once per thread and database and kept for the life
// of the thread.
//
//   orm::sqlite3stmt& stmt =
//       prepared_statements::instance().get(didDefault)[prepared_statements::song_by_filename];
//   stmt.reset();
//   stmt.bind_string(1, path);
//   if (stmt.step() == SQLITE_ROW) ...
//
// Each thread has ten statement sets, one per database id, each prepared on
// that thread's own connection (core2::dbo_manager) the first time the
// thread asks for it. Callers reset, bind and step a statement themselves.
//
// Thread safety: get() may be called from any thread; a set and its
// statements belong to the calling thread and must not be handed to another.
#ifndef HARMOVANTA_CORE2_ASYNC_QUEUE_PREPARED_STATEMENTS_H_
#define HARMOVANTA_CORE2_ASYNC_QUEUE_PREPARED_STATEMENTS_H_

#include <array>
#include <memory>

#include "core/database_id.h"
#include "orm/dbo.h"
#include "orm/noncopyable.h"
#include "orm/sqlite3stmt.h"

namespace core2 {

class prepared_statements : private orm::noncopyable {
 public:
  // The statements of a set, by name.
  enum statement_name {
    // "SELECT * FROM songs WHERE song_filename=?"
    song_by_filename,
    // "UPDATE songs SET song_server_id=?, song_upload_id=? WHERE song_server_id=?"
    server_ids_by_server_id,
    // "SELECT * FROM artists WHERE COALESCE ( artist_name, '' ) = ?"
    artist_by_name,
    // "SELECT * FROM albums WHERE COALESCE ( album_name, '' ) = ? AND
    //  COALESCE ( album_artist_name, '' ) = ?"
    album_by_name_and_artist,
    // "SELECT * FROM artworks WHERE artwork_filename=?"
    artwork_by_filename,
    statement_count
  };

  // One thread's statements on one database.
  class statement_set : private orm::noncopyable {
   public:
    // Prepares every statement on `db`; preparing a set twice is a
    // programming error.
    void prepare(orm::dbo& db);
    bool is_prepared() const { return _s[0] != nullptr; }
    orm::sqlite3stmt& operator[](statement_name name) { return *_s[name]; }

   private:
    std::array<std::unique_ptr<orm::sqlite3stmt>, statement_count> _s;
  };

  static prepared_statements& instance();

  // The calling thread's statement set for database `id` (0 to 9), prepared
  // on first request.
  statement_set& get(int id);

 private:
  prepared_statements() = default;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ASYNC_QUEUE_PREPARED_STATEMENTS_H_
