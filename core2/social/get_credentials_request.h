// core2::get_credentials_request (type id 25): asks the social endpoint
// (social_request.h) whether the user's account is linked to a network:
// social method "getCredentials", the network set by the caller. Priority
// 75 (the retrying worker), not retried. Nothing in the player sends it
// yet; core2::get_credentials_response reads its reply (code 300 with the
// url where the user links the network).
//
// Threads: as every request and response (json_rpc/json_request_base.h).
#ifndef HARMOVANTA_CORE2_SOCIAL_GET_CREDENTIALS_REQUEST_H_
#define HARMOVANTA_CORE2_SOCIAL_GET_CREDENTIALS_REQUEST_H_

#include "social/social_request.h"

namespace core2 {

class get_credentials_request : public social_request {
 public:
  static constexpr int type_id = 25;
  static constexpr int default_priority = 75;

  get_credentials_request(const handler& completion, const handler& reassign);
};

class get_credentials_response : public social_response {
 public:
  static constexpr int type_id = get_credentials_request::type_id;
  get_credentials_response() : social_response(type_id) {}
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SOCIAL_GET_CREDENTIALS_REQUEST_H_
