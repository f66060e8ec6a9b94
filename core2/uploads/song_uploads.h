// The questions other subsystems ask of the "song_uploads" table, which
// the upload commands of this folder fill and empty.
//
// Threads: any thread, on a connection that thread may use; the claims of
// the run are guarded by a lock of their own.
#ifndef HARMOVANTA_CORE2_UPLOADS_SONG_UPLOADS_H_
#define HARMOVANTA_CORE2_UPLOADS_SONG_UPLOADS_H_

#include <cstdint>
#include <string>

#include "orm/dbo.h"

namespace core2 {

// Whether the web service asked for the song's fingerprint and it has not
// been uploaded yet, nor tried in this run (below); false when the
// question fails.
bool has_fingerprint_upload(orm::dbo& db, std::int64_t song_id);

// A song's fingerprint goes up at most once per run for each upload id
// the service gave it, whatever becomes of it: stored, refused, or lost on
// the way. The song_uploads rows of one that did not go through stay, for
// the next run (or a new upload id after the service forgot the device).
// True when this call takes the song's one upload; false when it was
// taken already.
bool claim_fingerprint_upload(std::int64_t song_id, const std::string& upload_id);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_SONG_UPLOADS_H_
