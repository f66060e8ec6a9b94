/*
 * Holds the virtual destructor through which requests are deleted by base pointer.
 */
#include "web_client/comm_request.h"

namespace core2 {

comm_request::~comm_request() = default;

}  // namespace core2
