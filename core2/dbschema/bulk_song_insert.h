// bulk_song_insert: stores a large number of new songs without running the
// song table's insert triggers once per row.
//
// Each song insert fires three triggers (the frozen copy in "const_songs",
// the change-log row and the song count; the counters of albums, artists,
// artist-album pairs and genres; the artwork's count), and their per-row
// work costs several times the insert itself. For a large batch this class
// turns the triggers off on the caller's connection alone
// (SQLITE_DBCONFIG_ENABLE_TRIGGER), inside the caller's write transaction,
// lets the caller insert the rows plainly, then does for all the new rows
// at once, with set-based statements, the work of every trigger that
// would have fired, and turns the triggers on again. The schema never
// changes: the library's file keeps its triggers as they are, and the
// statements of the connection stay valid for the schema (they are
// prepared again once, as after any change of the connection's settings).
// Everything happens in one savepoint of the caller's transaction: a crash
// rolls the whole transaction back, a failure rolls the savepoint back (the
// batch's rows go). Other connections see either the state before the
// transaction or the state after it (WAL snapshots) and keep their
// triggers; no other writer can run inside it (the write lock), and the
// connection belongs to the caller's thread.
//
// The result equals the per-row triggers' for a library whose counters are
// consistent (as the triggers keep them): the same rows, counts, pairs,
// change-log rows and ids, in the same order.
//
//   orm::transaction t(db);
//   bulk_song_insert bulk(db);          // bulk.active(): triggers are away
//   for (song& s : rows) inserter.insert(s);
//   if (!bulk.finish()) ...            // the rows are not stored
//
// Rules for the caller between the constructor and finish(): the songs it
// stores are new (ids above every existing one; AUTOINCREMENT gives them);
// it updates and deletes nothing and writes no change-log rows. It may
// insert the artists, albums, artworks, sync points, genres and genre sets
// the songs name: no trigger fires on those inserts. TEMP triggers of the
// connection still fire.
//
// Thread safety: one thread, the one that owns the connection and its
// transaction.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_BULK_SONG_INSERT_H_
#define HARMOVANTA_CORE2_DBSCHEMA_BULK_SONG_INSERT_H_

#include <cstdint>

#include "orm/noncopyable.h"

namespace orm {
class dbo;
}

namespace core2 {

class bulk_song_insert : private orm::noncopyable {
 public:
  // Inside a write transaction on `db`. Turns the connection's triggers
  // off when the library's are exactly this version's; otherwise (or on
  // an error, or outside a transaction) leaves everything as it is and
  // active() is false: the caller's inserts then fire the triggers.
  explicit bulk_song_insert(orm::dbo& db);
  // Finishes when finish() was not called.
  ~bulk_song_insert();

  bool active() const { return _active; }

  // Does the triggers' work for every song inserted since the constructor
  // and turns the triggers on again. False when a statement failed: then
  // the rows written since the constructor are gone again. The triggers
  // are on again either way. True when not active.
  bool finish();

 private:
  bool exec(const char* sql);
  bool apply();
  bool set_triggers(bool on);
  void undo();

  orm::dbo& _db;
  bool _active = false;
  std::int64_t _base = 0;  // songs above this id are the batch's
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_BULK_SONG_INSERT_H_
