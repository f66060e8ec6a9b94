/*
 * Opens the song with TagLib, takes its first embedded picture, derives a file path from the album
 * names and the picture, and writes the bytes there. The tags are read for the name only once a
 * usable picture is known.
 */
#include "importer/extract_artwork.h"

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include "importer/artwork_file.h"
#include "importer/embedded_picture.h"

namespace core2 {

bool extract_artwork(const std::string& song_path, std::string& artwork_path) {
  artwork_path.clear();
  // False skips reading the audio properties, which are not needed here.
  TagLib::FileRef ref(song_path.c_str(), false);
  if (ref.isNull()) return false;
  embedded_picture picture;
  if (!find_embedded_picture(ref.file(), picture) || !picture.usable) return false;

  std::string album;
  std::string album_artist;
  if (ref.tag() != nullptr) album = ref.tag()->album().to8Bit(true);
  const TagLib::PropertyMap properties = ref.file()->properties();
  const auto it = properties.find("ALBUMARTIST");
  if (it != properties.end() && !it->second.isEmpty())
    album_artist = it->second.front().to8Bit(true);

  const std::string path = with_extension(
      artwork_file_path(album, album_artist, picture.data.data(), picture.data.size()),
      picture.extension);
  if (!write_artwork_file(path, picture.data.data(), picture.data.size())) return false;
  // Set only after the write succeeded, so every failure leaves the path empty as cleared at the
  // start.
  artwork_path = path;
  return true;
}

}  // namespace core2
