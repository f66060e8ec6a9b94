#include "core_facade/web_service_replies.h"

#include "communication/account_replies.h"
#include "communication/service_replies.h"
#include "communication/social_replies.h"
#include "communication/upload_replies.h"

namespace core2 {

void register_web_service_replies() {
  register_account_replies();
  register_upload_replies();
  register_social_replies();
  register_service_replies();
}

}  // namespace core2
