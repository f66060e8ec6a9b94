/*
 * Fetches one URL into the byte buffer and reports the outcome through a signal.
 */
#include "artworks/download_request.h"

#include "utils/log.h"
#include "web_client/http_client.h"

namespace core2 {

download_request::download_request(const completion& done, int priority, bool retry)
    : comm_request(priority, retry) {
  // An empty completion is left unconnected; emitting the signal then calls nothing.
  if (done) _completion.connect(done);
}

bool download_request::process_request() {
  if (http_client::instance().get(_url, _bytes, std::string()) != 0) {
    write_error_log("download_request::process_request: url = %s", _url.c_str());
    _completion(-1, tag(), _bytes);
    return false;
  }
  _completion(0, tag(), _bytes);
  return true;
}

}  // namespace core2
