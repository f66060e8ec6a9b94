// The two fingerprint uploads (http_request.h), the fingerprint being the
// little-endian 32-bit words of the sub-band fingerprinter:
//
// core2::song_recognize_http_request, action "recognize": a recording's
//   fingerprint under a fresh upload id, before "song_recognize" asks what
//   it was. Parts: "media_type" = "fp", "data" (the file part), "user",
//   "action", "song" = the upload id.
// core2::fingerprint_request, action "fingerprint": a played song's
//   fingerprint, stored by the web service for that song. Parts:
//   "upload_id", "fp" = "yes", "type" = "fingerprint", "media_type" = "fp",
//   "data", "user", "action", "song" = the song's server id.
//
// Threads: as http_request.
#ifndef HARMOVANTA_CORE2_IDENTIFY_FINGERPRINT_UPLOADS_H_
#define HARMOVANTA_CORE2_IDENTIFY_FINGERPRINT_UPLOADS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "web_client/http_request.h"

namespace core2 {

class song_recognize_http_request : public http_request {
 public:
  using http_request::http_request;

  void build_fields(std::vector<http_multipart_form_field_base*>& fields) override;

  std::vector<std::uint8_t> data;
};

class fingerprint_request : public http_request {
 public:
  using http_request::http_request;

  void build_fields(std::vector<http_multipart_form_field_base*>& fields) override;

  std::string upload_id;
  std::vector<std::uint8_t> data;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IDENTIFY_FINGERPRINT_UPLOADS_H_
