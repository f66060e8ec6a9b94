/*
 * Turns the player's track changes and the artwork look-up's answers into GUI broadcasts. A change
 * queues on_track_changed unless one is already waiting; that slot copies the song, then either
 * leaves the broadcast to the decoder thread's answer or, without an artwork file, sends it at
 * once with no picture. An accepted look-up answer goes back through signalTrackChange, so it
 * takes the same route as a new track.
 */
#include "np_base.h"

#include "bounded_image.h"
#include "gui_hand_over.h"

#include "music_library/collections_manager.h"
#include "music_player/music_player.h"
#include "utils/mutex.h"

namespace {

core2::mutex g_handlerLock;
// The reference stays usable after the lock is gone, so callers must finish with it while they
// still hold g_handlerLock.
std::function<void(int)>& errorHandler() REQUIRES(g_handlerLock) {
  static std::function<void(int)> handler;
  return handler;
}

}  // namespace

void registerNowPlayingMetaTypes() {
  static const bool once = [] {
    qRegisterMetaType<album_metadata_ptr>("album_metadata_ptr");
    qRegisterMetaType<artist_metadata_ptr>("artist_metadata_ptr");
    qRegisterMetaType<core2::song_metadata>("core2::song_metadata");
    return true;
  }();
  (void)once;
}

NPBase* NPBase::instance() {
  static NPBase base;
  return &base;
}

void NPBase::setArtworkErrorHandler(std::function<void(int)> handler) {
  core2::mutex_guard hold(g_handlerLock);
  errorHandler() = std::move(handler);
}

NPBase::NPBase() {
  connection_ = core2::music_player::instance().connect_track_changed(
      gate_.wrap([this](core2::track_change_type type) { onCoreTrackChange(type); }));
  registerNowPlayingMetaTypes();
  connect(this, &NPBase::_track_changed, this, &NPBase::on_track_changed);
  connect(this, &NPBase::_artwork_decoded, this, &NPBase::onArtworkDecoded);
  decoder_ = std::thread([this] { decodeLoop(); });
}

NPBase::~NPBase() {
  gate_.close();
  connection_.disconnect();
  {
    // Set under the lock, or the decoder could test its condition, miss the wake-up and sleep on
    // while join waits. An image being read is finished first.
    std::lock_guard<std::mutex> hold(decodeLock_);
    stopDecoding_ = true;
  }
  decodeWake_.notify_one();
  decoder_.join();
}

void NPBase::onCoreTrackChange(core2::track_change_type) { signalTrackChange(); }

void NPBase::signalTrackChange() {
  if (changePending_.exchange(true)) return;
  handOverToGui([this] { Q_EMIT _track_changed(); });
}

void NPBase::on_track_changed() {
  // Cleared before the song is read: a change from here on hands over anew.
  changePending_.store(false);
  currentSong_ = core2::music_player::instance().current_song();
  // Stored before the look-up is requested, because its answer is compared with this id on another
  // thread.
  currentId_ = currentSong_.id;
  if (!currentSong_.artwork_filename.empty()) {
    // Broadcast once the file is read, from onArtworkDecoded.
    decodeArtwork(currentSong_.artwork_filename, currentSong_.id);
    return;
  }
  if (!currentSong_.server_id.empty()) {
    ++lookups_;
    core2::collections_manager::instance().request_now_playing_artwork(
        currentSong_.id, [this](int result, std::int64_t songId, const std::string& found) {
          onArtworkReady(result, songId, found);
        });
  }
  Q_EMIT track_info_changed(currentSong_, QPixmap());
}

void NPBase::decodeArtwork(const std::string& path, std::int64_t songId) {
  {
    std::lock_guard<std::mutex> hold(decodeLock_);
    requestedPath_ = path;
    requestedId_ = songId;
  }
  decodeWake_.notify_one();
}

void NPBase::decodeLoop() {
  std::unique_lock<std::mutex> hold(decodeLock_);
  for (;;) {
    // One slot holds the request, so a newer one overwrites it: if songs 6 and 7 arrive while 5 is
    // being decoded, only 7 is read next.
    decodeWake_.wait(hold, [this] { return stopDecoding_ || requestedId_ != 0; });
    if (stopDecoding_) return;
    const std::string path = requestedPath_;
    const std::int64_t songId = requestedId_;
    requestedId_ = 0;
    // Released for the slow read, so decodeArtwork never holds up the GUI thread behind a file.
    hold.unlock();
    QImage image = loadBoundedImage(QString::fromStdString(path));
    hold.lock();
    decoded_ = std::move(image);
    decodedId_ = songId;
    hold.unlock();
    handOverToGui([this] { Q_EMIT _artwork_decoded(); });
    hold.lock();
  }
}

// If the images of songs 5 and 7 both finish before the GUI gets here, the first call takes 7 and
// the second finds id 0.
void NPBase::onArtworkDecoded() {
  QImage image;
  std::int64_t songId;
  {
    std::lock_guard<std::mutex> hold(decodeLock_);
    image = std::move(decoded_);
    decoded_ = QImage();
    songId = decodedId_;
    decodedId_ = 0;
  }
  // A later song, or an answer taken already by an earlier hand-over.
  if (songId == 0 || songId != currentSong_.id) return;
  Q_EMIT track_info_changed(currentSong_, QPixmap::fromImage(image));
}

void NPBase::onArtworkReady(int result, std::int64_t songId, const std::string& path) {
  // The track changed since the request: the answer is for another song.
  if (songId != currentId_.load()) return;
  if (result != 0) {
    std::function<void(int)> handler;
    {
      core2::mutex_guard hold(g_handlerLock);
      // Copied out so that the handler runs without the lock and may itself call
      // setArtworkErrorHandler.
      handler = errorHandler();
    }
    if (handler) handler(result);
    return;
  }
  if (!path.empty() && !core2::music_player::instance().set_current_song_artwork(songId, path))
    return;
  signalTrackChange();
}
