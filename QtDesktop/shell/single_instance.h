// SingleInstance: one running program per data folder. Two programs on one
// library would each keep their own lists, playlists and settings, and the
// last to write would win. The first start takes an exclusive lock on
// "instance.lock" in the data folder (released by the system when the
// process ends, however it ends) and listens on a local socket named
// after the folder; a later start with the same folder finds the lock
// taken, asks the running program through the socket to raise its window
// (raiseRequested there) and exits.
//
//   SingleInstance instance(folder);
//   if (!instance.claim()) { instance.askToRaise(); return 0; }
//   connect(&instance, &SingleInstance::raiseRequested, ...);
//
// Threads: GUI thread only (the server's signals arrive on it).
#ifndef HARMOVANTA_QTDESKTOP_SHELL_SINGLE_INSTANCE_H_
#define HARMOVANTA_QTDESKTOP_SHELL_SINGLE_INSTANCE_H_

#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this process is now the folder's one instance and listens
  // for later starts; false when another process holds the folder (or the
  // lock file cannot be made, which is treated as held: no second program
  // runs on a folder it cannot lock).
  bool claim();
  // In a process whose claim failed: asks the running instance to raise
  // its window. False when it could not be reached within `timeoutMs`.
  bool askToRaise(int timeoutMs = 5000);

  // The local socket name of a data folder.
  static QString serverName(const QString& dataFolder);

 Q_SIGNALS:
  // A later start asked for the window.
  void raiseRequested();

 private:
  void onConnection();

  QString folder_;
  int lockFd_ = -1;
  QLocalServer* server_ = nullptr;
};

// Brings the main window, if there is one, to the front: shown, no longer
// minimised, raised and activated.
void raiseMainWindow();

#endif  // HARMOVANTA_QTDESKTOP_SHELL_SINGLE_INSTANCE_H_
