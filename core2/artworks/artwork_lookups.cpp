/*
 * Reads song ids with the caller's SQL and posts them as background look-ups, whose replies go
 * back to the artwork manager through get_artwork_callback.
 */
#include "artworks/artwork_lookups.h"

#include <algorithm>
#include <string>
#include <vector>

#include <boost/bind/bind.hpp>

#include "artworks/artwork_manager.h"
#include "core/dbo_manager.h"
#include "utils/log.h"
#include "web_client/communication_manager.h"
#include "web_lookups/artwork_requests.h"

namespace core2 {

int post_artwork_lookups(const char* sql, int db_id) {
  orm::dbo& db = dbo_manager::instance().dbo(db_id);
  std::vector<std::string> ids;
  const orm::query_result read = db.select_strings(sql, ids);
  if (!read) {
    write_error_log("post_artwork_lookups: %s", read.status().message().c_str());
    return 0;
  }
  using namespace boost::placeholders;
  artwork_manager& manager = artwork_manager::instance();
  int posted = 0;
  // Each pass copies the half-open range [first, last) into its own request. With 250 ids the
  // ranges are 0-100, 100-200 and 200-250, so three requests are posted; with no ids the loop is
  // skipped and the answer is 0.
  for (std::size_t first = 0; first < ids.size(); first += artwork_manager::max_batch) {
    const std::size_t last = std::min(ids.size(), first + artwork_manager::max_batch);
    auto* request = new get_artwork_request(
        boost::bind(&artwork_manager::get_artwork_callback, &manager, _1, _2, _3),
        json_request::handler(), 0);
    request->songs().assign(ids.begin() + first, ids.begin() + last);
    request->set_tag(db_id);
    communication_manager::instance().post(request);
    ++posted;
  }
  return posted;
}

}  // namespace core2
