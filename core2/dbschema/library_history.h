// library_history: which history the change log of a library file belongs
// to. Change-log positions alone cannot tell: a library restored from an
// older copy of itself, or copied to another machine, writes its next
// changes at positions its peers have already merged, often with the same
// row ids and in the same second.
//
// Every opening of the library by the program begins a history epoch: a
// random token noted with the first position the epoch writes, under the
// kv_store key "history_epochs" ("<first position>:<token>" entries,
// oldest first, separated by ';'; at most kMaxHistoryEpochs). A change at
// position p belongs to the last epoch that begins at or before p. Two
// files that hold the same token for p share their history up to p; a
// restored or copied file, once opened, writes its next changes under a
// new token. An epoch in which nothing was written is replaced by the
// next one. Positions before the first epoch (written by earlier
// programs) have no token.
//
// Thread safety: each function works on the connection it is given, on
// that connection's thread; begin_history_epoch needs no open transaction.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_LIBRARY_HISTORY_H_
#define HARMOVANTA_CORE2_DBSCHEMA_LIBRARY_HISTORY_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "orm/status.h"

namespace orm {
class dbo;
}

namespace core2 {

inline constexpr const char* kHistoryEpochsKey = "history_epochs";
inline constexpr std::size_t kMaxHistoryEpochs = 64;

// Begins a new epoch at the position after the end of the change log, in
// one write transaction. Answers the status of the first step that failed.
orm::status begin_history_epoch(orm::dbo& db);

// The token of the epoch that holds `position` in the library of `schema`
// ("main" for the connection's own, or an attached file): empty when the
// library notes no epoch that begins at or before it. False when the read
// failed.
bool history_token_at(orm::dbo& db, const char* schema, std::int64_t position, std::string& token);

// The last position of the epoch `token` in the library of `schema`: the
// position before the next epoch it notes begins, INT64_MAX for its last
// epoch, -1 when it notes no such epoch. False when the read failed.
bool history_epoch_end(orm::dbo& db, const char* schema, const std::string& token,
                       std::int64_t& end);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_LIBRARY_HISTORY_H_
