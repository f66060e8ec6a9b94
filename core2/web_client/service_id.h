// The form of the ids the web service gives: a song's server id and upload
// id, a device's user id, a peer-to-peer session id. The service's own are
// 32 hexadecimal digits (the stand-in's upload ids "up-" and 16), and the
// form taken is wider than that but bounded: 1 to 64 bytes of printable
// ASCII (0x20 to 0x7e). Every reply's ids are held to it before anything
// of the reply is taken (json_response::ids_well_formed): a reply with an
// id of another form is no usable reply.
//
//   if (!is_service_id(id)) ...  // refuse the reply
//
// Thread safety: pure functions.
#ifndef HARMOVANTA_CORE2_WEB_CLIENT_SERVICE_ID_H_
#define HARMOVANTA_CORE2_WEB_CLIENT_SERVICE_ID_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core2 {

// The longest id taken from the service, in bytes (as long as a device id
// a peer may name, synchronization/peer_bounds.h).
constexpr std::size_t kServiceIdMax = 64;

// Whether `id` has the form of the service's ids.
bool is_service_id(std::string_view id);
// The same, where the protocol lets the reply leave the id empty (a song
// the service gave no server id, a reply without a userId).
bool is_service_id_or_empty(std::string_view id);
// Whether every id of the list has the form.
bool are_service_ids(const std::vector<std::string>& ids);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_CLIENT_SERVICE_ID_H_
