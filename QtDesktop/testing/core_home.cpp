/*
 * Prepares a throwaway home folder, fills it with tagged MP3 files and runs the core on it.
 * TemporaryHome comes first and must outlive the core, since it redirects HOME and puts the
 * environment back when destroyed. Songs have to be written before StartedCore is built, because
 * its constructor starts the import. That constructor goes through settings, service, core and
 * importer in this order and reports itself valid only after the last step.
 */
#include "core_home.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <QDir>
#include <QFile>
#include <boost/filesystem/path.hpp>

#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_facade/core_facade.h"
#include "importer/importer_manager.h"
#include "importer/media_source.h"
#include "utils/user_folders.h"
#include "web_service.h"

namespace gui_test {

namespace {

// The XDG variables are listed because they would take precedence over HOME and lead folder
// lookups out of the temporary home.
const char* const kHomeVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_MUSIC_DIR"};

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

// The values follow the field order of TaggedSong. Year 0 and an empty cover make writeMusic()
// leave both out. Two songs share an artist, so the four files end up in three folders.
QVector<TaggedSong> sampleSongs() {
  return {
      {QStringLiteral("Caf\u00e9 au lait"), QStringLiteral("Zo\u00eb Kr\u00e4mer"),
       QStringLiteral("\u00c9t\u00e9"), QStringLiteral("Chanson"), 1, 0, QByteArray()},
      {QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"),
       QString::fromUtf8("\xd7\x90\xd7\x91\xd7\x99"), QStringLiteral("Shalom"),
       QStringLiteral("World"), 2, 0, QByteArray()},
      {QString::fromUtf8("Night Drive \xf0\x9f\x9a\x97"), QStringLiteral("Neon"),
       QStringLiteral("Synthwave Nights"), QStringLiteral("Electronic"), 3, 0, QByteArray()},
      {QStringLiteral("Plain Song"), QStringLiteral("Neon"), QStringLiteral("Synthwave Nights"),
       QStringLiteral("Electronic"), 4, 0, QByteArray()},
  };
}

TemporaryHome::TemporaryHome() {
  for (const char* name : kHomeVariables) {
    // Each value is saved before it is removed; the XDG variables then stay unset, so lookups fall
    // back to folders under HOME.
    saved_.append({QByteArray(name), qgetenv(name)});
    qunsetenv(name);
  }
  if (!dir_.isValid()) return;
  qputenv("HOME", QFile::encodeName(dir_.path()));
  QDir(dir_.path()).mkpath(QStringLiteral("Music"));
  // The default place for user data when XDG_DATA_HOME is unset.
  QDir(dir_.path()).mkpath(QStringLiteral(".local/share"));
}

TemporaryHome::~TemporaryHome() {
  for (const auto& variable : saved_) {
    // A null value means the variable was not set before, which differs from set but empty, so it
    // is removed again.
    if (variable.second.isNull()) {
      qunsetenv(variable.first.constData());
    } else {
      qputenv(variable.first.constData(), variable.second);
    }
  }
}

QString TemporaryHome::musicFolder() const { return dir_.path() + QStringLiteral("/Music"); }

namespace {

// Adds `image` to the file's ID3v2 tag as its front cover.
bool embedCover(const QString& path, const QByteArray& image) {
  TagLib::MPEG::File file(QFile::encodeName(path).constData());
  // The argument true creates an ID3v2 tag if the file has none.
  TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
  if (!file.isValid() || tag == nullptr) return false;
  auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
  frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
  frame->setMimeType(image.startsWith("\x89PNG") ? "image/png" : "image/jpeg");
  frame->setPicture(TagLib::ByteVector(image.constData(), static_cast<unsigned>(image.size())));
  // The tag takes ownership of the frame, so it is not deleted here.
  tag->addFrame(frame);
  return file.save();
}

}  // namespace

// Copies the seed file once per song, then tags the copy. The first failure ends the loop and
// leaves the files written so far in place.
bool TemporaryHome::writeMusic(const QVector<TaggedSong>& songs, QString* error) const {
  const QString seed = QStringLiteral(HV_SEEDS_DIR "/seed.mp3");
  for (const TaggedSong& song : songs) {
    const QString folder = musicFolder() + QLatin1Char('/') + song.artist;
    // Track 1 titled "Plain Song" becomes "01 Plain Song.mp3". The title is filled in last, so a
    // percent sign in it is not taken for a placeholder.
    const QString path =
        folder +
        QStringLiteral("/%1 %2.mp3").arg(song.track, 2, 10, QLatin1Char('0')).arg(song.title);
    // QFile::copy() does not overwrite, so two songs with the same artist, track and title fail
    // here.
    if (!QDir().mkpath(folder) || !QFile::copy(seed, path)) {
      if (error) *error = QStringLiteral("cannot write ") + path;
      return false;
    }
    // The copy takes over the seed's permissions; a read-only seed would otherwise make the tags
    // impossible to save.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    TagLib::FileRef file(QFile::encodeName(path).constData());
    if (file.isNull() || !file.tag()) {
      if (error) *error = QStringLiteral("no tag in ") + path;
      return false;
    }
    TagLib::Tag* tag = file.tag();
    tag->setTitle(TagLib::String(utf8(song.title), TagLib::String::UTF8));
    tag->setArtist(TagLib::String(utf8(song.artist), TagLib::String::UTF8));
    tag->setAlbum(TagLib::String(utf8(song.album), TagLib::String::UTF8));
    tag->setGenre(TagLib::String(utf8(song.genre), TagLib::String::UTF8));
    tag->setTrack(static_cast<unsigned>(song.track));
    if (song.year > 0) tag->setYear(static_cast<unsigned>(song.year));
    if (!file.save()) {
      if (error) *error = QStringLiteral("cannot tag ") + path;
      return false;
    }
    // Runs after the text tags are saved, because embedCover() opens the file anew and has to find
    // them there. The first handle is not saved again, so it cannot overwrite the cover.
    if (!song.cover.isEmpty() && !embedCover(path, song.cover)) {
      if (error) *error = QStringLiteral("cannot embed the cover in ") + path;
      return false;
    }
  }
  return true;
}

StartedCore::StartedCore(const TemporaryHome& home) {
  namespace keys = core2::settings_keys;
  if (!home.isValid()) return;
  // The program's start-up settings, in memory only, under the home.
  boost::filesystem::path appData;
  core2::get_local_app_data_dir(appData);
  const boost::filesystem::path data = appData / "Harmovanta";
  dataFolder_ = QString::fromStdString(data.string());
  for (const char* sub : {"artworks", "search", "identify", "cache", "crash"}) {
    QDir().mkpath(QString::fromStdString((data / sub).string()));
  }
  core2::settings_store& s = core2::settings_store::instance();
  s.set_string(keys::harmovanta_path, data.string(), false);
  s.set_string(keys::db_file_name, (data / "harmovanta.db").string(), false);
  s.set_string(keys::mood_map_file, (data / "moodmap").string(), false);
  s.set_string(keys::artworks_path, (data / "artworks").string(), false);
  s.set_string(keys::fuzzy_search_directory, (data / "search").string(), false);
  s.set_string(keys::fuzzy_search_filename, "fuzzy.dat", false);
  s.set_string(keys::identify_path, (data / "identify").string(), false);
  s.set_string(keys::p2p_path, (data / "cache").string(), false);
  s.set_string(keys::crash_path, (data / "crash").string(), false);
  s.set_string(keys::supported_extensions,
               ".mp3.ogg.oga.flac.mpc.wv.spx.tta.m4a.m4b.m4p.mp4.3g2.wma.asf.aif.aiff.wav.ape",
               false);
  // No request leaves the machine: the web service is a stand-in.
  stand_in::web_service_options options;
  // Journeys script the service's faults (errors, delays, dropped replies).
  options.test_hooks = true;
  service_ = std::make_unique<stand_in::web_service>(options);
  std::string error;
  // Leaves the object invalid with the core not started.
  if (!service_->start(&error)) return;
  // Each endpoint at its own path, as the program names them.
  s.set_string(keys::server_url, service_->url("/service.php"), false);
  s.set_string(keys::server_upload_url, service_->url("/upload_service.php"), false);
  s.set_string(keys::social_server_url, service_->url("/social/service.php"), false);
  s.set_string(keys::error_server_url, service_->url("/error_service.php"), false);

  // Started only now, when the folders exist and the paths and service addresses are set.
  core2::core_facade::instance().start(true);

  boost::filesystem::path music;
  core2::get_my_music_folder(music);
  if (music.empty()) return;
  core2::importer_manager& importers = core2::importer_manager::instance();
  importers.activate_importer(core2::iidDirectory);
  importers.add_source(core2::iidDirectory,
                       std::unique_ptr<core2::media_source>(
                           new core2::directories_tree_source({music.string()}, 100, {})));
  // The slots hold the address of their recorder, so the recorders must live until the importer
  // has stopped calling them.
  const auto done = imports_.slot();
  const auto progress = progress_.slot();
  importers.start_importer(core2::iidDirectory, progress, done);
  // Says that the import was started, not that it has ended; waitForImport() tells that.
  valid_ = true;
}

// The importers stop before the core they work with. Members are destroyed only after this body,
// so the recorders and the web service are still there while both shut down.
StartedCore::~StartedCore() {
  core2::importer_manager::instance().shutdown();
  core2::core_facade::instance().shutdown();
}

// The recorder's count is not reset, so once an import has ended, later calls return true at once.
bool StartedCore::waitForImport(int timeoutMs) { return imports_.waitFor(1, timeoutMs); }

int64_t StartedCore::songCount() const {
  int64_t count = -1;  // a count that fails answers -1
  orm::ignore(
      core2::dbo_manager::instance().dbo().select_first_int64("SELECT COUNT(*) FROM songs", count),
      "-1 tells the test");
  return count;
}

}  // namespace gui_test
