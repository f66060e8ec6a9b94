// core2::file_cleaner: the cleaner's handler (core/cleaner.h) that rejects
// a song whose file is really gone.
//
// A file must be cleaned only when its status query says it does not exist
// (ENOENT or ENOTDIR), the volume it lives on is present, and the folder it
// was imported from can be listed: the deepest import folder holding it
// (the setting song_import_folders) lists at least one entry, or, for a
// file under no import folder, its own folder can be listed. A music
// folder that is missing, a dangling link, unreadable, or an empty mount
// point keeps every song under it until it is back. Any other
// failure (access denied, I/O error, a stale network mount) keeps the
// song: the file may be back in a moment. A file under a mount point that
// is not mounted now (a drive that is not attached) also keeps its song.
// The mount points the path may belong to are those of the mount table
// (core2::mount_table): the mounted ones, the ones /etc/fstab names, the
// ones that held songs when they were imported (the setting
// song_mount_points, kept by remember_song_mount_points: sshfs, fuse,
// autofs, systemd mount units, bind mounts), the folders of songs that
// were missing when a library imported before that learned its mount
// points (song_folders_unseen, until they are seen), and the removable-media
// folders ("/media/<name>", "/run/media/<user>/<name>", "/mnt/<name>");
// the path's volume is absent when one of them lies deeper on the path
// than the deepest mounted one.
//
// Threads: must_clean may be called from any thread. The table is read
// when a file is found missing, at most once a second (a clean-up that
// finds thousands of missing files reads it a few times, and a drive
// attached or removed is seen within a second).
#ifndef HARMOVANTA_CORE2_CORE_FACADE_FILE_CLEANER_H_
#define HARMOVANTA_CORE2_CORE_FACADE_FILE_CLEANER_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/mount_table.h"
#include "core_facade/cleaner.h"
#include "utils/mutex.h"

namespace core2 {

class file_cleaner : public has_to_be_cleaned {
 public:
  using table_source = std::function<mount_table()>;

  // Reads the process's own mount table with the remembered mount points.
  file_cleaner();
  // Reads the table `source` gives (tests).
  explicit file_cleaner(table_source source);

  bool must_clean(const std::string& utf8_name) EXCLUDES(_lock) override;

 private:
  // The table, read anew when the kept one is older than a second.
  mount_table table() EXCLUDES(_lock);

  table_source _source;
  mutex _lock;
  mount_table _table GUARDED_BY(_lock);
  std::chrono::steady_clock::time_point _read_at GUARDED_BY(_lock);
  bool _read GUARDED_BY(_lock) = false;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_FACADE_FILE_CLEANER_H_
