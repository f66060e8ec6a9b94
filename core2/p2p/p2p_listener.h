// core2::p2p_listener: what the peer-to-peer manager tells the service
// above it (the synchronization manager) about the service's health.
//
// Codes given to notify_p2p: -4 no service, -5 service not running, -333
// rendezvous server name not resolved, -666 the service could not start;
// 10 / 20 / -1 a transfer without a saver record ended (resource not
// available / terminated / failed).
//
// Threads: called from any thread (the caller's, the service loop's or the
// async queue's worker), never with the manager's lock held.
#ifndef HARMOVANTA_CORE2_P2P_P2P_LISTENER_H_
#define HARMOVANTA_CORE2_P2P_P2P_LISTENER_H_

namespace core2 {

class p2p_listener {
 public:
  virtual ~p2p_listener() = default;
  virtual void notify_p2p(int code) = 0;
  // The rendezvous report: pings sent, ping responses, symmetric NAT, UDP
  // connectivity. Repeats of the same report are not told.
  virtual void notify_p2p_status(unsigned pings, unsigned responses, bool symmetric_nat,
                                 bool udp) = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_P2P_P2P_LISTENER_H_
