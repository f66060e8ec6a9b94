// core2::account_get_hot_songs_request: asks for the account's most played
// songs ("account_get_hot_songs", type id 20): params "hotSongsLimit".
// Priority 50, retried. Nothing in the player sends it yet; its reply is
// read all the same.
//
// core2::account_get_hot_songs_response: "account", "hotSongs" (server
// ids) and "weights" (one number per song).
//
// Threads: as every request and response (json_rpc/json_request_base.h,
// json_response.h).
#ifndef HARMOVANTA_CORE2_ACCOUNT_ACCOUNT_GET_HOT_SONGS_REQUEST_H_
#define HARMOVANTA_CORE2_ACCOUNT_ACCOUNT_GET_HOT_SONGS_REQUEST_H_

#include <string>
#include <vector>

#include "json_rpc/json_request.h"
#include "web_client/json_response.h"

namespace core2 {

class account_get_hot_songs_request : public json_request {
 public:
  static constexpr int type_id = 20;
  static constexpr int default_priority = 50;

  account_get_hot_songs_request(const handler& completion, const handler& reassign);

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  // Up to 256 bytes and 4 values for each song asked for (its id and
  // weight).
  reply_bound max_reply() const override;

  int hot_songs_limit() const { return _hot_songs_limit; }
  void set_hot_songs_limit(int limit) { _hot_songs_limit = limit; }

 private:
  int _hot_songs_limit = 0;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class account_get_hot_songs_response : public json_response {
 public:
  static constexpr int type_id = account_get_hot_songs_request::type_id;

  account_get_hot_songs_response();

  void result_from_json(const picojson::object& result) override;
  void result_to_json(picojson::object& result) const override;
  // Also the server ids of "hotSongs".
  bool ids_well_formed() const override;

  const std::string& account() const { return _account; }
  const std::vector<std::string>& hot_songs() const { return _hot_songs; }
  const std::vector<double>& weights() const { return _weights; }

 private:
  std::string _account;
  std::vector<std::string> _hot_songs;
  std::vector<double> _weights;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ACCOUNT_ACCOUNT_GET_HOT_SONGS_REQUEST_H_
