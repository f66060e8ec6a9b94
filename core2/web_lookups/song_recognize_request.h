// core2::song_recognize_request: asks the web service which song an
// uploaded fingerprint belongs to ("song_recognize", type id 11). Params,
// each written only when set (texts not empty, the number not 0):
// "songId" (the upload id of an identification, or a library song's id
// padded to 32 digits), "media_type" ("fp"), "frequency", "endian" ("L"
// for library files) and "source". Priority 80, retried. Its reply is
// core2::song_recognize_response (song_recognize_response.h).
//
// Threads: as every request (json_rpc/json_request_base.h).
#ifndef HARMOVANTA_CORE2_WEB_LOOKUPS_SONG_RECOGNIZE_REQUEST_H_
#define HARMOVANTA_CORE2_WEB_LOOKUPS_SONG_RECOGNIZE_REQUEST_H_

#include <string>

#include "json_rpc/json_request.h"

namespace core2 {

class song_recognize_request : public json_request {
 public:
  static constexpr int type_id = 11;
  static constexpr int default_priority = 80;

  song_recognize_request(const handler& completion, const handler& reassign);

  // Reads the keys it writes, "source" excepted.
  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  std::string song_id;
  std::string media_type;
  int frequency = 0;
  std::string endian;
  std::string source;

 private:
  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_LOOKUPS_SONG_RECOGNIZE_REQUEST_H_
