// core2::remove_songs_request: tells the web service that songs left the
// user's library ("remove_songs", type id 6): params "songs", the songs'
// server ids. Priority 50, not retried; the tag carries a database id.
//
// Threads: as every request (json_request_base.h).
#ifndef HARMOVANTA_CORE2_COMMUNICATION_REMOVE_SONGS_REQUEST_H_
#define HARMOVANTA_CORE2_COMMUNICATION_REMOVE_SONGS_REQUEST_H_

#include <string>
#include <vector>

#include "communication/json_request.h"

namespace core2 {

class remove_songs_request : public json_request {
 public:
  static constexpr int type_id = 6;
  static constexpr int default_priority = 50;

  remove_songs_request(const handler& completion, const handler& reassign);

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  std::vector<std::string>& songs() { return _songs; }
  const std::vector<std::string>& songs() const { return _songs; }

 private:
  std::vector<std::string> _songs;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_COMMUNICATION_REMOVE_SONGS_REQUEST_H_
