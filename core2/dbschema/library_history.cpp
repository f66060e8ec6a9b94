/*
 * Keeps, in one kv_store value, the list of epochs that divides the change log into stretches with
 * a random token each, and answers questions about it. begin_history_epoch reads the list, edits
 * it and writes it back in one transaction; the two lookups read it from the schema the caller
 * names. They share parse_epochs and rely on the entries standing in ascending order of start,
 * which nothing here sorts or checks.
 */
#include "dbschema/library_history.h"

#include <limits>
#include <utility>
#include <vector>

#include "dbschema/kv_store.h"
#include "orm/dbo.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"

namespace core2 {

namespace {

using epoch = std::pair<std::int64_t, std::string>;

// The entries of a "history_epochs" value; malformed entries are passed
// over (the value travels in peers' files).
std::vector<epoch> parse_epochs(const std::string& value) {
  std::vector<epoch> out;
  std::size_t at = 0;
  // The count is tested before each entry, so parsing stops with at most 65 entries, one over the
  // limit; begin_history_epoch trims the excess.
  while (at < value.size() && out.size() <= kMaxHistoryEpochs) {
    std::size_t end = value.find(';', at);
    if (end == std::string::npos) end = value.size();
    const std::string entry = value.substr(at, end - at);
    at = end + 1;
    const std::size_t colon = entry.find(':');
    // At most 18 digits may stand before the colon, so start stays below 10^18 and cannot
    // overflow.
    if (colon == 0 || colon == std::string::npos || colon > 18) continue;
    std::int64_t start = 0;
    bool digits = true;
    for (std::size_t i = 0; i < colon; ++i) {
      if (entry[i] < '0' || entry[i] > '9')
        digits = false;
      else
        start = start * 10 + (entry[i] - '0');
    }
    const std::string token = entry.substr(colon + 1);
    if (!digits || token.empty() || token.size() > 32) continue;
    out.emplace_back(start, token);
  }
  return out;
}

bool read_value(orm::dbo& db, const char* schema, std::string& value) {
  value.clear();
  orm::sqlite3stmt read(
      db.db(), std::string("SELECT kv_value FROM ") + schema + ".kv_store WHERE kv_key = ?");
  read.bind_string(1, kHistoryEpochsKey);
  const int code = read.step();
  if (code == SQLITE_ROW) read.get_string(0, value);
  // No row counts as a successful read with an empty value: the library has noted no epoch yet.
  return code == SQLITE_ROW || code == SQLITE_DONE;
}

}  // namespace

orm::status begin_history_epoch(orm::dbo& db) {
  // The end of the log and the old list are read inside the transaction that writes the new list,
  // so no other connection can add a change in between.
  orm::transaction t(db);
  if (!t.began()) return t.begin_status();
  std::int64_t last = 0;
  orm::query_result read =
      db.select_first_int64("SELECT COALESCE(MAX(cl_id), 0) FROM change_log", last);
  if (!read) return read.status();
  std::string value, token;
  if (!read_value(db, "main", value)) return orm::status::aborted("history epochs not read");
  read = db.select_string("SELECT lower(hex(randomblob(8)))", token);
  if (!read) return read.status();
  std::vector<epoch> epochs = parse_epochs(value);
  // Epochs that begin at or after the new one hold no change of this file.
  while (!epochs.empty() && epochs.back().first > last) epochs.pop_back();
  // With the log ending at 40, "1:a;41:b" loses 41:b and becomes "1:a;41:c". An empty log gives
  // last = 0, so its epoch starts at 1.
  epochs.emplace_back(last + 1, token);
  if (epochs.size() > kMaxHistoryEpochs)
    epochs.erase(epochs.begin(), epochs.end() - static_cast<std::ptrdiff_t>(kMaxHistoryEpochs));
  std::string written;
  for (const epoch& e : epochs) {
    if (!written.empty()) written += ';';
    written += std::to_string(e.first) + ":" + e.second;
  }
  const orm::status stored = replace_kv_value(db, kHistoryEpochsKey, written);
  if (!stored) {
    t.rollback(stored);
    return stored;
  }
  return t.commit();
}

bool history_token_at(orm::dbo& db, const char* schema, std::int64_t position, std::string& token) {
  token.clear();
  std::string value;
  if (!read_value(db, schema, value)) return false;
  // There is no early exit: a later entry overwrites an earlier one. In "1:a;41:c", position 40
  // gives a and 41 gives c.
  for (const epoch& e : parse_epochs(value))
    if (e.first <= position) token = e.second;
  return true;
}

bool history_epoch_end(orm::dbo& db, const char* schema, const std::string& token,
                       std::int64_t& end) {
  end = -1;
  std::string value;
  if (!read_value(db, schema, value)) return false;
  if (token.empty()) return true;
  const std::vector<epoch> epochs = parse_epochs(value);
  for (std::size_t i = 0; i < epochs.size(); ++i) {
    if (epochs[i].second != token) continue;
    // In "1:a;41:c", a ends at 40 and c, having no successor, is open-ended.
    end =
        i + 1 < epochs.size() ? epochs[i + 1].first - 1 : std::numeric_limits<std::int64_t>::max();
    return true;
  }
  return true;
}

}  // namespace core2
