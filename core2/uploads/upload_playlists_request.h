// core2::upload_playlists_request: sends the playlists marked for upload
// ("upload_playlists", type id 4): params "playlists", one object per
// playlist with its "name" and "songs" (the server ids of its songs in
// playlist order). Priority 0, not retried.
//
// core2::upload_playlists_response: "uploadedPlaylists", how many the
// service took (0 until read).
//
// Threads: as every request and response (json_rpc/json_request_base.h,
// json_response.h).
#ifndef HARMOVANTA_CORE2_UPLOADS_UPLOAD_PLAYLISTS_REQUEST_H_
#define HARMOVANTA_CORE2_UPLOADS_UPLOAD_PLAYLISTS_REQUEST_H_

#include <string>
#include <vector>

#include "json_rpc/json_request.h"
#include "web_client/json_response.h"

namespace core2 {

struct upload_playlist_json_t {
  std::string name;
  std::vector<std::string> songs;

  void from_json(const picojson::object& o);
  void to_json(picojson::object& o) const;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class upload_playlists_request : public json_request {
 public:
  static constexpr int type_id = 4;
  static constexpr int default_priority = 0;

  upload_playlists_request(const handler& completion, const handler& reassign);

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  std::vector<upload_playlist_json_t>& playlists() { return _playlists; }
  const std::vector<upload_playlist_json_t>& playlists() const { return _playlists; }

 private:
  std::vector<upload_playlist_json_t> _playlists;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class upload_playlists_response : public json_response {
 public:
  static constexpr int type_id = upload_playlists_request::type_id;

  upload_playlists_response();

  void result_from_json(const picojson::object& result) override;
  void result_to_json(picojson::object& result) const override;

  int uploaded_playlists() const { return _uploaded_playlists; }

 private:
  int _uploaded_playlists = 0;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_UPLOAD_PLAYLISTS_REQUEST_H_
