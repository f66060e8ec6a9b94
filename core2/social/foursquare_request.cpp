/*
 * Maps a venue search to and from its JSON params, the shared social fields first, then its own
 * through one describe.
 */
#include "social/foursquare_request.h"

#include <cmath>

#include "web_client/json_fields.h"

namespace core2 {
namespace {

// For example, 52.12345678 is scaled to 52123456.78, rounded to 52123457 and returned as
// 52.123457.
double six_decimals(double value) { return std::round(value * 1e6) / 1e6; }

}  // namespace

foursquare_request::foursquare_request(const handler& completion, const handler& reassign)
    : social_request(completion, reassign, type_id, default_priority, "getVenues", "foursquare") {}

// Self is const when writing and mutable when reading, so one body serves both.
template <typename Self, typename V>
void foursquare_request::describe(Self& self, V&& v) {
  v.field_converted("geolat", self.geolat, six_decimals);
  v.field_converted("geolong", self.geolong, six_decimals);
  v.field("limit", self.limit);
  v.field_if_set("q", self.q);
}

void foursquare_request::params_from_json(const picojson::object& params) {
  social_request::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void foursquare_request::params_to_json(picojson::object& params) const {
  social_request::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

}  // namespace core2
