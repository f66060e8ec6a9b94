// core2::prepared_statements: statements that the import and upload code run
// over and over, prepared once per thread and database and kept for the life
// of the thread.
//
//   auto stmt =
//       prepared_statements::instance().get(didDefault)[prepared_statements::song_by_filename];
//   stmt->bind_string(1, path);
//   if (db.fetch(*stmt, row, false)) ...
//   // `stmt` resets the statement when it goes out of scope
//
// Each thread has ten statement sets, one per database id, each prepared on
// that thread's own connection (core2::dbo_manager) the first time the
// thread asks for it. A set belongs to one registration of its id: when
// the id has been removed and registered again (perhaps for another file),
// the thread's next get() drops the old set and prepares a new one on the
// new connection.
//
// A statement is handed out for one use: callers bind and step it
// themselves, and the handle resets it when it goes away, so a statement
// left on a row never keeps its connection's read snapshot (which would
// hide other threads' commits and make the thread's next write
// transaction fail at once).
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
    // "SELECT * FROM artists WHERE COALESCE ( artist_name, '' ) = ?", the
    // name matched in Unicode normal form C (stored as given, or in normal
    // form C or D: utils/unicode_normal_form.h); the row spelled as asked
    // first
    artist_by_name,
    // "SELECT * FROM albums WHERE COALESCE ( album_name, '' ) = ? AND
    //  COALESCE ( album_artist_name, '' ) = ?", both matched so
    album_by_name_and_artist,
    // "SELECT * FROM artworks WHERE artwork_filename=?"
    artwork_by_filename,
    // The artist and album lookups above for names spelled exactly as
    // asked (bytes compared): the rows those answer first, when there are
    // any, in one index search without the other normal forms.
    artist_by_exact_name,
    album_by_exact_name_and_artist,
    statement_count
  };

  // One statement of a set for one use: reset when the handle goes away.
  class statement_use : private orm::noncopyable {
   public:
    explicit statement_use(orm::sqlite3stmt& stmt) : _stmt(stmt), _after_use(stmt) {}
    orm::sqlite3stmt& operator*() const { return _stmt; }
    orm::sqlite3stmt* operator->() const { return &_stmt; }

   private:
    orm::sqlite3stmt& _stmt;
    orm::statement_reset _after_use;
  };

  // One thread's statements on one database.
  class statement_set : private orm::noncopyable {
   public:
    // Prepares every statement on `db`; preparing a set twice is a
    // programming error.
    void prepare(orm::dbo& db);
    // Finalises every statement; the set can be prepared again.
    void clear();
    bool is_prepared() const { return _s[0] != nullptr; }
    statement_use operator[](statement_name name) { return statement_use(*_s[name]); }

   private:
    friend class prepared_statements;
    std::array<std::unique_ptr<orm::sqlite3stmt>, statement_count> _s;
    unsigned _generation = 0;  // of the registration it was prepared for
  };

  static prepared_statements& instance();

  // The calling thread's statement set for database `id` (0 to 9), prepared
  // on first request and again after the id's registration changed.
  statement_set& get(int id);

 private:
  prepared_statements() = default;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ASYNC_QUEUE_PREPARED_STATEMENTS_H_
