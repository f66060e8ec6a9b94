// The resource ids of peer-to-peer requests, naming what a peer serves:
//   "d*sp<N>;rd"  two-way sync: the database diff after change-log id N,
//                 and a request that the peer later pulls our changes
//   "d*sp<N>"     pull: the database diff after change-log id N
//   "rd"          push request: the peer only notes that it should pull
//   "s*si<server id>*h<content hash>"  a song file
// Header only, so that the records that carry a song's id need no library.
//
// Threads: pure functions.
#ifndef HARMOVANTA_CORE2_P2P_RESOURCE_IDS_H_
#define HARMOVANTA_CORE2_P2P_RESOURCE_IDS_H_

#include <cstdint>
#include <string>

namespace core2 {

// "d*sp<N>;rd" when `two_way`, else "d*sp<N>"; N is the peer's last
// change-log id that this device has merged.
inline std::string database_resource_id(std::int64_t last_merged, bool two_way) {
  std::string id = "d*sp" + std::to_string(last_merged);
  if (two_way) id += ";rd";
  return id;
}

inline std::string push_resource_id() { return "rd"; }

// "s*si" + server id, then "*h" + the content hash as signed decimal text
// when that text is not empty.
inline std::string song_resource_id(const std::string& server_id, const std::string& hash_text) {
  std::string id = "s*si" + server_id;
  if (!hash_text.empty()) id += "*h" + hash_text;
  return id;
}

}  // namespace core2

#endif  // HARMOVANTA_CORE2_P2P_RESOURCE_IDS_H_
