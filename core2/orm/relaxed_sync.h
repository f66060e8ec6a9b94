// orm::relaxed_sync: "PRAGMA synchronous=NORMAL" on a connection in WAL mode
// for the life of the object, then full syncs again.
//
// The commits made meanwhile write the log without syncing it (checkpoints
// still sync): a power cut may lose the last of them, never the database's
// consistency. Only for writes that can be made again, such as the rows an
// import reads from files (the next rescan reads them again) or the server
// ids of an upload reply (the next upload check asks for them again).
//
//   {
//     const orm::relaxed_sync relaxed(db);
//     ... many short write transactions on db ...
//   }
//
// Thread safety: build and destroy it on the thread that owns the connection.
#ifndef HARMOVANTA_CORE2_ORM_RELAXED_SYNC_H_
#define HARMOVANTA_CORE2_ORM_RELAXED_SYNC_H_

#include "orm/dbo.h"
#include "orm/result.h"

namespace orm {

class relaxed_sync {
 public:
  explicit relaxed_sync(dbo& db) : _db(db) {
    ignore(_db.exec("PRAGMA synchronous=NORMAL"), "a speed-up only");
  }
  ~relaxed_sync() {
    ignore(_db.exec("PRAGMA synchronous=FULL"), "a pragma cannot fail on an open file");
  }
  relaxed_sync(const relaxed_sync&) = delete;
  relaxed_sync& operator=(const relaxed_sync&) = delete;

 private:
  dbo& _db;
};

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_RELAXED_SYNC_H_
