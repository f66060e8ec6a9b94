// The bits of a playlist's flags (column playlist_flags of "playlists") as
// C++ constants, and the bits and masks as the literals that SQL texts
// write:
//   - read-only: its songs and name are not edited;
//   - local: not exchanged with other devices;
//   - hidden: not listed;
//   - uploaded: sent to the web service;
//   - made from another device's playlist by the sync merge: deleted at
//     logout when empty.
// A playlist's entry changes are written to the change log only while the
// local and hidden bits are both clear.
//
//   "SELECT playlist_id FROM playlists WHERE (playlist_flags & "
//   HV_SQL_PLAYLIST_READ_ONLY_OR_LOCAL ") = 0"
//
// Thread safety: constants.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_PLAYLIST_FLAGS_H_
#define HARMOVANTA_CORE2_DBSCHEMA_PLAYLIST_FLAGS_H_

#include <cstdint>

#include "dbschema/sql_number.h"

namespace core2 {

constexpr std::int64_t playlist_read_only = 1;
constexpr std::int64_t playlist_local = 2;
constexpr std::int64_t playlist_hidden = 4;
constexpr std::int64_t playlist_uploaded = 8;
constexpr std::int64_t playlist_delete_empty_at_logout = 16;

// The single bits.
#define HV_SQL_PLAYLIST_READ_ONLY "1"
#define HV_SQL_PLAYLIST_LOCAL "2"
#define HV_SQL_PLAYLIST_HIDDEN "4"
#define HV_SQL_PLAYLIST_UPLOADED "8"
#define HV_SQL_PLAYLIST_DELETE_EMPTY_AT_LOGOUT "16"

// The masks: read-only or local (a playlist the sync merge and the user's
// edits leave alone); local or hidden (entry changes not logged); the three
// bits that mark a playlist not the user's own; the four bits the lists
// order playlists by.
#define HV_SQL_PLAYLIST_READ_ONLY_OR_LOCAL "3"
#define HV_SQL_PLAYLIST_LOCAL_OR_HIDDEN "6"
#define HV_SQL_PLAYLIST_READ_ONLY_LOCAL_OR_HIDDEN "7"
#define HV_SQL_PLAYLIST_KIND_BITS "15"

static_assert(sql_number(HV_SQL_PLAYLIST_READ_ONLY) == playlist_read_only, "read-only in SQL");
static_assert(sql_number(HV_SQL_PLAYLIST_LOCAL) == playlist_local, "local in SQL");
static_assert(sql_number(HV_SQL_PLAYLIST_HIDDEN) == playlist_hidden, "hidden in SQL");
static_assert(sql_number(HV_SQL_PLAYLIST_UPLOADED) == playlist_uploaded, "uploaded in SQL");
static_assert(sql_number(HV_SQL_PLAYLIST_DELETE_EMPTY_AT_LOGOUT) == playlist_delete_empty_at_logout,
              "delete-empty-at-logout in SQL");
static_assert(sql_number(HV_SQL_PLAYLIST_READ_ONLY_OR_LOCAL) ==
                  (playlist_read_only | playlist_local),
              "read-only-or-local mask in SQL");
static_assert(sql_number(HV_SQL_PLAYLIST_LOCAL_OR_HIDDEN) == (playlist_local | playlist_hidden),
              "local-or-hidden mask in SQL");
static_assert(sql_number(HV_SQL_PLAYLIST_READ_ONLY_LOCAL_OR_HIDDEN) ==
                  (playlist_read_only | playlist_local | playlist_hidden),
              "not-the-user's mask in SQL");
static_assert(sql_number(HV_SQL_PLAYLIST_KIND_BITS) ==
                  (playlist_read_only | playlist_local | playlist_hidden | playlist_uploaded),
              "ordering mask in SQL");

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_PLAYLIST_FLAGS_H_
