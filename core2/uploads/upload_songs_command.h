// core2::upload_songs_command: applies one "upload_songs" reply on the async
// queue's worker.
//
// Each song of the reply (in ascending localId text order, 100 per write
// transaction) gets its server id and upload id; a reply entry without a
// server id, or whose localId is no row id, is skipped. An upload id that
// the "fingerprint" instruction lists in "full" gets a song_uploads row of
// type 0 (the fingerprint's offset and offset + length), one listed in the
// "preview" instruction's "full" a row of type 1; those rows are inserted
// in one transaction. The reply's songs that have no artwork yet are asked
// for (artwork_manager), and the moods of every local song the service
// knows are asked for (mood_manager::request_library_mood_map, which
// answers the replies of a whole import with a few requests); both are reached
// through listeners the core facade hands in (artwork_demand_listener.h,
// mood_demand_listener.h).
//
// The server ids come from the reply: they are bound to statements, never
// pasted into SQL, and have the service's form (a reply with an id of
// another form never gets here: web_client/service_id.h).
//
// Threads: built on a communication worker (on_upload_songs), run by the
// async queue (sequential, priority 20).
#ifndef HARMOVANTA_CORE2_UPLOADS_UPLOAD_SONGS_COMMAND_H_
#define HARMOVANTA_CORE2_UPLOADS_UPLOAD_SONGS_COMMAND_H_

#include <memory>
#include <string>
#include <vector>

#include "async_queue/command.h"
#include "uploads/upload_songs_request.h"

namespace core2 {

class upload_songs_command : public sequential_command {
 public:
  upload_songs_command(std::unique_ptr<upload_songs_response> response, int db_id);
  ~upload_songs_command() override;

  void execute() override;

  // The server ids the last execute asked artworks for: the reply's songs
  // that were updated and have no artwork.
  const std::vector<std::string>& artwork_requests() const { return _artwork_requests; }

 private:
  std::unique_ptr<upload_songs_response> _response;
  std::vector<std::string> _artwork_requests;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_UPLOAD_SONGS_COMMAND_H_
