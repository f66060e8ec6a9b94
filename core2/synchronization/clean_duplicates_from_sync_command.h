// core2::clean_duplicates_from_sync_command: removes the remote copies of
// songs that are also local, left behind by a synchronisation, from one
// library database.
//
// Posted (discardable, so a burst of imports cleans once) by the importers
// at the end of each walked source. In one write transaction it deletes
// every remote song that a local song of the same server id and album
// duplicates (same content hash, or either hash 0), and of two remote
// copies the one without a hash; when it removed any row, it recounts the
// songs of every playlist. The change-log rows it caused are dropped again,
// so peers are not told about the clean-up.
//
// Threads: built anywhere, run by the async queue's worker (or called
// directly on a thread without an open transaction on that database).
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_CLEAN_DUPLICATES_FROM_SYNC_COMMAND_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_CLEAN_DUPLICATES_FROM_SYNC_COMMAND_H_

#include "async_queue/command.h"
#include "orm/dbo.h"

namespace core2 {

class clean_duplicates_from_sync_command : public discardable_command {
 public:
  explicit clean_duplicates_from_sync_command(int db_id);
  void execute() override;
};

// The clean-up itself, on a connection of the calling thread without an
// open transaction.
void clean_duplicates_from_sync(orm::dbo& db);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_CLEAN_DUPLICATES_FROM_SYNC_COMMAND_H_
