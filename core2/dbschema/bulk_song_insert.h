// bulk_song_insert: stores a large number of new songs without running the
// song table's insert triggers once per row.
//
// Each song insert fires three triggers (the frozen copy in "const_songs",
// the change-log row and the song count; the counters of albums, artists,
// artist-album pairs and genres; the artwork's count), and their per-row
// work costs several times the insert itself. For a large batch this class
// takes those triggers away inside the caller's write transaction, lets the
// caller insert the rows plainly, then does the triggers' work for all the
// new rows at once with set-based statements and creates the triggers
// again from the very texts the library stored. The library's file never
// lacks its triggers: everything happens in one savepoint of the caller's
// transaction, a crash rolls the whole transaction back, and a failure
// rolls the savepoint back (the triggers return, the batch's rows go).
// Other connections see either the state before the transaction or the
// state after it (WAL snapshots), and no other writer can run inside it
// (the write lock).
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
// it neither updates nor deletes songs and writes no change-log rows. Rows
// of other tables (the artists, albums and genre sets the songs name) may
// be written: their triggers still fire.
//
// Thread safety: one thread, the one that owns the connection and its
// transaction.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_BULK_SONG_INSERT_H_
#define HARMOVANTA_CORE2_DBSCHEMA_BULK_SONG_INSERT_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orm/noncopyable.h"

namespace orm {
class dbo;
}

namespace core2 {

class bulk_song_insert : private orm::noncopyable {
 public:
  // Inside a write transaction on `db`. Takes the insert triggers away
  // when the library's are exactly this version's; otherwise (or on an
  // error, or outside a transaction) leaves everything as it is and
  // active() is false: the caller's inserts then fire the triggers.
  explicit bulk_song_insert(orm::dbo& db);
  // Finishes when finish() was not called.
  ~bulk_song_insert();

  bool active() const { return _active; }

  // Does the triggers' work for every song inserted since the constructor
  // and puts the triggers back. False when a statement failed: then the
  // songs inserted since the constructor are gone again and the triggers
  // are back. True when not active.
  bool finish();

 private:
  bool exec(const char* sql);
  bool apply();
  bool restore_triggers();
  void undo();

  orm::dbo& _db;
  bool _active = false;
  std::int64_t _base = 0;  // songs above this id are the batch's
  // (name, stored text) of the triggers taken away, in their stored order.
  std::vector<std::pair<std::string, std::string>> _triggers;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_BULK_SONG_INSERT_H_
