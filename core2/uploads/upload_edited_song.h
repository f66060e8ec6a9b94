// upload_edited_song: tells the web service the new tags of a song the user
// edited. A song that was uploaded before (it has a server id) is first
// removed from the service; then it is uploaded again with its current
// tags. The function only builds and posts the requests (whatever the
// account state); the communication manager sends them.
//
// Threads: any thread; returns at once.
#ifndef HARMOVANTA_CORE2_UPLOADS_UPLOAD_EDITED_SONG_H_
#define HARMOVANTA_CORE2_UPLOADS_UPLOAD_EDITED_SONG_H_

#include "music_library/metadata.h"

namespace core2 {

void upload_edited_song(const song_metadata& song);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_UPLOAD_EDITED_SONG_H_
