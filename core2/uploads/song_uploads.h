// The questions other subsystems ask of the "song_uploads" table, which
// the upload commands of this folder fill and empty.
//
// Threads: any thread, on a connection that thread may use.
#ifndef HARMOVANTA_CORE2_UPLOADS_SONG_UPLOADS_H_
#define HARMOVANTA_CORE2_UPLOADS_SONG_UPLOADS_H_

#include <cstdint>

#include "orm/dbo.h"

namespace core2 {

// Whether the web service asked for the song's fingerprint and it has not
// been uploaded yet; false when the question fails.
bool has_fingerprint_upload(orm::dbo& db, std::int64_t song_id);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_SONG_UPLOADS_H_
