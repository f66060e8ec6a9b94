/*
 * Builds the multipart form of the two fingerprint uploads: each override sets its action, adds
 * its own parts and then passes the same list to http_request, which adds the common ones.
 */
#include "identify/fingerprint_uploads.h"

namespace core2 {

void song_recognize_http_request::build_fields(
    std::vector<http_multipart_form_field_base*>& fields) {
  set_action("recognize");
  add_text(fields, "media_type", "fp");
  add_binary(fields, "data", data);
  http_request::build_fields(fields);
}

void fingerprint_request::build_fields(std::vector<http_multipart_form_field_base*>& fields) {
  set_action("fingerprint");
  add_text(fields, "upload_id", upload_id);
  add_text(fields, "fp", "yes");
  add_text(fields, "type", "fingerprint");
  add_text(fields, "media_type", "fp");
  add_binary(fields, "data", data);
  http_request::build_fields(fields);
}

}  // namespace core2
