// MainWindow: the program's one top-level window, frameless and
// translucent: the title bar, one of the tab views (library, playlists,
// sync, identify) or the now-playing view, and the bottom bar, with the
// equaliser panel floating over the views.
//
// It switches the views, turns the core's notifications into message
// boxes or status-line messages, and stores its geometry whenever it is
// closed (the title bar's close button, the menu's "Exit" or the window
// manager); a later start restores that geometry, clamped into the
// available screen. Absent geometry keys give the first-run defaults
// (800x600 centred).
//
// The core's worker threads never call into the window: they emit on the
// process-lifetime CoreNotifier (core_notifier.h), whose signals reach the
// window's slots queued on the GUI thread.
//
// Each notification handler that opens a modal box drops notifications
// that arrive while its box is open. The player's reports (a run of songs
// it could not play, a missing output device) keep one status message per
// cause: a new report replaces the one still shown.
//
// Once it has painted (the library shows) and the event loop is idle, it
// loads FFmpeg in the background (core2/audioplayer/ffmpeg_preload.h).
// Where FFmpeg cannot be loaded (a broken installation) the window stays
// and browses the library, and one status message, kept until the window
// closes, says that playback is not available; a song played then adds
// no other message.
//
// Threads: GUI thread only (the notifier's signals excepted).
#ifndef HARMOVANTA_QTDESKTOP_SHELL_MAIN_WINDOW_H_
#define HARMOVANTA_QTDESKTOP_SHELL_MAIN_WINDOW_H_

#include <QAbstractItemModel>
#include <QFrame>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <functional>
#include <memory>

#include "audioplayer/ffmpeg_preload.h"
#include "np_types.h"

class BottomView;
class IdentifyView;
class LibraryView;
class NPView;
class PlaylistsView;
class SyncView;
class TitleBar;
class UsbMonitor;
class equalizer;

class MainWindow : public QFrame {
  Q_OBJECT

 public:
  // The window; built (first-run defaults, construction, geometry, show) on
  // the first call, which must be on the GUI thread.
  static MainWindow* instance();
  // The window if it exists, else null; never builds one.
  static MainWindow* existingInstance();
  ~MainWindow() override;

  // Answers whether the account has only this device (the account
  // manager's answer): a sync that found no other device online is told
  // only when it answers false. Replaceable for tests.
  static void setOnlyDeviceCheck(std::function<bool()> check);

  // The model playback was last started from. Page models die with their
  // pages, so the pointer turns null rather than dangling.
  QPointer<QAbstractItemModel> playingModel;

  void setPlaylistTitle(const QString& name);
  void clearSearch();
  void notifyArtworkDownloadError(int code);
  void showMessageOnce(const QString& text);
  // Plays the library's songs list from its first row (the transport's
  // Play while the player has no music source).
  void playLibrarySongs();

  TitleBar* titleBar() const { return titleBar_; }
  BottomView* bottomView() const { return bottomView_; }
  LibraryView* libraryView() const { return libraryView_; }
  PlaylistsView* playlistsView() const { return playlistsView_; }
  SyncView* syncView() const { return syncView_; }
  IdentifyView* identifyView() const { return identifyView_; }
  NPView* nowPlayingView() const { return npView_; }
  UsbMonitor* usbMonitor() const { return usbMonitor_; }
  equalizer* equalizerPanel() const { return equalizer_; }

 public Q_SLOTS:
  bool close();
  void showLibraryView();
  void showPlaylistsView();
  void showSyncView();
  void showIdentifyView();
  void showHideEqualizer(bool show);
  void showHidePlayQueue(bool show);
  void showHideNowPlaying(bool show);
  void onNPViewArtistClick(artist_metadata_ptr artist);
  void onNPViewAlbumClick(album_metadata_ptr album);
  // The tag editor for a row of `source`, opened in the visible tab.
  void show_edit_metadata(const QModelIndex& index, QWidget* source);

 protected Q_SLOTS:
  void hide_equalizer();
  void on_p2p_notification(int code);
  void on_sync_notification(int code);
  void on_get_song_notification(int code, int64_t songId);
  void on_stream_song_notification(int code, int64_t songId);
  void on_artwork_download_error(int code);
  void on_process_status_notification(int status);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Every close (the title bar, "Exit", the window manager's Alt+F4)
  // stores the geometry and closes the program's other windows (the
  // account panel), so nothing keeps the process alive without it.
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  MainWindow();
  static void loadWindowDefaults();
  static bool isFirstRun();
  void applyWindowGeometry();
  void saveWindowGeometry();
  // Shows the notice of a sign-out by the service that no window has shown
  // yet (core2::signed_out_notice), if there is one.
  void showSignedOutNotice();
  // The first time the event loop has nothing to do after the window's
  // first paint (the library shows), FFmpeg loads in the background, so
  // that the first song played does not wait for it.
  void preloadFfmpegWhenIdle();
  // The one message that playback is not available (FFmpeg cannot be
  // loaded), shown once and kept.
  void showPlaybackUnavailable();
  int visibleViews() const;
  void restoreViews(int snapshot, bool nowPlayingToggle);
  void showOnly(QWidget* view);
  void setTogglesOff();
  // Shows `text` for one rotation in place of the message `*id` (of the
  // same cause) if that one still shows, and keeps the new message's id
  // in `*id`: a cause has one message at a time.
  void replaceMessage(int* id, const QString& text);
  // The status line's text for a run of `count` songs the player could
  // not open (unplayable_songs of core_notifier.h).
  static QString unplayableText(int count, const QString& lastName, const QString& missingFolder);

  TitleBar* titleBar_;
  BottomView* bottomView_ = nullptr;
  LibraryView* libraryView_;
  PlaylistsView* playlistsView_;
  SyncView* syncView_;
  IdentifyView* identifyView_;
  NPView* npView_;
  UsbMonitor* usbMonitor_;
  equalizer* equalizer_;
  boost::signals2::scoped_connection connections_[10];
  // The status-line messages of the player's unplayable songs and of the
  // missing output device (-1: none shown yet).
  int unplayableMessage_ = -1;
  int noOutputMessage_ = -1;
  // The message of an output that died under a song: shown until the
  // player plays again (-1: none).
  int outputLostMessage_ = -1;
  // The message that playback is not available (-1: none).
  int playbackUnavailableMessage_ = -1;
  bool painted_ = false;
  // Joined with the window: a quit during the load waits for its end.
  std::unique_ptr<core2::ffmpeg_preload> ffmpegPreload_;
};

// Deletes the window if it exists and clears the instance pointer.
void deleteMainWindow();

#endif  // HARMOVANTA_QTDESKTOP_SHELL_MAIN_WINDOW_H_
