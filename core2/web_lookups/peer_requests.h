// The peer lookups of the web service: where the other devices of the
// account can be reached peer to peer.
//
// core2::get_account_online_peers_request ("get_account_online_peers",
// type id 18, priority 90, not retried): the account's online devices and
// a fresh peer-to-peer session id; params "initiate_p2p" (true unless the
// online-peers poll clears it).
// core2::get_song_peers_request ("get_song_peers", type id 19, priority
// 90, not retried): the same for the devices that hold one song; params
// "songId". Nothing in the player sends it yet.
//
// Both replies hold "account", "p2pSessionId", "relayAddress",
// "relayPort" and "peers" ("userId", "publicPort", "privatePort",
// "publicAddress", "privateAddresses"). Addresses and ports carry bytes in
// network order as the service sends them (the first octet of an address
// is the number's lowest byte); they are passed on unchanged. A number
// beyond 32 bits (an address whose last octet is 128 or more may come as
// 3355551936) is read through a 64-bit integer and keeps its low 32 bits
// (16 for ports).
//
// Threads: as every request and response (json_rpc/json_request_base.h,
// json_response.h).
#ifndef HARMOVANTA_CORE2_WEB_LOOKUPS_PEER_REQUESTS_H_
#define HARMOVANTA_CORE2_WEB_LOOKUPS_PEER_REQUESTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "json_rpc/json_request.h"
#include "web_client/json_response.h"

namespace core2 {

struct peer_info {
  std::string user_id;
  std::uint16_t public_port = 0;
  std::uint16_t private_port = 0;
  std::uint32_t public_address = 0;
  std::vector<std::uint32_t> private_addresses;

  void from_json(const picojson::object& o);
  void to_json(picojson::object& o) const;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class get_account_online_peers_request : public json_request {
 public:
  static constexpr int type_id = 18;
  static constexpr int default_priority = 90;

  get_account_online_peers_request(const handler& completion, const handler& reassign);

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  bool initiate_p2p = true;

 private:
  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class get_song_peers_request : public json_request {
 public:
  static constexpr int type_id = 19;
  static constexpr int default_priority = 90;

  get_song_peers_request(const handler& completion, const handler& reassign);

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  std::string song_id;

 private:
  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

// The reply of both lookups.
class peers_response : public json_response {
 public:
  void result_from_json(const picojson::object& result) override;
  void result_to_json(picojson::object& result) const override;
  // Also the session id and every peer's user id (a device id).
  bool ids_well_formed() const override;

  std::string account;
  std::string p2p_session_id;
  std::uint32_t relay_address = 0;
  std::uint16_t relay_port = 0;
  std::vector<peer_info> peers;

 protected:
  explicit peers_response(int type) { set_id(type); }

 private:
  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class get_account_online_peers_response : public peers_response {
 public:
  static constexpr int type_id = get_account_online_peers_request::type_id;
  get_account_online_peers_response() : peers_response(type_id) {}
};

class get_song_peers_response : public peers_response {
 public:
  static constexpr int type_id = get_song_peers_request::type_id;
  get_song_peers_response() : peers_response(type_id) {}
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_LOOKUPS_PEER_REQUESTS_H_
