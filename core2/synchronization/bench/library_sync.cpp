// library_sync: one device's library pulls from another's as the
// peer-to-peer path does: the second library writes the diff database for
// the position the first keeps for it into a file, and the first merges
// that file (and cleans duplicates). Prints what the merge changed, what it
// skipped and why, and both sync points. Exits with 1 when the merge
// failed or was incomplete, or when the peer had changes and none of them
// could be applied (everything skipped).
//
// Usage: library_sync <data folder A> <data folder B>
// Each folder holds a library "harmovanta.db" (A's is created when
// missing); A is written, B only read. HV_MERGE_PER_ROW=1 in the
// environment stores every song through the per-row insert triggers (large
// batches are stored in bulk otherwise), for a comparison.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <boost/filesystem.hpp>

#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "dbschema/db_schema.h"
#include "dbschema/kv_store.h"
#include "orm/sqlite3stmt.h"
#include "synchronization/clean_duplicates_from_sync_command.h"
#include "synchronization/db_diff.h"
#include "synchronization/db_merger.h"
#include "synchronization/received_database.h"
#include "utils/data_folder.h"

namespace {

void print_sync_point(orm::dbo& db, const char* owner, const std::string& name) {
  orm::sqlite3stmt stmt(db.db(),
                        "SELECT sp_id, sp_type, COALESCE(sp_last_sync_local, 0), "
                        "COALESCE(sp_last_sync_remote, 0), COALESCE(sp_last_sync_timestamp, 0) "
                        "FROM sync_points WHERE sp_name = ?");
  stmt.bind_string(1, name);
  if (stmt.step() != SQLITE_ROW) {
    std::printf("%s: no sync point for %s\n", owner, name.c_str());
    return;
  }
  std::printf(
      "%s: sync point %lld for %s: type %lld, local %lld, remote %lld, at %lld\n", owner,
      static_cast<long long>(stmt.column_int64(0)), name.c_str(),
      static_cast<long long>(stmt.column_int64(1)), static_cast<long long>(stmt.column_int64(2)),
      static_cast<long long>(stmt.column_int64(3)), static_cast<long long>(stmt.column_int64(4)));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace core2;
  if (argc != 3) {
    std::fprintf(stderr, "usage: library_sync <data folder A> <data folder B>\n");
    return 2;
  }
  const boost::filesystem::path a_path =
      boost::filesystem::path(argv[1]) / data_folder::database_file;
  const boost::filesystem::path b_path =
      boost::filesystem::path(argv[2]) / data_folder::database_file;
  // A missing library A is created, as the program does at its first
  // start; B must exist.
  settings_store::instance().set_string(settings_keys::db_file_name, a_path.string(), false);
  orm::dbo& a = dbo_manager::instance().dbo(didDefault);
  if (!boost::filesystem::exists(b_path)) {
    std::fprintf(stderr, "library_sync: %s does not exist\n", b_path.string().c_str());
    return 1;
  }
  orm::proxied_dbo<orm::sqlite_copy_proxy> b(0, b_path.string(), false, 60000, false);
  if (!b.open_status()) {
    std::fprintf(stderr, "library_sync: cannot open %s: %s\n", b_path.string().c_str(),
                 b.open_status().message().c_str());
    return 1;
  }
  const orm::status registered = db_schema::register_functions(b);
  if (!registered) {
    std::fprintf(stderr, "library_sync: %s: %s\n", b_path.string().c_str(),
                 registered.to_string().c_str());
    return 1;
  }
  const std::string a_store = kv_store_snapshot(a).get("store_id");
  const std::string b_store = kv_store_snapshot(b).get("store_id");

  std::int64_t n = 0;
  {
    orm::sqlite3stmt stmt(a.db(),
                          "SELECT COALESCE(sp_last_sync_remote, 0) FROM sync_points WHERE sp_name "
                          "= ?");
    stmt.bind_string(1, b_store);
    if (stmt.step() == SQLITE_ROW) n = stmt.column_int64(0);
  }
  const std::string file =
      (boost::filesystem::path(argv[1]) /
       ("library_sync_" + std::to_string(static_cast<long long>(std::time(nullptr))) + ".send"))
          .string();
  const int diff = db_diff(b, file, n, false);
  std::printf("diff from position %lld: %d\n", static_cast<long long>(n), diff);
  int status = 0;
  if (diff > 0) {
    received_database src(file, false);
    db_merger merger(src, a, std::nullopt, false);
    const char* per_row = std::getenv("HV_MERGE_PER_ROW");
    if (per_row != nullptr && std::string(per_row) == "1") merger.set_bulk_threshold(SIZE_MAX);
    if (!merger.run()) {
      std::printf("merge failed\n");
      status = 1;
    } else {
      const merge_summary& s = merger.summary();
      std::printf(
          "songs added %d, updated %d, deleted %d; playlists changed %d; failed statements %d\n",
          s.songs_added, s.songs_updated, s.songs_deleted, s.playlists_changed,
          s.failed_statements);
      std::printf(
          "skipped %d: songs without a web-service id %d, without a title %d, deleted here "
          "later than changed there %d, of a device unknown here %d; playlists whose name is "
          "too long or taken %d; rows refused (texts too long or not UTF-8, malformed sync "
          "points) %d\n",
          s.skipped(), s.skipped_without_server_id, s.skipped_without_title, s.skipped_deleted_here,
          s.skipped_unknown_sync_point, s.skipped_playlists, s.refused_from_peer);
      if (s.history_changed)
        std::printf(
            "the peer's change log is not the one merged before: its position is reset, "
            "the next sync takes its whole library\n");
      if (s.kept_against_deletion > 0)
        std::printf("kept against the peer's deletion (changed here later): %d songs\n",
                    s.kept_against_deletion);
      for (const std::string& f : merger.deleted_files())
        std::printf("deleted local file (left on disk): %s\n", f.c_str());
      if (!merger.complete()) status = 1;
      // The peer had changes, and none of them could be taken.
      if (s.applied() == 0 && s.skipped() > 0) {
        std::printf("nothing could be applied\n");
        status = 1;
      }
    }
    clean_duplicates_from_sync(a);
  } else if (diff == 0) {
    std::printf("nothing changed since position %lld\n", static_cast<long long>(n));
  } else {
    status = 1;
  }
  boost::system::error_code ignored;
  boost::filesystem::remove(file, ignored);
  print_sync_point(a, "A", b_store);
  print_sync_point(b, "B", a_store);
  return status;
}
