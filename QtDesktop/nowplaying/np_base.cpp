#include "np_base.h"

#include "bounded_image.h"
#include "gui_hand_over.h"

#include "music_library/collections_manager.h"
#include "music_player/music_player.h"
#include "utils/mutex.h"

namespace {

core2::mutex g_handlerLock;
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
}

NPBase::~NPBase() {
  gate_.close();
  connection_.disconnect();
}

void NPBase::onCoreTrackChange(core2::track_change_type) { signalTrackChange(); }

void NPBase::signalTrackChange() {
  handOverToGui([this] { Q_EMIT _track_changed(); });
}

void NPBase::on_track_changed() {
  currentSong_ = core2::music_player::instance().current_song();
  currentId_ = currentSong_.id;
  const QString path = QString::fromUtf8(currentSong_.artwork_filename.c_str());
  QPixmap artwork;
  if (!path.isEmpty() || currentSong_.server_id.empty()) {
    artwork = QPixmap::fromImage(loadBoundedImage(path));
  } else {
    ++lookups_;
    core2::collections_manager::instance().request_now_playing_artwork(
        currentSong_.id, [this](int result, std::int64_t songId, const std::string& found) {
          onArtworkReady(result, songId, found);
        });
  }
  Q_EMIT track_info_changed(currentSong_, artwork);
}

void NPBase::onArtworkReady(int result, std::int64_t songId, const std::string& path) {
  // The track changed since the request: the answer is for another song.
  if (songId != currentId_.load()) return;
  if (result != 0) {
    std::function<void(int)> handler;
    {
      core2::mutex_guard hold(g_handlerLock);
      handler = errorHandler();
    }
    if (handler) handler(result);
    return;
  }
  if (!path.empty() && !core2::music_player::instance().set_current_song_artwork(songId, path))
    return;
  signalTrackChange();
}
