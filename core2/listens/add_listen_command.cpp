/*
 * Holds the values of one listen from construction until a queue worker calls execute, which
 * copies them into a song_listen row and inserts it inside a transaction on the connection for
 * db_id().
 */
#include "listens/add_listen_command.h"

#include "core/dbo_manager.h"
#include "dbschema/song_listen.h"
#include "orm/transaction.h"
#include "utils/log.h"

namespace core2 {

add_listen_command::add_listen_command(const std::string& server_id, int end_time,
                                       const std::string& source, const std::string& action,
                                       const std::string& mode, int time_zone, int db_id)
    : sequential_command(db_id, command_table::add_listen),
      _server_id(server_id),
      _end_time(end_time),
      _source(source),
      _action(action),
      _mode(mode),
      _time_zone(time_zone) {}

void add_listen_command::execute() {
  song_listen row;
  row.listen_server_id = _server_id;
  row.listen_mode = _mode;
  row.listen_source = _source;
  row.listen_action = _action;
  row.listen_end_time = _end_time;
  row.listen_time_zone = _time_zone;
  orm::dbo& db = dbo_manager::instance().dbo(db_id());
  orm::transaction t(db);
  orm::row_inserter<song_listen> inserter(db.proxy(), false);
  // A failed insert is only logged. Nothing is thrown or returned, so whoever queued the command
  // isn't told that the listen is missing.
  if (!db.exec_insert(inserter, row)) {
    write_error_log("add_listen_command::execute: couldn't insert listen: song = %s, action = %s",
                    _server_id.c_str(), _action.c_str());
  }
}

}  // namespace core2
