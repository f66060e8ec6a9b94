/*
 * Maps the two peer look-ups and the reply they share between JSON and plain fields. Each record
 * has a describe template that lists its keys; the reading method passes it a json_fields reader
 * and the writing method a writer, so a key added there works both ways. In requests and replies
 * the base class handles its own members first. After reading, ids_well_formed tells whether the
 * ids found may be used.
 */
#include "web_lookups/peer_requests.h"

#include "web_client/json_fields.h"
#include "web_client/service_id.h"

namespace core2 {

template <typename Self, typename V>
void peer_info::describe(Self& self, V&& v) {
  v.field("userId", self.user_id);
  v.field("publicPort", self.public_port);
  v.field("privatePort", self.private_port);
  v.field("publicAddress", self.public_address);
  // Converts each number by its low 32 bits, since an address can exceed what a signed 32-bit int
  // holds: 3355551936 is 0xC801A8C0, whose bytes from the lowest up are 192, 168, 1 and 200, so it
  // stands for 192.168.1.200.
  v.numbers("privateAddresses", self.private_addresses, json_fields::to_low_bits<std::uint32_t>);
}

void peer_info::from_json(const picojson::object& o) { describe(*this, json_fields::reader(o)); }

void peer_info::to_json(picojson::object& o) const { describe(*this, json_fields::writer(o)); }

get_account_online_peers_request::get_account_online_peers_request(const handler& completion,
                                                                   const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("get_account_online_peers");
}

template <typename Self, typename V>
void get_account_online_peers_request::describe(Self& self, V&& v) {
  v.field("initiate_p2p", self.initiate_p2p);
}

void get_account_online_peers_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void get_account_online_peers_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

get_song_peers_request::get_song_peers_request(const handler& completion, const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("get_song_peers");
}

template <typename Self, typename V>
void get_song_peers_request::describe(Self& self, V&& v) {
  v.field("songId", self.song_id);
}

void get_song_peers_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void get_song_peers_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

template <typename Self, typename V>
void peers_response::describe(Self& self, V&& v) {
  v.field("account", self.account);
  v.field("p2pSessionId", self.p2p_session_id);
  v.field("relayAddress", self.relay_address);
  v.field("relayPort", self.relay_port);
  v.records("peers", self.peers);
}

void peers_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  describe(*this, json_fields::reader(result));
}

void peers_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  describe(*this, json_fields::writer(result));
}

bool peers_response::ids_well_formed() const {
  // The session id may be missing, but a peer must have a user id: one malformed peer makes the
  // whole reply fail, while an empty peer list passes.
  if (!json_response::ids_well_formed() || !is_service_id_or_empty(p2p_session_id)) return false;
  for (const peer_info& peer : peers)
    if (!is_service_id(peer.user_id)) return false;
  return true;
}

}  // namespace core2
