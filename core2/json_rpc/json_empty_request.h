// core2::json_empty_request: a request that sends nothing. When its worker
// takes it from the queue it answers its own completion with a
// json_empty_response carrying its tag and value. Since a queue runs its
// requests by priority and, among equal priorities, in posting order, the
// completion fires only after the requests queued before it at its priority
// or above: a barrier behind, say, a batch of uploads (posted at 60, in the
// retrying worker's queue).
//
// Threads: as every request (json_request_base.h).
#ifndef HARMOVANTA_CORE2_JSON_RPC_JSON_EMPTY_REQUEST_H_
#define HARMOVANTA_CORE2_JSON_RPC_JSON_EMPTY_REQUEST_H_

#include "json_rpc/json_request_base.h"
#include "web_client/json_response.h"

namespace core2 {

class json_empty_request : public json_request_base {
 public:
  json_empty_request(const handler& completion, const handler& reassign, int priority);

  // Answers the completion at once, without any network traffic; true.
  bool process_request() override;

  // A number of the poster's, handed back in the response.
  int value() const { return _value; }
  void set_value(int value) { _value = value; }

 private:
  int _value = 0;
};

class json_empty_response : public json_response {
 public:
  int value() const { return _value; }
  void set_value(int value) { _value = value; }

 private:
  int _value = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_JSON_RPC_JSON_EMPTY_REQUEST_H_
