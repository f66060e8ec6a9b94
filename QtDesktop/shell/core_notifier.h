// CoreNotifier: the relay from the core's worker threads to the main
// window. The core's hooks (synchronisation notifications, the core status
// mask, artwork download errors, runs of songs the player skipped, a missing
// audio device, imports that
// could not store their songs) emit these signals on whatever thread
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
#include <QString>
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
  // The player ended a run of `count` songs it could not open: the last
  // one's title (or file name), and the missing folder that ended the run
  // early (empty when none did).
  void unplayable_songs(int count, const QString& lastName, const QString& missingFolder);
  // No audio output device could be opened to play a song.
  void no_output_device();
  // The audio output stopped taking sound in the middle of a song; the
  // player paused on it.
  void output_device_lost();
  // An import ended with songs it read but could not store.
  void import_failed(int notStored);

 private:
  CoreNotifier() = default;
};

#endif  // HARMOVANTA_QTDESKTOP_SHELL_CORE_NOTIFIER_H_
