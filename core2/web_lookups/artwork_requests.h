// The artwork calls of the web service.
//
// core2::get_artwork_request ("get_artwork", type id 8): candidate images
// for songs, params "songs" (server ids, in the poster's order). Its
// priority is the poster's; not retried.
// core2::get_artwork_high_priority_request (type id 9): the same call for
// urgent and editor lookups, at the poster's priority + 1000; the service
// tells the two apart by "id" alone, and the id selects the reply class.
// Their replies, core2::get_artwork_response and
// core2::get_artwork_high_priority_response, hold "artworks": groups of
// songs ("songIds") with their candidate images ("urls": "url", "width",
// "height"), in the service's order of preference.
//
// core2::artwork_preference_request ("artwork_preference", type id 10):
// the images the user chose, params "preferences" ("songId", "url").
// Priority 0, not retried. Its reply holds "artworkPreferences".
//
// Threads: as every request and response (json_rpc/json_request_base.h,
// json_response.h).
#ifndef HARMOVANTA_CORE2_WEB_LOOKUPS_ARTWORK_REQUESTS_H_
#define HARMOVANTA_CORE2_WEB_LOOKUPS_ARTWORK_REQUESTS_H_

#include <string>
#include <vector>

#include "json_rpc/json_request.h"
#include "json_rpc/song_list_request.h"
#include "web_client/json_response.h"

namespace core2 {

struct artwork_url_entry {
  std::string url;
  int width = 0;
  int height = 0;

  void from_json(const picojson::object& o);
  void to_json(picojson::object& o) const;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

struct artwork_reply_entry {
  std::vector<std::string> song_ids;
  std::vector<artwork_url_entry> urls;

  void from_json(const picojson::object& o);
  void to_json(picojson::object& o) const;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

struct artwork_preference_entry {
  std::string song_id;
  std::string url;

  void from_json(const picojson::object& o);
  void to_json(picojson::object& o) const;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class get_artwork_request : public song_list_request {
 public:
  static constexpr int type_id = 8;

  get_artwork_request(const handler& completion, const handler& reassign, int priority);

  // Up to 4 KB and 64 values for each song asked about: a group of its
  // own with its id and eight addresses, each with its size (62 values).
  reply_bound max_reply() const override;

 protected:
  get_artwork_request(const handler& completion, const handler& reassign, int priority, int type);
};

class get_artwork_high_priority_request : public get_artwork_request {
 public:
  static constexpr int type_id = 9;
  // Added to the poster's priority.
  static constexpr int priority_boost = 1000;

  get_artwork_high_priority_request(const handler& completion, const handler& reassign,
                                    int priority);
};

class get_artwork_response : public json_response {
 public:
  static constexpr int type_id = get_artwork_request::type_id;

  get_artwork_response();

  void result_from_json(const picojson::object& result) override;
  void result_to_json(picojson::object& result) const override;
  // Also the server ids of each artwork's songs.
  bool ids_well_formed() const override;

  std::vector<artwork_reply_entry>& artworks() { return _artworks; }
  const std::vector<artwork_reply_entry>& artworks() const { return _artworks; }

 protected:
  explicit get_artwork_response(int type) { set_id(type); }

 private:
  std::vector<artwork_reply_entry> _artworks;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class get_artwork_high_priority_response : public get_artwork_response {
 public:
  static constexpr int type_id = get_artwork_high_priority_request::type_id;

  get_artwork_high_priority_response() : get_artwork_response(type_id) {}
};

class artwork_preference_request : public json_request {
 public:
  static constexpr int type_id = 10;
  static constexpr int default_priority = 0;

  artwork_preference_request(const handler& completion, const handler& reassign);

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  std::vector<artwork_preference_entry>& preferences() { return _preferences; }
  const std::vector<artwork_preference_entry>& preferences() const { return _preferences; }

 private:
  std::vector<artwork_preference_entry> _preferences;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class artwork_preference_response : public json_response {
 public:
  static constexpr int type_id = artwork_preference_request::type_id;

  artwork_preference_response();

  void result_from_json(const picojson::object& result) override;
  void result_to_json(picojson::object& result) const override;

  double artwork_preferences() const { return _artwork_preferences; }

 private:
  double _artwork_preferences = 0;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_LOOKUPS_ARTWORK_REQUESTS_H_
