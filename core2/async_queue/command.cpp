/*
 * Builds commands through a chain of constructors: the kind overloads unpack a command_table entry
 * into plain numbers, and every path ends in command's constructor, which checks the database id.
 */
#include "async_queue/command.h"

#include "utils/assertion.h"

namespace core2 {

command::command(int id, int priority) : _valid(true), _priority(priority), _db_id(id) {
  // Id 9 passes; didNone, 10, stops the process.
  HV_ASSERT(id >= didDefault && id <= didDBO9);
}

command::~command() = default;

sequential_command::sequential_command(int db_id, int priority) : command(db_id, priority) {}

sequential_command::sequential_command(int db_id, sequential_kind kind)
    : sequential_command(db_id, kind.priority) {}

discardable_command::discardable_command(int key, int db_id, int priority)
    : sequential_command(db_id, priority), _key(key) {}

discardable_command::discardable_command(discardable_kind kind, int db_id)
    : discardable_command(kind.key, db_id, kind.priority) {}

void discardable_command::on_discard(discardable_command*) {}

}  // namespace core2
