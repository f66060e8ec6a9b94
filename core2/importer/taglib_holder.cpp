#include "importer/taglib_holder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/speexfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <boost/algorithm/string/trim.hpp>

#include "importer/artwork_file.h"
#include "importer/content_hash.h"
#include "importer/embedded_picture.h"
#include "importer/format_probe.h"
#include "importer/mpeg_length.h"
#include "importer/path_text.h"
#include "importer/song_file.h"
#include "importer/song_stream.h"
#include "utils/log.h"

namespace core2 {
namespace {

std::string utf8(const TagLib::String& s) {
  if (s.size() > kMaxTagTextLength) return s.substr(0, kMaxTagTextLength).to8Bit(true);
  return s.to8Bit(true);
}

std::string trimmed(const TagLib::String& s) {
  std::string text = utf8(s);
  boost::algorithm::trim(text);
  return text;
}

std::int32_t to_int32(unsigned value) { return value > INT32_MAX ? 0 : static_cast<int>(value); }

// A whole piece as a signed 32-bit decimal number; false (out untouched)
// for anything else.
bool parse_number(const std::string& piece, std::int32_t& out) {
  // strtol would skip leading blanks; a piece with them is no number.
  if (piece.empty() || std::isspace(static_cast<unsigned char>(piece[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(piece.c_str(), &end, 10);
  if (end != piece.c_str() + piece.size() || errno == ERANGE || value < INT32_MIN ||
      value > INT32_MAX)
    return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

// "2/3" gives {"2", "3"}; empty pieces are kept ("/3" gives {"", "3"}).
std::vector<std::string> split_slash(const std::string& text) {
  std::vector<std::string> pieces;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type slash = text.find('/', start);
    pieces.push_back(text.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) return pieces;
    start = slash + 1;
  }
}

// Disc text: one piece sets the disc number, two the disc number and the
// album's disc count.
void apply_disc(const std::string& text, song& s, album& al) {
  const std::vector<std::string> pieces = split_slash(text);
  if (pieces.size() == 1) {
    parse_number(pieces[0], s.song_disc_number);
  } else if (pieces.size() == 2) {
    parse_number(pieces[0], s.song_disc_number);
    parse_number(pieces[1], al.album_disc_count);
  }
}

// Track text: "5/12" sets the album's track count; the track number
// itself comes from the generic tag.
void apply_track(const std::string& text, album& al) {
  const std::vector<std::string> pieces = split_slash(text);
  if (pieces.size() == 2) parse_number(pieces[1], al.album_track_count);
}

bool starts_with(const TagLib::String& text, const char* prefix) {
  return text.startsWith(TagLib::String(prefix));
}

// The value of a user-text frame: its fields after the description. (The
// frame's toString() puts the description in brackets in front.)
std::string user_text_value(const TagLib::ID3v2::UserTextIdentificationFrame& frame) {
  const TagLib::StringList fields = frame.fieldList();
  TagLib::StringList values;
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    if (it != fields.begin()) values.append(*it);
  }
  return utf8(values.toString(" "));
}

// The first user-text frame whose description starts with one of the
// prefixes; null when there is none.
const TagLib::ID3v2::UserTextIdentificationFrame* find_user_text(const TagLib::ID3v2::Tag& tag,
                                                                 const char* prefix1,
                                                                 const char* prefix2) {
  for (TagLib::ID3v2::Frame* frame : tag.frameList("TXXX")) {
    auto* user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
    if (user == nullptr) continue;
    const TagLib::String description = user->description();
    if (starts_with(description, prefix1) || (prefix2 && starts_with(description, prefix2)))
      return user;
  }
  return nullptr;
}

// Writes a usable cover for the album and names it in `aw`; false when
// the file cannot be written.
bool store_cover(const embedded_picture& picture, const album& al, const std::string& album_artist,
                 artwork& aw) {
  // Pictures that can never be written are no loss to try again.
  if (!picture.usable || picture.data.isEmpty() || picture.data.size() > kMaxArtworkBytes)
    return true;
  const std::string path = with_extension(
      artwork_file_path(al.album_name, album_artist, picture.data.data(), picture.data.size()),
      picture.extension);
  // Synced with the batch's other covers before its rows are stored.
  if (!write_artwork_file(path, picture.data.data(), picture.data.size(), true))
    return path.empty() || path[0] != '/';  // no artworks folder: nothing to retry
  aw.artwork_filename = path;
  return true;
}

// TagLib's reader for a probed format name, reading `stream`; null when
// the table has none.
TagLib::File* reader_for_format(const std::string& format, TagLib::IOStream* stream) {
  constexpr bool kProps = true;
  constexpr auto kStyle = TagLib::AudioProperties::Average;
  TagLib::ID3v2::FrameFactory* frames = TagLib::ID3v2::FrameFactory::instance();
  if (format == "mp3") return new TagLib::MPEG::File(stream, frames, kProps, kStyle);
  if (format == "ogg") return new TagLib::Ogg::Vorbis::File(stream, kProps, kStyle);
  if (format == "oga") {
    auto* flac = new TagLib::Ogg::FLAC::File(stream, kProps, kStyle);
    if (flac->isValid()) return flac;
    delete flac;
    return new TagLib::Ogg::Vorbis::File(stream, kProps, kStyle);
  }
  if (format == "flac") return new TagLib::FLAC::File(stream, frames, kProps, kStyle);
  if (format == "mpc") return new TagLib::MPC::File(stream, kProps, kStyle);
  if (format == "wv") return new TagLib::WavPack::File(stream, kProps, kStyle);
  if (format == "spx") return new TagLib::Ogg::Speex::File(stream, kProps, kStyle);
  if (format == "tta") return new TagLib::TrueAudio::File(stream, kProps, kStyle);
  if (format == "m4a" || format == "m4b" || format == "m4p" || format == "mp4" || format == "3g2")
    return new TagLib::MP4::File(stream, kProps, kStyle);
  if (format == "wma" || format == "asf") return new TagLib::ASF::File(stream, kProps, kStyle);
  if (format == "aif" || format == "aiff")
    return new TagLib::RIFF::AIFF::File(stream, kProps, kStyle);
  if (format == "wav") return new TagLib::RIFF::WAV::File(stream, kProps, kStyle);
  if (format == "ape") return new TagLib::APE::File(stream, kProps, kStyle);
  return nullptr;
}

// Whether TagLib reads the file at `path` as MPEG audio (by its extension,
// as TagLib picks a reader).
bool is_mpeg_name(const std::string& path) {
  std::string ext = path_extension(path);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".mp3" || ext == ".mp2" || ext == ".aac";
}

// One reading pass over an open file; what it found lands in the records.
class reading_pass {
 public:
  // `stream` reads the file of `file_bytes` bytes; MPEG audio in it begins
  // near `audio_at` (after its ID3v2 tag and any zeros).
  reading_pass(song& s, artist& ar, album& al, artwork& aw, std::string& genre,
               std::string& album_artist, const std::string& path_text, const song_stream& stream,
               std::int64_t file_bytes, std::int64_t audio_at)
      : _s(s),
        _ar(ar),
        _al(al),
        _aw(aw),
        _genre(genre),
        _album_artist(album_artist),
        _path_text(path_text),
        _stream(stream),
        _file_bytes(file_bytes),
        _audio_at(audio_at) {}

  // Set when the file's cover could not be written.
  bool cover_lost = false;

  // Reads `ref`; true when anything at all was read.
  bool run(TagLib::FileRef& ref) {
    if (ref.isNull()) {
      write_error_log("taglib_holder::fill: cannot process file = %s", _path_text.c_str());
      return false;
    }
    TagLib::Tag* tag = ref.tag();
    if (tag != nullptr) {
      read_tag(*tag, ref.file());
    } else {
      write_error_log("taglib_holder::fill: cannot get tags for file = %s", _path_text.c_str());
    }
    TagLib::AudioProperties* properties = ref.audioProperties();
    if (properties != nullptr) {
      _s.song_duration = plausible_length(length_of(ref, *properties));
    } else {
      write_error_log("taglib_holder::fill: cannot get properties for file = %s",
                      _path_text.c_str());
    }
    return _read;
  }

 private:
  void read_tag(TagLib::Tag& tag, TagLib::File* file) {
    set_if_not_empty(trimmed(tag.title()), _s.song_title);
    set_if_not_empty(trimmed(tag.artist()), _ar.artist_name);
    set_if_not_empty(trimmed(tag.album()), _al.album_name);
    _al.album_year = to_int32(tag.year());

    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
      if (TagLib::ID3v2::Tag* id3 = mpeg->ID3v2Tag(false)) read_id3v2(*id3);
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
      if (mp4->tag() != nullptr) read_mp4(*mp4->tag());
    } else if (file != nullptr) {
      read_other(*file);
    }

    const std::string genre = utf8(tag.genre());
    if (!genre.empty()) {
      _genre = genre;
      _read = true;
    }
    _s.song_track = to_int32(tag.track());
    _s.song_year = to_int32(tag.year());
  }

  // The file's length in milliseconds, in whole seconds: TagLib's, or for
  // an MPEG file whose length TagLib estimated wrongly, its frames'.
  std::int64_t length_of(TagLib::FileRef& ref, TagLib::AudioProperties& properties) {
    const std::int64_t estimated = static_cast<std::int64_t>(properties.lengthInSeconds()) * 1000;
    auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref.file());
    if (mpeg == nullptr || mpeg->audioProperties() == nullptr ||
        mpeg->audioProperties()->xingHeader() != nullptr)
      return estimated;
    std::int64_t walked = 0;
    if (!mpeg_frames_length(*mpeg, _audio_at, _stream, walked)) return estimated;
    write_log("taglib_holder::fill: length of file = %s counted from its frames: %lld ms, not %lld",
              _path_text.c_str(), static_cast<long long>(walked),
              static_cast<long long>(estimated));
    return walked / 1000 * 1000;
  }

  // `ms` when it can be the file's length, else 0 (no length): a length
  // that TagLib's arithmetic turned negative (a wrong last granule of an
  // Ogg stream), or longer than the file's bytes can hold at the fewest
  // bytes a second any format spends (on digital silence), or than the
  // longest a song's length is sent as.
  std::int64_t plausible_length(std::int64_t ms) {
    if (ms <= 0) {
      write_error_log("taglib_holder::fill: cannot get duration for file = %s", _path_text.c_str());
      return 0;
    }
    const std::int64_t longest =
        std::min<std::int64_t>(_file_bytes * 1000 / kLeastBytesPerSecond, kMaxSongLengthMs);
    if (ms > longest) {
      write_error_log(
          "taglib_holder::fill: a length of %lld ms cannot be that of file = %s (%lld bytes); "
          "it is stored without one",
          static_cast<long long>(ms), _path_text.c_str(), static_cast<long long>(_file_bytes));
      return 0;
    }
    _read = true;
    return ms;
  }

  void set_if_not_empty(const std::string& value, std::string& field) {
    if (value.empty()) return;
    field = value;
    _read = true;
  }

  // The first frame's text (toString) of `id`, or false when there is none.
  bool first_frame_text(const TagLib::ID3v2::Tag& tag, const char* id, std::string& text) {
    const TagLib::ID3v2::FrameList& frames = tag.frameList(id);
    if (frames.isEmpty()) return false;
    _read = true;
    text = utf8(frames.front()->toString());
    return true;
  }

  void read_id3v2(const TagLib::ID3v2::Tag& tag) {
    const bool has_user_text = !tag.frameList("TXXX").isEmpty();
    std::string text;
    if (first_frame_text(tag, "TCOP", text)) _s.song_copyright = text;
    if (first_frame_text(tag, "TCOM", text)) _s.composer = text;

    if (first_frame_text(tag, "TPE2", text)) {
      if (!text.empty()) _album_artist = text;
    } else if (has_user_text) {
      _read = true;
      if (auto* frame = find_user_text(tag, "ALBUMARTIST", nullptr)) {
        const std::string value = user_text_value(*frame);
        if (!value.empty()) _album_artist = value;
      }
    }

    if (first_frame_text(tag, "TPOS", text)) {
      apply_disc(text, _s, _al);
    } else if (has_user_text) {
      _read = true;
      if (auto* frame = find_user_text(tag, "DISCNUMBER", "TOTALDISCS"))
        apply_disc(user_text_value(*frame), _s, _al);
    }

    if (first_frame_text(tag, "TRCK", text)) {
      apply_track(text, _al);
    } else if (has_user_text) {
      _read = true;
      if (auto* frame = find_user_text(tag, "TRACKNUMBER", "TOTALTRACKS"))
        apply_track(user_text_value(*frame), _al);
    }

    embedded_picture picture;
    if (first_id3v2_picture(tag, picture)) {
      _read = true;
      if (!store_cover(picture, _al, _album_artist, _aw)) cover_lost = true;
    }
  }

  // Every other format (Xiph comments of FLAC and Ogg, APE, ASF, RIFF):
  // the album artist through TagLib's property map, the cover from the
  // format's own pictures (FLAC and Xiph picture blocks among them).
  void read_other(TagLib::File& file) {
    const TagLib::PropertyMap properties = file.properties();
    const auto album_artist = properties.find("ALBUMARTIST");
    if (album_artist != properties.end() && !album_artist->second.isEmpty())
      set_if_not_empty(trimmed(album_artist->second.front()), _album_artist);
    embedded_picture cover;
    if (find_embedded_picture(&file, cover)) {
      _read = true;
      if (!store_cover(cover, _al, _album_artist, _aw)) cover_lost = true;
    }
  }

  void read_mp4(const TagLib::MP4::Tag& tag) {
    const TagLib::MP4::ItemMap& items = tag.itemMap();
    const auto album_artist = items.find("aART");
    if (album_artist != items.end() && album_artist->second.isValid()) {
      const TagLib::StringList names = album_artist->second.toStringList();
      if (!names.isEmpty()) set_if_not_empty(trimmed(names.front()), _album_artist);
    }
    const auto copyright = items.find("cprt");
    _s.song_copyright = copyright == items.end()
                            ? std::string()
                            : utf8(copyright->second.toStringList().toString(" "));
    const auto track = items.find("trkn");
    if (track != items.end() && track->second.isValid())
      _al.album_track_count = track->second.toIntPair().second;
    const auto disk = items.find("disk");
    if (disk != items.end() && disk->second.isValid()) {
      _s.song_disc_number = disk->second.toIntPair().first;
      _al.album_disc_count = disk->second.toIntPair().second;
    }
    embedded_picture cover;
    if (first_mp4_cover(tag, cover)) {
      _read = true;
      if (!store_cover(cover, _al, _album_artist, _aw)) cover_lost = true;
    }
  }

  song& _s;
  artist& _ar;
  album& _al;
  artwork& _aw;
  std::string& _genre;
  std::string& _album_artist;
  const std::string& _path_text;
  const song_stream& _stream;
  const std::int64_t _file_bytes;
  const std::int64_t _audio_at;
  bool _read = false;
};

}  // namespace

taglib_holder& taglib_holder::instance() {
  static taglib_holder holder;
  return holder;
}

void taglib_holder::set_opened_hook(std::function<void(const std::string&)> hook) {
  mutex_guard hold(_lock);
  _opened_hook = std::move(hook);
}

bool taglib_holder::fill(song& s, artist& ar, album& al, artwork& aw, std::string& genre,
                         const std::atomic<bool>* stop) {
  std::function<void(const std::string&)> opened_hook;
  {
    mutex_guard hold(_lock);
    opened_hook = _opened_hook;
  }

  const std::string& path = s.song_filename;
  const std::string path_text = path_as_text(path);
  std::string album_artist;

  // The file is opened once, here, and every reader below reads this open
  // file: a name given meanwhile to a FIFO or a device (which would block
  // a reader for good) is never opened again.
  const song_file file(path);
  if (file.not_regular()) {
    write_error_log("taglib_holder::fill: not a regular file = %s", path_text.c_str());
    s.song_title.clear();
    return false;
  }
  if (opened_hook) opened_hook(path);
  // An MPEG file whose head holds neither a tag nor a frame is not handed
  // to TagLib, which would scan all of it byte by byte: it goes straight to
  // the recovery, which asks FFmpeg what it is. Unless it is another format
  // under a wrong name, it is no song.
  static_assert(3 * kMaxMpegZeroBytes <= kMaxTagReadBytes,
                "TagLib reaches the first frame after the zeros passed over");
  std::int64_t audio_at = 0;
  const mpeg_head head = file.is_open() && file.size() > 0 && is_mpeg_name(path)
                             ? mpeg_head_of(file, &audio_at)
                             : mpeg_head::found;
  const bool no_mpeg_head = head != mpeg_head::found;
  if (no_mpeg_head)
    write_error_log("taglib_holder::fill: no MPEG audio at the start of file = %s",
                    path_text.c_str());
  song_stream stream(file, path, stop);
  reading_pass pass(s, ar, al, aw, genre, album_artist, path_text, stream,
                    std::max<std::int64_t>(file.size(), 0), audio_at);
  TagLib::FileRef ref;
  if (!no_mpeg_head) ref = TagLib::FileRef(&stream, true, TagLib::AudioProperties::Average);
  bool retried = false;
  while ((no_mpeg_head && !retried) || !pass.run(ref)) {
    write_error_log("taglib_holder::fill: file = %s appears broken. trying to recover...",
                    path_text.c_str());
    if (retried) {
      write_error_log("   cannot recover tags from this file. continue");
      break;
    }
    std::string format;
    // A stopped read is not judged: the batch it belongs to is dropped.
    const bool stopped = stop != nullptr && stop->load(std::memory_order_relaxed);
    // An empty file is never probed: FFmpeg would open it again, and a
    // regular-looking file that blocks on read (a kernel interface) reads
    // as empty here. Nor is an MPEG file whose head is all zeros.
    const bool matches = !stopped && file.size() > 0 && head != mpeg_head::blank &&
                         format_matches_extension(path, format, file.reopen_name());
    if (matches && !no_mpeg_head) {
      write_error_log("   file is broken but it may play");
      break;
    }
    // MPEG by its name and to FFmpeg, without audio where it must begin.
    if (matches) format.clear();
    if (format.empty()) {
      write_error_log("   cannot play this file. skipping");
      s.song_title.clear();
      return false;
    }
    write_error_log("   file has wrong extension. must be %s", format.c_str());
    if (TagLib::File* reader = reader_for_format(format, &stream)) {
      ref = TagLib::FileRef(reader);
    }
    if (ref.isNull()) {
      write_error_log("   cannot parse tags!");
      break;
    }
    retried = true;
  }

  s.song_content_hash = static_cast<std::int32_t>(get_song_hash_of(file, path));
  if (!album_artist.empty()) al.album_artist_name = album_artist;
  if (s.song_title.empty()) s.song_title = path_stem_text(path);
  // A cover that could not be written (a full disk, a folder not there
  // yet) is tried again: a stored time no file has makes the next rescan
  // read the song again.
  if (pass.cover_lost) s.song_last_modify_date = 0;
  return true;
}

}  // namespace core2
