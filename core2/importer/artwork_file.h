// Cover pictures as files of the artworks folder (setting artworks_path).
//
// A cover read from a song's tags is written once to a file named after
// its album: the decimal MurmurHash2 (seed 0) of the album name followed
// directly by the album artist name, so the songs of one album by one
// album artist share one file. Without an album artist (every MP4 cover)
// the name comes from the picture's bytes: "e_", their MurmurHash2 with
// seeds 0 and 1 and their count, as 24 hexadecimal digits, so the same
// picture is one file. (Names of covers stored earlier, "e_" and a random
// UUID, stay as they are.) The extension comes from the picture's type.
//
// Picture types come from tags, so they are checked before they become
// part of a file name: only "image/" with a short subtype of [a-z0-9+.-]
// and no ".." is accepted.
//
// Thread safety: every function may be called from any thread. Two threads
// writing the same cover both succeed and leave one complete file.
#ifndef HARMOVANTA_CORE2_IMPORTER_ARTWORK_FILE_H_
#define HARMOVANTA_CORE2_IMPORTER_ARTWORK_FILE_H_

#include <cstddef>
#include <string>
#include <vector>

namespace core2 {

// Covers larger than this are not written (a hostile tag could hold any
// size).
constexpr std::size_t kMaxArtworkBytes = 20 * 1024 * 1024;

// The longest picture subtype accepted as a file extension.
constexpr std::size_t kMaxPictureSubtype = 16;

// The cover path for an album in the artworks folder, without extension;
// `data` and `size` are the picture's bytes.
std::string artwork_file_path(const std::string& album_name, const std::string& album_artist_name,
                              const char* data, std::size_t size);

// 32 lowercase hexadecimal digits of a new random UUID: a file name that
// no other writer picks.
std::string random_hex_name();

// The file extension (with its dot) for a picture MIME type: ".jpg" for
// image/jpeg and image/jpg, ".png", ".gif", otherwise "." and the subtype
// after an information line. The type is compared in lower case. Empty
// when the type does not begin with "image/" or its subtype is not a safe
// file extension (error line).
std::string picture_extension(const std::string& mime_type);

// `path` with its extension replaced by `extension` (or added).
std::string with_extension(const std::string& path, const std::string& extension);

// Writes the picture to `path` unless something is there already (true
// without writing). The bytes go to a temporary file beside it that is
// renamed to `path` when complete, so a file at `path` is always whole.
// False when the path is not absolute (no artworks folder is set), the
// picture is empty or too large, or the file cannot be written (error
// line); nothing is left behind then.
// The file and its folder are synced, unless `sync_later`: the tag reader
// writes many covers for one batch of songs, and
// sync_written_artwork_files syncs them all at once before the rows that
// name them are stored.
bool write_artwork_file(const std::string& path, const char* data, std::size_t size,
                        bool sync_later = false);

// Syncs the covers written with `sync_later` since the last call, and
// their folder once, so that they are whole on the disk before a row names
// them. Nothing when none was written.
void sync_written_artwork_files();
// The two halves of sync_written_artwork_files, for a caller that syncs on
// another thread: the covers written with `sync_later` and not yet taken,
// taken off the list; and the sync of such a list (each file, then each
// folder once).
std::vector<std::string> take_written_artwork_files();
void sync_artwork_files(const std::vector<std::string>& files);

// At start, before any import: removes from the artworks folder the
// leftovers of a crash, the temporary files ".artwork-*.tmp", and the
// cover files that no artwork row and no recognised song of database
// `db_id` names (a batch that failed after its covers were written). A
// file is kept when any row names a file of its name, and so is every file
// whose name is not of a form this program gives its covers. Answers the
// number of files removed.
int remove_orphan_artwork_files(int db_id);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_ARTWORK_FILE_H_
