/*
 * Chains four libraries' reply registrations behind one call.
 */
#include "core_facade/web_service_replies.h"

#include "account/account_replies.h"
#include "social/social_replies.h"
#include "uploads/upload_replies.h"
#include "web_lookups/service_replies.h"

namespace core2 {

// Keeps no guard of its own, so each registration must itself tolerate repeated and concurrent
// calls.
void register_web_service_replies() {
  register_account_replies();
  register_upload_replies();
  register_social_replies();
  register_service_replies();
}

}  // namespace core2
