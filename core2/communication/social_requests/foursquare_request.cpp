/*
 * Reads and writes the parameters of a "getVenues" call for foursquare: a position, a limit and an
 * optional search text.
 */
#include "communication/social_requests/foursquare_request.h"

#include <cmath>

#include "communication/json_fields.h"

namespace core2 {
namespace {

// Rounds halves away from zero: -0.1234567 becomes -123457 after scaling, then -0.123457.
double six_decimals(double value) { return std::round(value * 1e6) / 1e6; }

}  // namespace

foursquare_request::foursquare_request(const handler& completion, const handler& reassign)
    : social_request(completion, reassign, type_id, default_priority, "getVenues", "foursquare") {}

void foursquare_request::params_from_json(const picojson::object& params) {
  social_request::params_from_json(params);
  json_fields::read(params, "geolat", geolat);
  json_fields::read(params, "geolong", geolong);
  json_fields::read(params, "limit", limit);
  json_fields::read(params, "q", q);
}

void foursquare_request::params_to_json(picojson::object& params) const {
  social_request::params_to_json(params);
  // Rounds only what is sent; the members keep their full precision.
  json_fields::write(params, "geolat", six_decimals(geolat));
  json_fields::write(params, "geolong", six_decimals(geolong));
  json_fields::write(params, "limit", limit);
  // An empty text leaves the key out.
  json_fields::write_if_set(params, "q", q);
}

}  // namespace core2
