// core2::download_request: a GET of one URL run by the communication
// manager; the base of the artwork downloads, which replace its work with
// their own (download_artwork_request.h, download_artwork_request2.h).
//
// Its own work: GET the url (no content-type check; the HTTP client caps
// the body), then the completion gets (0, tag, bytes) and the request
// counts as done, or (-1, tag, bytes) after the error line
// "download_request::process_request: url = <url>" and it counts as
// failed.
//
// Threads: built by the poster, then owned and run by the communication
// manager; the completion runs on the worker.
#ifndef HARMOVANTA_CORE2_ARTWORKS_DOWNLOAD_REQUEST_H_
#define HARMOVANTA_CORE2_ARTWORKS_DOWNLOAD_REQUEST_H_

#include <cstdint>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/signals2/signal.hpp>

#include "web_client/comm_request.h"

namespace core2 {

class download_request : public comm_request {
 public:
  using bytes_t = std::vector<std::uint8_t>;
  using completion_signature = void(int, int, const bytes_t&);
  using completion = boost::function<completion_signature>;

  // `done` may be empty.
  download_request(const completion& done, int priority, bool retry);

  bool process_request() override;

  const std::string& url() const { return _url; }
  void set_url(const std::string& url) { _url = url; }
  const bytes_t& bytes() const { return _bytes; }

 protected:
  bytes_t _bytes;

 private:
  std::string _url;
  boost::signals2::signal<completion_signature> _completion;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ARTWORKS_DOWNLOAD_REQUEST_H_
