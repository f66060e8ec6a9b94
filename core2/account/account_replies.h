// register_account_replies: registers the reply classes of the account: device login, registration,
// features, password and hot songs in the response registry (web_client/json_response_registry.h).
// The core facade calls it when it is made; calling it again changes nothing, and a class a test
// registered for an id before the call stays.
//
// Threads: any thread.
#ifndef HARMOVANTA_CORE2_ACCOUNT_ACCOUNT_REPLIES_H_
#define HARMOVANTA_CORE2_ACCOUNT_ACCOUNT_REPLIES_H_

namespace core2 {

void register_account_replies();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ACCOUNT_ACCOUNT_REPLIES_H_
