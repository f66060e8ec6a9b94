// register_upload_replies: registers the reply classes of the uploads: songs, playlists, removed
// songs and listens in the response registry (web_client/json_response_registry.h). The core facade
// calls it when it is made; calling it again changes nothing, and a class a test registered for an
// id before the call stays.
//
// Threads: any thread.
#ifndef HARMOVANTA_CORE2_UPLOADS_UPLOAD_REPLIES_H_
#define HARMOVANTA_CORE2_UPLOADS_UPLOAD_REPLIES_H_

namespace core2 {

void register_upload_replies();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_UPLOAD_REPLIES_H_
