// NPBase: the one bridge from the player's track-changed notification
// (raised on the player's command thread) to the GUI: on each change it
// copies the player's current song, finds its artwork (its file, or a
// look-up through the library when the song has none but the web service
// knows it) and broadcasts track_info_changed on the GUI thread.
//
// Changes are coalesced: while one hand-over to the GUI waits, later
// changes add nothing to it, and the GUI reads the song that is current
// when it gets there. The artwork file is read and decoded on a thread of
// NPBase's own, never on the GUI thread, and the broadcast follows when
// it is ready (for the song still current). So a run of songs the player
// passes over, or a burst of skips, costs the GUI one short update per
// turn of its event loop.
//
// Threads: instance() and the slots on the GUI thread. onCoreTrackChange
// runs on the player's thread, onArtworkReady on the look-up's worker;
// both only emit _track_changed (queued to the GUI thread), and the
// look-up's answer reaches the player through its locked setter. The
// decoder thread takes its request and leaves its image under decodeLock_
// and tells the GUI through _artwork_decoded.
#ifndef HARMOVANTA_QTDESKTOP_NOWPLAYING_NP_BASE_H_
#define HARMOVANTA_QTDESKTOP_NOWPLAYING_NP_BASE_H_

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <atomic>
#include <boost/signals2/connection.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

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
  void _artwork_decoded();

 public Q_SLOTS:
  void on_track_changed();

 private:
  NPBase();
  // Emits _track_changed from any thread.
  void signalTrackChange();
  // Asks the decoder for the artwork of song `songId` (GUI thread).
  void decodeArtwork(const std::string& path, std::int64_t songId);
  // The decoder thread: the newest request, one at a time.
  void decodeLoop();
  // The decoded artwork arrived (GUI thread): broadcast with the song if
  // it is still the current one.
  void onArtworkDecoded();

  core2::song_metadata currentSong_;
  // The id of currentSong_, read by the look-up's worker.
  std::atomic<std::int64_t> currentId_{0};
  // A hand-over of a change waits for the GUI thread.
  std::atomic<bool> changePending_{false};

  std::mutex decodeLock_;
  std::condition_variable decodeWake_;
  // The request waiting for the decoder (id 0: none), and its answer.
  std::string requestedPath_;
  std::int64_t requestedId_ = 0;
  QImage decoded_;
  std::int64_t decodedId_ = 0;
  bool stopDecoding_ = false;
  std::thread decoder_;
  int lookups_ = 0;
  boost::signals2::connection connection_;
  CoreHandlerGate gate_;
};

#endif  // HARMOVANTA_QTDESKTOP_NOWPLAYING_NP_BASE_H_
