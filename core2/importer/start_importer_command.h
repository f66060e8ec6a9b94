// core2::start_importer_command: an import start that had to wait because a
// library synchronisation was running.
//
// The importer manager posts it (discardable, key 18, priority 50, database
// 0) instead of starting an importer while a sync runs; a newer start
// command supersedes one still waiting. When it runs it hands its importer
// kind and callbacks back to the manager, which decides afresh: start now,
// or, while a sync still runs, post a new start command one second later.
// It holds the start's count as a waiting one (waiting_start.h): a command
// superseded or dropped unrun lets it go.
//
// Threads: built on any thread; runs on the async queue's worker.
#ifndef HARMOVANTA_CORE2_IMPORTER_START_IMPORTER_COMMAND_H_
#define HARMOVANTA_CORE2_IMPORTER_START_IMPORTER_COMMAND_H_

#include <memory>
#include "async_queue/command.h"

#include "importer/importer.h"
#include "importer/waiting_start.h"

namespace core2 {

class start_importer_command : public discardable_command {
 public:
  start_importer_command(importer_id_t id, const import_progress_callback& progress,
                         const import_done_callback& done, std::shared_ptr<waiting_start> waiting);

  void execute() override;

  importer_id_t importer_id() const { return _id; }

 private:
  importer_id_t _id;
  import_progress_callback _progress;
  import_done_callback _done;
  std::shared_ptr<waiting_start> _waiting;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_START_IMPORTER_COMMAND_H_
