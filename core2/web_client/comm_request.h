// core2::comm_request: one piece of work for the communication manager (a
// web-service call, a download, an upload).
//
// The poster builds it with `new`, may set its tag, and posts it; from then
// on the manager owns it, runs `process_request` on one of its workers and
// deletes it. Requests of priority 50 and more go to the retrying worker,
// which runs a failed request again after a back-off when its retry flag is
// set; the others run once.
//
// Threads: `process_request` runs on a communication worker (or on the
// caller's thread through communication_manager::process_now), with no lock
// of the manager held, so it may post further requests.
#ifndef HARMOVANTA_CORE2_WEB_CLIENT_COMM_REQUEST_H_
#define HARMOVANTA_CORE2_WEB_CLIENT_COMM_REQUEST_H_

namespace core2 {

class comm_request {
 public:
  comm_request(int priority, bool retry) : _retry(retry), _priority(priority) {}
  virtual ~comm_request();

  comm_request(const comm_request&) = delete;
  comm_request& operator=(const comm_request&) = delete;

  // Does the work and tells whoever waits for it. True when the request
  // reached its peer and its outcome was delivered; false counts as a
  // failure (and is retried on the retrying worker when the flag is set).
  virtual bool process_request() = 0;

  // A number of the poster's, handed back with the outcome; 0 unless set.
  int tag() const { return _tag; }
  void set_tag(int tag) { _tag = tag; }
  bool retry() const { return _retry; }
  int priority() const { return _priority; }

 private:
  int _tag = 0;
  bool _retry;
  int _priority;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_CLIENT_COMM_REQUEST_H_
