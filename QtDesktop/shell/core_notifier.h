// CoreNotifier: the relay from the core's worker threads to the main
// window. The core's hooks (synchronisation notifications, the core status
// mask, artwork download errors) emit these signals on whatever thread
// they run; the main window connects to them, so its slots run queued on
// the GUI thread. The object lives for the whole process and is never
// deleted, so a worker that fires while the window is being deleted at
// shut-down never touches a window pointer.
//
// Threads: the signals may be emitted from any thread; connect on the GUI
// thread.
#ifndef HARMOVANTA_QTDESKTOP_SHELL_CORE_NOTIFIER_H_
#define HARMOVANTA_QTDESKTOP_SHELL_CORE_NOTIFIER_H_

#include <QObject>
#include <cstdint>

class CoreNotifier : public QObject {
  Q_OBJECT

 public:
  static CoreNotifier* instance();

 Q_SIGNALS:
  void p2p_notification(int code);
  void sync_notifiction(int code);
  void get_song_notification(int code, int64_t songId);
  void stream_song_notification(int code, int64_t songId);
  void artwork_download_error(int code);
  void process_status_notification(int status);

 private:
  CoreNotifier() = default;
};

#endif  // HARMOVANTA_QTDESKTOP_SHELL_CORE_NOTIFIER_H_
