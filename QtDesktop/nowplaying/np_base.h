// NPBase: the one bridge from the player's track-changed notification
// (raised on the player's command thread) to the GUI: on each change it
// copies the player's current song, finds its artwork (its file, or a
// look-up through the library when the song has none but the web service
// knows it) and broadcasts track_info_changed on the GUI thread.
//
// Threads: instance() and the slot on the GUI thread. onCoreTrackChange
// runs on the player's thread, onArtworkReady on the look-up's worker;
// both only emit _track_changed (queued to the GUI thread), and the
// look-up's answer reaches the player through its locked setter.
#ifndef HARMOVANTA_QTDESKTOP_NOWPLAYING_NP_BASE_H_
#define HARMOVANTA_QTDESKTOP_NOWPLAYING_NP_BASE_H_

#include <QObject>
#include <QPixmap>
#include <atomic>
#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <functional>
#include <string>

#include "core_handler_gate.h"
#include "music_library/metadata.h"
#include "music_player/music_history.h"
#include "np_types.h"

class NPBase : public QObject {
  Q_OBJECT

 public:
  // Created on the first call (GUI thread), destroyed at exit.
  static NPBase* instance();
  ~NPBase() override;

  // Where a failed look-up is reported (any thread); the main window
  // routes it through its notifier. Set before playback starts.
  static void setArtworkErrorHandler(std::function<void(int)> handler);

  void onCoreTrackChange(core2::track_change_type type);
  void onArtworkReady(int result, std::int64_t songId, const std::string& path);

  const core2::song_metadata& currentSong() const { return currentSong_; }
  // Look-ups asked for so far (tests).
  int lookupsRequested() const { return lookups_; }

 Q_SIGNALS:
  void track_info_changed(core2::song_metadata song, QPixmap artwork);
  void _track_changed();

 public Q_SLOTS:
  void on_track_changed();

 private:
  NPBase();
  // Emits _track_changed from any thread: the one place this object
  // crosses threads (named in cmake/tsan.supp).
  void signalTrackChange();

  core2::song_metadata currentSong_;
  // The id of currentSong_, read by the look-up's worker.
  std::atomic<std::int64_t> currentId_{0};
  int lookups_ = 0;
  boost::signals2::connection connection_;
  CoreHandlerGate gate_;
};

#endif  // HARMOVANTA_QTDESKTOP_NOWPLAYING_NP_BASE_H_
