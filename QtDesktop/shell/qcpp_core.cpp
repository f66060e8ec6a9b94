/*
 * Brings the core up in one constructor and takes it down in one guarded call. The facade starts
 * first, the other core objects follow, and the directory import comes last.
 * isImportableMusicFolder decides whether that import runs, and importCallback_.done is the end
 * signal for both outcomes.
 */
#include "qcpp_core.h"

#include <QDir>
#include <QFileInfo>
#include <boost/filesystem/operations.hpp>
#include <memory>

#include "account/account_manager.h"
#include "bounded_image.h"
#include "identify/recorder_factory.h"
#include "identify/recorder_holder.h"
#include "importer/importer_manager.h"
#include "importer/media_source.h"
#include "moods/mood_manager.h"
#include "music_player/music_player.h"
#include "utils/user_folders.h"

bool ImageChecker::is_valid(const std::string& utf8_path) {
  if (utf8_path.empty()) return false;
  return checkImageFile(QString::fromStdString(utf8_path)) == ImageVerdict::Fine;
}

bool isImportableMusicFolder(const std::string& folder) {
  if (folder.empty()) return false;
  const QFileInfo info(QString::fromStdString(folder));
  if (!info.isDir()) return false;
  // The canonical path resolves symbolic links and "..", so a music folder that is merely a link
  // to the home folder is refused like the home folder itself.
  const QString canonical = info.canonicalFilePath();
  if (canonical == QFileInfo(QDir::homePath()).canonicalFilePath()) return false;
  if (canonical == QStringLiteral("/")) return false;
  return true;
}

QCppCore* QCppCore::instance() {
  // Built on the first call, which therefore starts the core, and destroyed at process exit.
  static QCppCore bridge;
  return &bridge;
}

QCppCore::QCppCore() : QObject(nullptr) {
  core2::core_facade& facade = core2::core_facade::instance();
  facade.start(true);
  facade.set_image_checker(new ImageChecker, true);
  // A damaged mood map file is deleted (with an error line) by the manager
  // as it loads; the player then starts without mood data.
  core2::mood_manager::instance().refresh_mood_map();
  // Created here: a logged-in device learns at once whether it is the
  // account's only one.
  core2::account_manager::instance();
  core2::music_player::instance().set_renderer(1);
  core2::register_portaudio_recorder();
  core2::recorder_holder::instance().create_recorder(core2::portaudio_recorder_id);

  boost::filesystem::path music;
  core2::get_my_music_folder(music);
  if (!isImportableMusicFolder(music.string())) {
    // No importer will run, so the end is reported here with zero files; a listener waiting for it
    // would otherwise wait forever.
    importCallback_.done(0);
    return;
  }
  foldersToImport_.push_back(music.string());
  core2::importer_manager& importers = core2::importer_manager::instance();
  importers.activate_importer(core2::iidDirectory);
  importers.add_source(core2::iidDirectory,
                       std::unique_ptr<core2::media_source>(new core2::directories_tree_source(
                           foldersToImport_, importBatchSize_, foldersToSkip_)));
  // The callbacks keep a plain pointer to this member, which relies on QCppCore being a static
  // that lives until exit.
  CallbackObject* relay = &importCallback_;
  importers.start_importer(
      core2::iidDirectory, [relay](int count) { relay->progress(count); },
      [relay](int, int files) { relay->done(files); });
}

QCppCore::~QCppCore() { stop(); }

void QCppCore::stop() {
  if (stopped_) return;
  // Set before the shutdown, so a nested stop() returns at once.
  stopped_ = true;
  core2::core_facade::instance().shutdown();
}
