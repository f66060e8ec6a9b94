// QCppCore: the desktop's one owner of the core's life. The program entry
// creates it (QCppCore::instance) before any window exists: it creates and
// starts the core facade, installs the image checker, loads the mood map,
// creates the account manager, the player with its renderer and the
// microphone recorder, and starts the directory importer over the user's
// music folder, whose progress and end reach its CallbackObject
// (importCallback). stop() shuts the core down once; later
// calls, and the destructor at exit, do nothing more.
//
// The music folder is imported only when it exists, is not empty and is
// not the home folder itself (an unset music folder must not make the
// importer walk the current directory or the whole home).
//
// ImageChecker tells the core whether a downloaded artwork file decodes as
// an image. It uses QImage only and keeps no state, so any thread may call
// it (the artwork downloader does, on a communication worker).
//
// formatDuration (lists/duration_text.h) is the one duration text.
//
// Threads: QCppCore on the GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SHELL_QCPP_CORE_H_
#define HARMOVANTA_QTDESKTOP_SHELL_QCPP_CORE_H_

#include <QObject>
#include <QString>
#include <string>
#include <vector>

#include "callback_object.h"
#include "core_facade/core_facade.h"
#include "duration_text.h"

class ImageChecker : public core2::check_artwork {
 public:
  bool is_valid(const std::string& utf8_path) override;
};

// Whether `folder` may be imported as the user's music folder.
bool isImportableMusicFolder(const std::string& folder);

class QCppCore : public QObject {
 public:
  static QCppCore* instance();
  ~QCppCore() override;

  void stop();
  bool isStopped() const { return stopped_; }
  // The folders the start-up import walks (empty when there was none).
  const std::vector<std::string>& importedFolders() const { return foldersToImport_; }
  // Set by the importer's thread when the start-up import has ended.
  bool importFinished() const { return importCallback_.isDone(); }
  // Relays the start-up import's progress and end (updated, finished).
  CallbackObject& importCallback() { return importCallback_; }

 private:
  QCppCore();

  CallbackObject importCallback_;
  bool stopped_ = false;
  int importBatchSize_ = 100;
  std::vector<std::string> foldersToImport_;
  std::vector<std::string> foldersToSkip_;
};

#endif  // HARMOVANTA_QTDESKTOP_SHELL_QCPP_CORE_H_
