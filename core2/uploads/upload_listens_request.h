// core2::upload_listens_request: sends recorded listens to the web service
// ("upload_listens", type id 7): params "listens", one object per listen
// with "songId", "endTime", "date", "timeZone", "sourceType", "action" and
// "mode". Priority 0 (the plain worker), not retried; the tag carries the
// database id the listens were read from.
//
// Besides what it sends, the request carries the row ids of the listens it
// stands for. They are never written to the wire; on a reply of its own
// type they are handed to the response (upload_listens_response), so that
// the completion can delete exactly those rows once the service took them.
//
// Threads: as every request (json_rpc/json_request_base.h).
#ifndef HARMOVANTA_CORE2_UPLOADS_UPLOAD_LISTENS_REQUEST_H_
#define HARMOVANTA_CORE2_UPLOADS_UPLOAD_LISTENS_REQUEST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "json_rpc/json_request.h"
#include "web_client/json_response.h"

namespace core2 {

// One listen as the service reads it.
struct listen_json_t {
  std::string songId;
  int endTime = 0;
  int date = 0;
  int timeZone = 0;
  std::string sourceType;
  std::string action;
  std::string mode;

  void from_json(const picojson::object& o);
  // Writes all seven keys.
  void to_json(picojson::object& o) const;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class upload_listens_request : public json_request {
 public:
  static constexpr int type_id = 7;
  static constexpr int default_priority = 0;

  upload_listens_request(const handler& completion, const handler& reassign);

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  std::vector<listen_json_t>& listens() { return _listens; }
  const std::vector<listen_json_t>& listens() const { return _listens; }
  // The song_listens row ids of the listens, in the order of listens().
  std::vector<std::int64_t>& listen_ids() { return _listen_ids; }
  const std::vector<std::int64_t>& listen_ids() const { return _listen_ids; }

 protected:
  // Hands the listen ids to a response of its type before the completion.
  void complete(json_response* response, json_error* error, bool& keep) override;

 private:
  std::vector<listen_json_t> _listens;
  std::vector<std::int64_t> _listen_ids;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class upload_listens_response : public json_response {
 public:
  static constexpr int type_id = 7;

  upload_listens_response();

  void result_from_json(const picojson::object& result) override;
  void result_to_json(picojson::object& result) const override;

  // "uploadedListens": how many listens the service counted.
  int uploaded_listens() const { return _uploaded_listens; }
  // The row ids of the request this answers (not part of the reply).
  const std::vector<std::int64_t>& listen_ids() const { return _listen_ids; }
  void set_listen_ids(const std::vector<std::int64_t>& ids) { _listen_ids = ids; }

 private:
  int _uploaded_listens = 0;
  std::vector<std::int64_t> _listen_ids;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_UPLOAD_LISTENS_REQUEST_H_
