#include "music_library/genre_sets.h"

#include <cstring>
#include <vector>

#include "orm/sqlite3stmt.h"
#include "utils/case_mapping.h"
#include "utils/log.h"

namespace core2 {
namespace {

constexpr const char kNameSeparators[] = "\\,|/;:\t";
constexpr const char kWordSeparators[] = " -";

bool is_one_of(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

// One genre name rebuilt from [begin, end): capitalised words, each but the
// first preceded by the last blank or hyphen before it.
std::string rebuild_name(const char* begin, const char* end) {
  std::string name;
  char separator = '\0';
  const char* p = begin;
  while (p < end) {
    if (is_one_of(*p, kWordSeparators)) {
      separator = *p++;
      continue;
    }
    const char* word = p;
    while (p < end && !is_one_of(*p, kWordSeparators)) ++p;
    if (!name.empty()) name += separator;
    const std::size_t at = name.size();
    name.append(word, p);
    capitalise_word(&name[at], &name[0] + name.size());
  }
  return name;
}

// Column 0 of the first row of `sql` with `text` bound to parameter 1.
bool find_id(orm::dbo& db, const char* sql, const std::string& text, std::int64_t& id) {
  orm::sqlite3stmt stmt(db.db(), sql);
  stmt.bind_string(1, text);
  if (stmt.step() != SQLITE_ROW) return false;
  id = stmt.column_int64(0);
  return true;
}

}  // namespace

std::set<std::string> split_genre_names(const std::string& text) {
  std::set<std::string> names;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    if (is_one_of(*p, kNameSeparators)) {
      ++p;
      continue;
    }
    const char* start = p;
    while (p < end && !is_one_of(*p, kNameSeparators)) ++p;
    std::string name = rebuild_name(start, p);
    if (!name.empty()) names.insert(std::move(name));
  }
  return names;
}

std::string canonical_genre_text(const std::string& text) {
  std::string joined;
  for (const std::string& name : split_genre_names(text)) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

std::int64_t resolve_genre_set(orm::dbo& db, const std::string& text, genre_set& out) {
  static const char kSetByText[] = "SELECT genset_id FROM genre_sets WHERE genset_text = ?";
  std::int64_t id = 0;
  if (find_id(db, kSetByText, text, id)) {
    out.genset_id = id;
    out.genset_text = text;
    return id;
  }

  const std::set<std::string> names = split_genre_names(text);
  if (names.empty()) return 0;

  std::vector<genre> genres(names.size());
  bool all_found = true;
  std::string canonical;
  auto g = genres.begin();
  for (const std::string& name : names) {
    g->genre_name = name;
    if (!find_id(db, "SELECT genre_id FROM genres WHERE genre_name = ?", name, g->genre_id)) {
      all_found = false;
    }
    if (!canonical.empty()) canonical += ", ";
    canonical += name;
    ++g;
  }
  out.genset_text = canonical;
  if (all_found && find_id(db, kSetByText, canonical, id)) {
    out.genset_id = id;
    return id;
  }

  for (genre& missing : genres) {
    if (missing.genre_id == 0 && !db.insert(missing)) return -1;
  }
  out.genset_id = 0;
  if (!db.insert(out)) return -2;

  // A set without all of its links would name fewer genres than its text:
  // a link that cannot be written fails the whole set.
  orm::sqlite3stmt link(db.db(), "INSERT INTO gss VALUES(?,?)");
  for (const genre& linked : genres) {
    link.bind_int64(1, out.genset_id);
    link.bind_int64(2, linked.genre_id);
    const int rc = link.step();
    link.reset();
    if (rc != SQLITE_DONE) {
      write_error_log("resolve_genre_set: link of genre %lld to set %lld failed (%d)",
                      static_cast<long long>(linked.genre_id),
                      static_cast<long long>(out.genset_id), rc);
      // Take the set back out, so that no later lookup by its text finds
      // a set without its genres in the caller's transaction.
      orm::sqlite3stmt undo_links(db.db(), "DELETE FROM gss WHERE gss_genset_id = ?");
      undo_links.bind_int64(1, out.genset_id);
      orm::ignore(undo_links.step(), "best effort: the failure is logged above");
      orm::sqlite3stmt undo_set(db.db(), "DELETE FROM genre_sets WHERE genset_id = ?");
      undo_set.bind_int64(1, out.genset_id);
      orm::ignore(undo_set.step(), "best effort: the failure is logged above");
      out.genset_id = 0;
      return -3;
    }
  }
  return out.genset_id;
}

}  // namespace core2
