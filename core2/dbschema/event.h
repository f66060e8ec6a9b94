// core2::event: a row of the table "events" of the library database. The
// table belongs to the file format; nothing in the program writes or reads
// it.
//
// Thread safety: a plain record; one thread uses a record at a time.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_EVENT_H_
#define HARMOVANTA_CORE2_DBSCHEMA_EVENT_H_

#include <cstdint>
#include <string>

#include "orm/column.h"
#include "orm/table.h"

namespace core2 {

struct event {
  static constexpr const char* table_name = "events";
  static const orm::table& table() { return orm::table_of<event>(); }

  std::int64_t event_id = 0;
  std::int64_t event_timestamp = 0;
  std::string event_context;
  std::string event_action;

  template <typename V>
  void describe(V& v) {
    v.visit_column(event_id, "event_id", orm::kAutoKey);
    v.visit_column(event_timestamp, "event_timestamp", 0);
    v.visit_column(event_context, "event_context", 0);
    v.visit_column(event_action, "event_action", 0);
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_EVENT_H_
