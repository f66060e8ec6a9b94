/*
 * Asks the web service which peers are online for an account or hold a song, and reads the answer.
 * The requests differ in one parameter each, while peers_response reads the session and relay data
 * together with a list of peer_info records. The JSON key names in each reader and its writer must
 * stay the same, or a written message no longer reads back.
 */
#include "communication/peer_requests.h"

#include "communication/json_fields.h"

namespace core2 {

// A key that is missing or of the wrong kind leaves its member as it was, so a partly filled peer
// is still accepted.
void peer_info::from_json(const picojson::object& o) {
  json_fields::read(o, "userId", user_id);
  json_fields::read(o, "publicPort", public_port);
  json_fields::read(o, "privatePort", private_port);
  json_fields::read(o, "publicAddress", public_address);
  // The elements are unsigned 32-bit numbers. Values from 2147483648 up do not fit an int, and
  // to_int would refuse them, hence the separate converter.
  json_fields::read_numbers(o, "privateAddresses", private_addresses,
                            json_fields::to_low_bits<std::uint32_t>);
}

void peer_info::to_json(picojson::object& o) const {
  json_fields::write(o, "userId", user_id);
  json_fields::write(o, "publicPort", public_port);
  json_fields::write(o, "privatePort", private_port);
  json_fields::write(o, "publicAddress", public_address);
  json_fields::write_numbers(o, "privateAddresses", private_addresses);
}

// Not retried: the last argument is false, as it is for get_song_peers_request.
get_account_online_peers_request::get_account_online_peers_request(const handler& completion,
                                                                   const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("get_account_online_peers");
}

void get_account_online_peers_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  json_fields::read(params, "initiate_p2p", initiate_p2p);
}

void get_account_online_peers_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  json_fields::write(params, "initiate_p2p", initiate_p2p);
}

get_song_peers_request::get_song_peers_request(const handler& completion, const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("get_song_peers");
}

void get_song_peers_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  json_fields::read(params, "songId", song_id);
}

void get_song_peers_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  json_fields::write(params, "songId", song_id);
}

void peers_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  json_fields::read(result, "account", account);
  json_fields::read(result, "p2pSessionId", p2p_session_id);
  json_fields::read(result, "relayAddress", relay_address);
  json_fields::read(result, "relayPort", relay_port);
  // An array replaces the earlier peers, and elements that are not objects are skipped; without
  // the key the old list stays.
  json_fields::read_records(result, "peers", peers);
}

void peers_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  json_fields::write(result, "account", account);
  json_fields::write(result, "p2pSessionId", p2p_session_id);
  json_fields::write(result, "relayAddress", relay_address);
  json_fields::write(result, "relayPort", relay_port);
  // An empty list is still written, as an empty array, which clears the list of whoever reads it
  // back.
  json_fields::write_records(result, "peers", peers);
}

}  // namespace core2
