// core2::file_cleaner: the cleaner's handler (core/cleaner.h) that rejects
// a song whose file is really gone.
//
// A file must be cleaned only when its status query says it does not exist
// (ENOENT or ENOTDIR) and the volume it lives on is present. Any other
// failure (access denied, I/O error, a stale network mount) keeps the
// song: the file may be back in a moment. A file under a mount point that
// is not mounted now (a drive that is not attached) also keeps its song.
// The mount points the path may belong to are those of the mount table
// (core2::mount_table): the mounted ones, the ones /etc/fstab names, the
// ones that held songs when they were imported (the setting
// song_mount_points, kept by remember_song_mount_points: sshfs, fuse,
// autofs, systemd mount units, bind mounts), and the removable-media
// folders ("/media/<name>", "/run/media/<user>/<name>", "/mnt/<name>");
// the path's volume is absent when one of them lies deeper on the path
// than the deepest mounted one.
//
// Threads: must_clean may be called from any thread. The table is read
// when a file is found missing, at most once a second (a clean-up that
// finds thousands of missing files reads it a few times, and a drive
// attached or removed is seen within a second).
#ifndef HARMOVANTA_CORE2_CORE_FILE_CLEANER_H_
#define HARMOVANTA_CORE2_CORE_FILE_CLEANER_H_

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/cleaner.h"

namespace core2 {

// The mounted file systems and the configured mount points, as texts of
// absolute folders without a trailing slash ("/" for the root).
class mount_table {
 public:
  // The mount table of this process: /proc/self/mountinfo and /etc/fstab.
  static mount_table current();
  // As current(), with the mount points remembered in the setting
  // song_mount_points among the configured ones (reads the settings).
  static mount_table current_with_song_mount_points();
  // The deepest mounted mount point that holds `path` ("/" at least, ""
  // for a relative path).
  std::string mount_point_of(const std::string& path) const;
  // From the texts of a mountinfo file and an fstab file; lines that do
  // not parse are skipped, "\040"-style escapes are decoded.
  static mount_table parse(const std::string& mountinfo, const std::string& fstab);

  mount_table() = default;
  mount_table(std::vector<std::string> mounted, std::vector<std::string> configured)
      : _mounted(std::move(mounted)), _configured(std::move(configured)) {}

  // Whether the file system `path` belongs on is mounted (see above).
  bool is_volume_present(const std::string& path) const;

  const std::vector<std::string>& mounted() const { return _mounted; }
  const std::vector<std::string>& configured() const { return _configured; }

 private:
  std::vector<std::string> _mounted;
  std::vector<std::string> _configured;
};

// Adds to the setting song_mount_points the mount points (other than "/")
// that hold the folders `song_folders` now, so that their songs are kept
// while those file systems are not mounted. Called by the importers.
void remember_song_mount_points(const std::vector<std::string>& song_folders);

class file_cleaner : public has_to_be_cleaned {
 public:
  using table_source = std::function<mount_table()>;

  // Reads the process's own mount table with the remembered mount points.
  file_cleaner();
  // Reads the table `source` gives (tests).
  explicit file_cleaner(table_source source);

  bool must_clean(const std::string& utf8_name) override;

 private:
  // The table, read anew when the kept one is older than a second.
  mount_table table();

  table_source _source;
  std::mutex _lock;
  mount_table _table;  // guarded by _lock, as is _read_at
  std::chrono::steady_clock::time_point _read_at;
  bool _read = false;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_FILE_CLEANER_H_
