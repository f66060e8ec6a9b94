// core2::foursquare_request (type id 23): venues near a place through the
// social endpoint (social_request.h): social method "getVenues", network
// "foursquare", params "geolat" and "geolong" (rounded to six decimals),
// "limit" and "q" (when not empty). Priority 10, not retried. Nothing in
// the player sends it yet; core2::foursquare_response reads its reply.
//
// Threads: as every request and response (json_rpc/json_request_base.h).
#ifndef HARMOVANTA_CORE2_SOCIAL_FOURSQUARE_REQUEST_H_
#define HARMOVANTA_CORE2_SOCIAL_FOURSQUARE_REQUEST_H_

#include <string>

#include "social/social_request.h"

namespace core2 {

class foursquare_request : public social_request {
 public:
  static constexpr int type_id = 23;
  static constexpr int default_priority = 10;

  foursquare_request(const handler& completion, const handler& reassign);

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  double geolat = 0;
  double geolong = 0;
  int limit = 0;
  std::string q;

 private:
  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class foursquare_response : public social_response {
 public:
  static constexpr int type_id = foursquare_request::type_id;
  foursquare_response() : social_response(type_id) {}
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SOCIAL_FOURSQUARE_REQUEST_H_
