// stand_in::online_peers_reply: the piece of the web service's
// "get_account_online_peers" that the rendezvous servers know - the p2p
// session id and, for every online device of the account, its addresses
// in the reply's number forms. The web stand-in turns it into JSON:
//
//   "p2pSessionId": p2p_session_id,
//   "peers": [{"userId", "publicPort", "privatePort", "publicAddress",
//              "privateAddresses": [...]}, ...]
//
// Addresses and ports travel as numbers that hold their network-order
// bytes least significant byte first: the first octet of an address is the
// number's lowest byte, a port's high byte is the number's lowest byte.
//
// Threads: as the rendezvous server's member functions.
#ifndef HARMOVANTA_SERVER_RENDEZVOUS_WEB_PEERS_H_
#define HARMOVANTA_SERVER_RENDEZVOUS_WEB_PEERS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "rendezvous_server.h"

namespace stand_in {

struct web_peer {
  std::string user_id;
  uint16_t public_port = 0;
  uint16_t private_port = 0;
  uint32_t public_address = 0;
  std::vector<uint32_t> private_addresses;  // the non-zero local addresses
};

struct online_peers_reply {
  std::string p2p_session_id;  // empty unless a session was opened
  std::vector<web_peer> peers;
};

// The reply for device `requester_id` asking about `account_devices` (its
// account's other devices; empty: every online device). With
// `initiate_p2p` a session is opened and every device of it gets its PONG.
online_peers_reply online_peers(rendezvous_server& server, const std::string& requester_id,
                                bool initiate_p2p,
                                const std::vector<std::string>& account_devices = {});

// One device in the reply's number forms.
web_peer to_web_peer(const rendezvous_peer& peer);

}  // namespace stand_in

#endif  // HARMOVANTA_SERVER_RENDEZVOUS_WEB_PEERS_H_
