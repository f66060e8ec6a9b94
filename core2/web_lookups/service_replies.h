// register_service_replies: registers the reply classes of the look-ups: mood maps, artworks,
// recognised songs, tags and peers in the response registry (web_client/json_response_registry.h).
// The core facade calls it when it is made; calling it again changes nothing, and a class a test
// registered for an id before the call stays.
//
// Threads: any thread.
#ifndef HARMOVANTA_CORE2_WEB_LOOKUPS_SERVICE_REPLIES_H_
#define HARMOVANTA_CORE2_WEB_LOOKUPS_SERVICE_REPLIES_H_

namespace core2 {

void register_service_replies();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_LOOKUPS_SERVICE_REPLIES_H_
