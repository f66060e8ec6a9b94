// core2::song_list_request: a request whose own params are "songs", a list
// of server song ids in the poster's order. The base of the calls that ask
// about or tell of songs by id: get_mood_map, remove_songs, get_artwork
// and get_tags.
//
// Threads: as every request (json_request_base.h).
#ifndef HARMOVANTA_CORE2_JSON_RPC_SONG_LIST_REQUEST_H_
#define HARMOVANTA_CORE2_JSON_RPC_SONG_LIST_REQUEST_H_

#include <string>
#include <vector>

#include "json_rpc/json_request.h"

namespace core2 {

class song_list_request : public json_request {
 public:
  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  std::vector<std::string>& songs() { return _songs; }
  const std::vector<std::string>& songs() const { return _songs; }

 protected:
  song_list_request(const handler& completion, const handler& reassign, int type,
                    const char* method, int priority, bool retry);

 private:
  std::vector<std::string> _songs;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_JSON_RPC_SONG_LIST_REQUEST_H_
