// Which file systems are mounted, and the mount points that held songs
// when they were imported: what the file cleaner asks before it deletes
// the song of a file that is gone, and what the importers record.
//
// Thread safety: a mount_table is a value; remember_song_mount_points and
// learn_song_mount_points may be called from any thread. Their settings
// are read and written back by one caller at a time (a writer lock held
// only across those settings calls); the song files, the stat calls and
// the folder checks run before it is taken, so an importer remembering
// its mount points never waits for the cleaner's look at the library.
#ifndef HARMOVANTA_CORE2_CORE_MOUNT_TABLE_H_
#define HARMOVANTA_CORE2_CORE_MOUNT_TABLE_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace core2 {

// One line of a mountinfo file: its device ("major:minor") and its mount
// point (escapes decoded, no trailing slash).
struct mount_entry {
  std::string device;
  std::string mount_point;
};

// The lines of a mountinfo text in file order; lines that do not parse, or
// whose mount point is not absolute, are skipped.
std::vector<mount_entry> parse_mountinfo(const std::string& mountinfo);

// The mounted file systems and the configured mount points, as texts of
// absolute folders without a trailing slash ("/" for the root).
class mount_table {
 public:
  // The mount table of this process: /proc/self/mountinfo and /etc/fstab.
  static mount_table current();
  // As current(), with the mount points remembered in the setting
  // song_mount_points and the unseen folders of song_folders_unseen among
  // the configured ones, and the folders of song_import_folders as the
  // import folders (reads the settings).
  static mount_table current_with_song_mount_points();
  // The deepest mounted mount point that holds `path` ("/" at least, ""
  // for a relative path).
  std::string mount_point_of(const std::string& path) const;
  // From the texts of a mountinfo file and an fstab file; lines that do
  // not parse are skipped, "\040"-style escapes are decoded.
  static mount_table parse(const std::string& mountinfo, const std::string& fstab);

  mount_table() = default;
  mount_table(std::vector<std::string> mounted, std::vector<std::string> configured,
              std::vector<std::string> import_folders = {})
      : _mounted(std::move(mounted)),
        _configured(std::move(configured)),
        _import_folders(std::move(import_folders)) {}

  // Whether the file system `path` belongs on is mounted (see above).
  bool is_volume_present(const std::string& path) const;

  // The deepest import folder that holds `path`, or "" when none does.
  std::string import_folder_of(const std::string& path) const;

  const std::vector<std::string>& mounted() const { return _mounted; }
  const std::vector<std::string>& configured() const { return _configured; }
  const std::vector<std::string>& import_folders() const { return _import_folders; }

 private:
  std::vector<std::string> _mounted;
  std::vector<std::string> _configured;
  std::vector<std::string> _import_folders;
};

// What a listing of a folder gives: nothing at all (it is missing, a
// dangling link, not a folder, or unreadable), no entry, or entries.
enum class folder_listing { unlistable, empty, entries };
folder_listing list_folder(const std::string& folder);

// Adds to the setting song_mount_points the mount points (other than "/")
// that hold the folders `song_folders` now, so that their songs are kept
// while those file systems are not mounted. Called by the importers.
void remember_song_mount_points(const std::vector<std::string>& song_folders);

// Adds to the setting song_import_folders those of `roots` (an import's
// roots) that are folders now, without trailing slashes. Called by the
// directory importer after a walk.
void remember_import_folders(const std::vector<std::string>& roots);

// Keeps the songs of a drive that was not attached when its mount point
// was first to be learned (a library imported before mount points were
// remembered). The first time (setting song_mount_points_learned not
// "true"), the library's own song files are looked at: the mount points of
// the present ones are remembered, and for a missing one the folder that
// may be the drive's (its folder when that exists but is empty, else the
// first folder of its path that is missing) is listed as unseen (setting
// song_folders_unseen), which keeps its songs like a remembered mount
// point does. Every time, an unseen folder that now exists and is not
// empty is seen: its mount point is remembered and the folder leaves the
// list. `song_files` is asked only the first time; it fills its argument
// with the files and answers false when they could not all be read: then
// nothing is learned from them, and they are asked for again next time
// (learned from part of the files, the folders of the others would never
// be listed). Called by the library cleaner before each clean-up of the
// library.
void learn_song_mount_points(const std::function<bool(std::vector<std::string>&)>& song_files);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_MOUNT_TABLE_H_
