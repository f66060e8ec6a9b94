/*
 * Stores what the service answered for the announced songs and asks for what they still lack. The
 * ids are written into the song rows in batches, and on the way the upload rows to insert and the
 * server ids written are gathered. The inserts then get a transaction of their own, the gathered
 * server ids decide which artworks are requested, and the mood request comes last. The response is
 * dropped at the end, so a second execute only clears the artwork list.
 */
#include "uploads/upload_songs_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>

#include "core/dbo_manager.h"
#include "dbschema/song_upload.h"
#include "orm/relaxed_sync.h"
#include "orm/result.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "uploads/artwork_demand_listener.h"
#include "uploads/mood_demand_listener.h"
#include "utils/log.h"

namespace core2 {
namespace {

constexpr std::size_t kSongsPerTransaction = 100;

// The row id a localId names; false for anything but a whole decimal
// number above 0.
bool row_id_of(const std::string& local_id, std::int64_t& id) {
  // The largest 64-bit value, 9223372036854775807, has 19 digits, so a longer text is refused
  // before it is parsed.
  if (local_id.empty() || local_id.size() > 19) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a value left from earlier
  // would reject a good number.
  errno = 0;
  const long long value = std::strtoll(local_id.c_str(), &end, 10);
  // "12x" fails because end stops at the x, "9999999999999999999" because it overflows despite its
  // 19 digits, and "0" because row ids start above it. The caller's id is left untouched on
  // failure.
  if (errno != 0 || end != local_id.c_str() + local_id.size() || value <= 0) return false;
  id = value;
  return true;
}

// Builds one row without storing it. An offset of 10 and a length of 30 give an end of 40; an
// offset of 2147483647 and a length of 1 keep the end at 2147483647.
song_upload make_upload(const std::shared_ptr<orm::sqlite_proxy>& loader, std::int64_t song_id,
                        int type, const upload_instruction& instruction) {
  song_upload row;
  row.su_type = type;
  row.su_start_time = instruction.offset;
  // Numbers of a reply: the sum must not overflow.
  row.su_end_time = static_cast<std::int32_t>(std::max<std::int64_t>(
      INT32_MIN, std::min<std::int64_t>(INT32_MAX, static_cast<std::int64_t>(instruction.offset) +
                                                       instruction.length)));
  row.su_song.set_key(loader, song_id);
  return row;
}

}  // namespace

upload_songs_command::upload_songs_command(std::unique_ptr<upload_songs_response> response,
                                           int db_id)
    : sequential_command(db_id, command_table::upload_songs), _response(std::move(response)) {}

upload_songs_command::~upload_songs_command() = default;

void upload_songs_command::execute() {
  _artwork_requests.clear();
  if (!_response) return;
  orm::dbo& db = dbo_manager::instance().dbo(db_id());
  const std::set<std::string> fingerprint_full(_response->fingerprint().full.begin(),
                                               _response->fingerprint().full.end());
  const std::set<std::string> preview_full(_response->preview().full.begin(),
                                           _response->preview().full.end());
  const std::shared_ptr<orm::sqlite_proxy> loader(db.proxy().clone());
  // Lost to a power cut, these rows are asked for again by the next upload
  // check: the commits need not wait for the disk, which made a first
  // import's replies, one per hundred songs, outlast the import.
  const orm::relaxed_sync relaxed(db);

  std::vector<song_upload> uploads;
  std::vector<std::string> server_ids;
  {
    orm::sqlite3stmt update(db.db(),
                            "UPDATE songs SET song_server_id = ?, song_upload_id = ? "
                            "WHERE song_id = ?");
    auto entry = _response->songs().begin();
    const auto end = _response->songs().end();
    while (entry != end) {
      orm::transaction t(db);
      // Skipped entries advance the iterator but not n, so a transaction may pass over more than
      // 100 entries. With 250 usable songs the transactions take 100, 100 and 50.
      for (std::size_t n = 0; entry != end && n < kSongsPerTransaction; ++entry) {
        const uploaded_song_ids& ids = entry->second;
        std::int64_t song_id = 0;
        if (ids.server_id.empty() || !row_id_of(entry->first, song_id)) continue;
        ++n;
        orm::statement_reset after_use(update);
        update.bind_string(1, ids.server_id);
        update.bind_string(2, ids.upload_id);
        update.bind_int64(3, song_id);
        const orm::status written = update.run();
        // A song whose update fails gets neither an upload row nor an artwork request, and the
        // loop goes on with the next one.
        if (!written.ok()) {
          write_error_log("upload_songs_command::execute: %s", written.to_string().c_str());
          continue;
        }
        // An upload id found in both lists yields two rows, one of each type. The check for empty
        // keeps a song without an upload id from matching an empty text in a list.
        if (!ids.upload_id.empty()) {
          if (fingerprint_full.count(ids.upload_id) != 0)
            uploads.push_back(make_upload(loader, song_id, song_upload::fingerprint_type,
                                          _response->fingerprint()));
          if (preview_full.count(ids.upload_id) != 0)
            uploads.push_back(
                make_upload(loader, song_id, song_upload::preview_type, _response->preview()));
        }
        server_ids.push_back(ids.server_id);
      }
    }
  }
  if (!uploads.empty()) {
    orm::transaction t(db);
    const orm::query_result stored = db.insert_all(uploads);
    if (!stored)
      write_error_log("upload_songs_command::execute: %s", stored.status().to_string().c_str());
  }

  if (!server_ids.empty()) {
    // One bound lookup per id: the ids are the service's text.
    orm::sqlite3stmt without_artwork(db.db(),
                                     "SELECT song_server_id FROM songs "
                                     "WHERE song_artwork_id IS NULL AND song_server_id = ?");
    // This has to follow the updates, because the songs are looked up by the server ids just
    // written.
    for (const std::string& id : server_ids) {
      orm::statement_reset after_use(without_artwork);
      without_artwork.bind_string(1, id);
      if (without_artwork.step() == SQLITE_ROW) _artwork_requests.push_back(id);
    }
    // Without a listener the ids stay listed in _artwork_requests and only the requests are left
    // out.
    if (artwork_demand_listener* l = artwork_demand_listener::slot().get("artwork demand")) {
      for (const std::string& id : _artwork_requests) l->queue_artwork_request(id);
      l->flush_artwork_requests(db_id());
    }
  }

  // Reached even when no song of the reply was updated.
  if (mood_demand_listener* l = mood_demand_listener::slot().get("request_mood_map"))
    l->request_library_mood_map();
  _response.reset();
}

}  // namespace core2
