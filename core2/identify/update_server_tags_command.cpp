/*
 * Carries one recognition answer into the database and on to an upload: the id text is parsed, the
 * song's row fetched, filled from the answer, updated in a transaction and posted. Each failed
 * step returns early, so the upload goes out only after a commit.
 */
#include "identify/update_server_tags_command.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>

#include <boost/bind/bind.hpp>

#include "async_queue/command_table.h"
#include "core/database_id.h"
#include "core/dbo_manager.h"
#include "importer/import_command.h"
#include "importer/importer_manager.h"
#include "importer/json_fill_song_tags.h"
#include "json_rpc/reassign_command.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "uploads/upload_songs_request.h"
#include "utils/log.h"
#include "web_client/communication_manager.h"

namespace core2 {
namespace {

// The decimal song id the recognition was asked for; false for anything
// else (the text comes from the network).
bool parse_song_id(const std::string& text, std::int64_t& id) {
  if (text.empty() || text.size() > 32) return false;
  for (char c : text) {
    // strtoll alone would skip leading spaces, accept a sign and stop at the first other
    // character, so "12x" would pass as 12.
    if (c < '0' || c > '9') return false;
  }
  // strtoll leaves errno alone on success, so an older error would otherwise refuse a good id.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  // Twenty nines fit the length limit but overflow and set errno; "000" gives 0. Both are refused
  // with `id` untouched.
  if (errno != 0 || value <= 0) return false;
  id = value;
  return true;
}

}  // namespace

update_server_tags_command::update_server_tags_command(song_recognize_response* response)
    : sequential_command(database_or_default(response->tag()), command_table::update_server_tags),
      _response(response) {}

void update_server_tags_command::execute() {
  std::int64_t song_id = 0;
  if (!parse_song_id(_response->uploaded_song_id(), song_id)) return;
  orm::dbo& db = dbo_manager::instance().dbo(db_id());
  song row;
  {
    orm::sqlite3stmt stmt(db.db(), "SELECT * FROM songs WHERE song_id = ?");
    stmt.bind_int64(1, song_id);
    if (!db.fetch(stmt, row, true)) return;
  }
  json_fill_song_tags filler(_response->song(), db_id());
  filler.fill(row);
  bool updated;
  {
    orm::transaction t(db);
    // The commit is tried only when the update succeeded.
    updated = db.update(row) && t.commit();
  }
  if (!updated) {
    write_error_log("update_server_tags_command::execute: couldn't update song %" PRId64, song_id);
    return;
  }
  // Neither callback refers to this command, which the queue deletes after it has run.
  auto* request = new upload_songs_request(
      boost::bind(&importer_manager::on_upload_songs, &importer_manager::instance(),
                  boost::placeholders::_1, boost::placeholders::_2, boost::placeholders::_3),
      &on_reassign);
  request->songs().push_back(make_upload_entry(row));
  request->set_tag(db_id());
  communication_manager::instance().post(request);
}

}  // namespace core2
