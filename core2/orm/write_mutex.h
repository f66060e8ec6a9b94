// orm::write_mutex: the process-wide write lock.
//
// Every write transaction of every connection of the process holds it from
// "BEGIN IMMEDIATE" to "COMMIT" or "ROLLBACK", so writers never compete
// inside SQLite. It is recursive: one thread may hold transactions on
// several connections at once (the database merge holds one on the library
// and one on a peer's file), each begin matched by one commit or rollback.
//
// Lock order: an importer's import mutex before this lock; this lock before
// the settings store's mutex.
#ifndef HARMOVANTA_CORE2_ORM_WRITE_MUTEX_H_
#define HARMOVANTA_CORE2_ORM_WRITE_MUTEX_H_

namespace orm {

class write_mutex {
 public:
  static void lock();
  // Releases one level held by the calling thread; releasing a level the
  // thread does not hold is a programming error (assertion).
  static void unlock();
  // How many levels the calling thread holds.
  static int depth();

  write_mutex() = delete;
};

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_WRITE_MUTEX_H_
