// register_web_service_replies: registers the reply classes of every
// feature over the web client (uploads, account, social, look-ups), each by
// the registration call its library offers. The core facade calls it when
// it is made, before any request is sent; programs and tests that send
// requests without the facade call it themselves. Calling it again changes
// nothing.
//
// Threads: any thread.
#ifndef HARMOVANTA_CORE2_CORE_FACADE_WEB_SERVICE_REPLIES_H_
#define HARMOVANTA_CORE2_CORE_FACADE_WEB_SERVICE_REPLIES_H_

namespace core2 {

void register_web_service_replies();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_FACADE_WEB_SERVICE_REPLIES_H_
