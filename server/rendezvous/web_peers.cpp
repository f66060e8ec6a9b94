/*
 * Builds the web reply from the rendezvous server's peer records: online_peers takes them from a
 * newly opened session or from a plain listing, then passes each through to_web_peer, keeping
 * their order.
 */
#include "web_peers.h"

#include <cstring>

namespace stand_in {

namespace {

// The address's four bytes in memory order are its octets; the number
// holds the first octet in its lowest byte.
uint32_t address_number(uint32_t network_order) {
  unsigned char octets[4];
  std::memcpy(octets, &network_order, 4);
  return static_cast<uint32_t>(octets[0]) | static_cast<uint32_t>(octets[1]) << 8 |
         static_cast<uint32_t>(octets[2]) << 16 | static_cast<uint32_t>(octets[3]) << 24;
}

// Swaps the two bytes; the cast drops what the left shift pushes past 16 bits, so 8080 (0x1F90)
// becomes 36895 (0x901F).
uint16_t port_number(uint16_t port) { return static_cast<uint16_t>((port >> 8) | (port << 8)); }

}  // namespace

web_peer to_web_peer(const rendezvous_peer& peer) {
  web_peer out;
  // Cuts the id at its first NUL; with none, find gives npos and substr keeps the whole id.
  out.user_id = peer.id.substr(0, peer.id.find('\0'));
  out.public_port = port_number(peer.public_port);
  out.private_port = port_number(peer.private_port);
  out.public_address = address_number(peer.public_ip);
  for (uint32_t ip : peer.local_ips)
    if (ip != 0) out.private_addresses.push_back(address_number(ip));
  return out;
}

online_peers_reply online_peers(rendezvous_server& server, const std::string& requester_id,
                                bool initiate_p2p,
                                const std::vector<std::string>& account_devices) {
  online_peers_reply reply;
  std::vector<rendezvous_peer> peers;
  if (initiate_p2p) {
    rendezvous_session session = server.open_session(requester_id, account_devices);
    reply.p2p_session_id = session.id;
    // Taken from the session itself, so the peers listed belong to the id returned.
    peers = session.peers;
  } else {
    peers = server.online(requester_id, account_devices);
  }
  for (const rendezvous_peer& peer : peers) reply.peers.push_back(to_web_peer(peer));
  return reply;
}

}  // namespace stand_in
