/*
 * Fixes the social method to "getCredentials" and starts with an empty network name.
 */
#include "social/get_credentials_request.h"

namespace core2 {

get_credentials_request::get_credentials_request(const handler& completion, const handler& reassign)
    : social_request(completion, reassign, type_id, default_priority, "getCredentials", "") {}

}  // namespace core2
