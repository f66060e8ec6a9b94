/*
 * Answers a queued request in-process, building the response object directly instead of
 * transmitting a call and parsing its reply.
 */
#include "json_rpc/json_empty_request.h"

#include <memory>

namespace core2 {

json_empty_request::json_empty_request(const handler& completion, const handler& reassign,
                                       int priority)
    : json_request_base(completion, reassign, priority, false) {}

bool json_empty_request::process_request() {
  auto response = std::make_unique<json_empty_response>();
  // No read_reply runs here to copy the tag, so it is set by hand.
  response->set_tag(tag());
  response->set_value(_value);
  bool keep = true;
  complete(response.get(), nullptr, keep);
  // A handler that cleared `keep` took the response over.
  if (!keep) response.release();
  return true;
}

}  // namespace core2
