/*
 * Saves the song of a recognition reply as a new database row. The constructor picks the target
 * database from the reply's tag, so the reply must not be null there; execute then copies the tags
 * into a row stamped with the current time and inserts it in a transaction. The new row's id is
 * stored only after a successful commit.
 */
#include "communication/add_recognized_song_command.h"

#include <ctime>

#include "core/dbo_manager.h"
#include "dbschema/recognized_song.h"
#include "orm/transaction.h"
#include "utils/log.h"

namespace core2 {
namespace {

// The bounds are inclusive; a tag outside didDefault to didDBO9 selects didDefault instead of
// failing.
int database_of(const json_response& response) {
  const int id = response.tag();
  return id >= didDefault && id <= didDBO9 ? id : didDefault;
}

}  // namespace

add_recognized_song_command::add_recognized_song_command(song_recognize_response* response)
    : sequential_command(database_of(*response), command_table::add_recognized_song),
      _response(response) {}

void add_recognized_song_command::execute() {
  const server_tags& tags = _response->song();
  recognized_song row;
  row.rs_server_id = tags.song_id;
  row.rs_title = tags.title;
  // The recording's path comes from the identification in progress, which
  // the identify service will supply.
  row.rs_album_name = tags.album;
  row.rs_artist_name = tags.artist;
  row.rs_date = static_cast<std::int64_t>(std::time(nullptr));
  orm::dbo& db = dbo_manager::instance().dbo(db_id());
  bool inserted;
  {
    orm::transaction t(db);
    orm::row_inserter<recognized_song> inserter(db.proxy(), true);
    // The commit is tried only if the insert succeeded; otherwise the block ends with the
    // transaction uncommitted. On either failure _inserted_id keeps its earlier value.
    inserted = db.exec_insert(inserter, row) && t.commit();
  }
  if (!inserted) {
    write_error_log(
        "add_recognized_song_command::execute: couldn't insert recognized song: title = %s, "
        "path = %s",
        row.rs_title.c_str(), row.rs_file_name.c_str());
    return;
  }
  _inserted_id = row.rs_id;
}

}  // namespace core2
