// core2::finish_command: the end of an import, queued by an importer once
// it has stored its last batch.
//
// On the async queue's worker it reports the import's totals through the
// done callback (with a tally, the songs the import's batches really
// stored), after reporting songs that could not be stored through the
// importer manager's failure signal; then closes the import's uploads: with nothing imported it
// clears the uploading status bit and starts the library cleaner (which
// gives back the sync allowance the import took); otherwise it posts an
// empty request (priority 60) behind the import's "upload_songs" requests
// (priority 70), whose completion queues the final upload command. Then it
// counts the import as ended and, when no other import runs, clears the
// importing status bit and rebuilds the search index.
//
// Threads: built on the importer's thread; runs on the async queue's
// worker. Sequential, priority 20, the importer's database id.
#ifndef HARMOVANTA_CORE2_IMPORTER_FINISH_COMMAND_H_
#define HARMOVANTA_CORE2_IMPORTER_FINISH_COMMAND_H_

#include <memory>

#include "async_queue/command.h"
#include "importer/import_tally.h"
#include "importer/importer.h"

namespace core2 {

class finish_command : public sequential_command {
 public:
  // `imported`: songs the import queued for insert or update; `files`:
  // supported files it examined.
  finish_command(const import_done_callback& done, int imported, int files, int db_id);

  // The run's tally: when set, execute() reports its counts instead of
  // `imported`.
  void set_tally(std::shared_ptr<const import_tally> tally) { _tally = std::move(tally); }

  void execute() override;

  // The priority of the empty request that closes the uploads.
  static constexpr int barrier_priority = 60;

 private:
  import_done_callback _done;
  int _imported;
  int _files;
  std::shared_ptr<const import_tally> _tally;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_FINISH_COMMAND_H_
