/*
 * Builds the main window, switches its views, and turns events of the core into message boxes and
 * status messages. Core callbacks connected in the constructor pass through notify() to
 * CoreNotifier signals; the slots for p2p, sync, download and stream codes then look the code up
 * in a reaction table through react(). Showing the play queue or the now-playing view first saves
 * a bit mask of the visible views, which restoreViews() puts back later. Snapshots, re-entrancy
 * flags and process message rows live at file level and so outlast a window. instance() has to
 * store the first-run defaults before it builds the window and applies the geometry.
 */
#include "main_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "account/account_manager.h"
#include "audioplayer/ffmpeg_library.h"
#include "bottom_view.h"
#include "control_widget.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_notifier.h"
#include "default_device_name.h"
#include "equalizer.h"
#include "gui_hand_over.h"
#include "identify_view.h"
#include "importer/importer_manager.h"
#include "json_rpc/signed_out_notice.h"
#include "library_view.h"
#include "message_box_style.h"
#include "music_player/music_player.h"
#include "np_base.h"
#include "np_view.h"
#include "playlists_view.h"
#include "resources_storage.h"
#include "row_action_relay.h"
#include "search_widget.h"
#include "small_playlists_view.h"
#include "song_items.h"
#include "sync_device_view.h"
#include "sync_view.h"
#include "synchronization/synchronization_manager.h"
#include "theme_manager.h"
#include "title_bar.h"
#include "usb_monitor.h"
#include "utils/core_status.h"
#include "utils/log.h"
#include "window_placement.h"

namespace keys = core2::settings_keys;

namespace {

// Stays null while the constructor runs, since instance() assigns it from the finished object, and
// is null again before the destructor starts. Callbacks that go through existingInstance()
// therefore skip a half-built or dying window.
MainWindow* g_window = nullptr;

// Hands a core thread's notification to the notifier, whose receivers live
// on the GUI thread.
template <class Emit>
void notify(Emit emit) {
  // The lambda below captures `emit` by reference, and callers' lambdas capture their locals the
  // same way, so it has to run before this function returns. What crosses to the GUI thread is the
  // signal's own arguments.
  CoreNotifier* notifier = CoreNotifier::instance();
  handOverToGui([&] { emit(notifier); });
}

// View snapshot bits.
constexpr int kLibraryBit = 1;
constexpr int kPlaylistsBit = 2;
constexpr int kSyncBit = 4;
constexpr int kIdentifyBit = 8;
constexpr int kNowPlayingBit = 16;
constexpr int kEqualizerBit = 32;

// The views that were visible when the play queue or the now-playing view was switched on.
// Switching it off restores them and sets the value back to 0.
int g_playQueueSnapshot = 0;
int g_nowPlayingSnapshot = 0;

// One flag for each kind of notification. A modal box runs its own event loop, in which queued
// notifications are still delivered, so a flag stops a second box of the same kind while other
// kinds can still open theirs.
bool g_inP2p = false;
bool g_inSync = false;
bool g_inGetSong = false;
bool g_inStream = false;
bool g_inArtwork = false;

// Returns a reference to the function-local static, so setOnlyDeviceCheck() can replace the check
// by assignment. The default asks the account manager afresh on each call.
std::function<bool()>& onlyDeviceCheck() {
  static std::function<bool()> check = [] {
    return core2::account_manager::instance().is_only_device();
  };
  return check;
}

const char kWelcomeText[] =
    "Welcome to Harmovanta!\n\n"
    "This is a pre-release version. Harmovanta imports the music folder of your home "
    "and keeps your library in its own data folder.";

// What a notification code turns into.
enum class Action { Nothing, Information, Critical, StatusOnce };

// `text` points to a string literal, so a row can be copied and returned by value without any
// ownership to track.
struct Reaction {
  int code;
  Action action;
  const char* text;
};

// The tables end with the row for any other code (its code is ignored); a
// text ending in "(" gets the code and ")" appended.
const Reaction kP2pReactions[] = {
    {0, Action::Nothing, ""},
    {10, Action::Nothing, ""},
    {20, Action::Nothing, ""},
    // No box: nobody asked for this sync (it runs at start, after a log-in
    // and after changes); the Sync tab says it too.
    {1, Action::StatusOnce, "No online devices to sync with."},
    {3002, Action::Information, "Invalid account setting passed in request to server!"},
    {-1, Action::Critical, "Unable to sync. \nPlease make sure all your devices are switched on."},
    {-4, Action::Critical,
     "Trying to use Tandemora service that is not yet configured.\nHarmovanta will try to "
     "automatically recover."},
    {-5, Action::Critical,
     "Trying to use Tandemora service that is not yet started.\nHarmovanta will try to "
     "automatically recover."},
    {-6, Action::Critical, "Unable to sync. Internet connection failed. Try again later."},
    {-333, Action::Critical, "Tandemora service cannot be started. \nNo Intrernet connection."},
    {-666, Action::Critical, "Tandemora service cannot be started."},
    {0, Action::Critical, "Unable to sync. Server error ("},
};

// The last row does nothing, so a sync code that is not listed is dropped silently, unlike in the
// other three tables, whose last row opens a box with the number.
const Reaction kSyncReactions[] = {
    {-1, Action::StatusOnce, "Unable to sync. Communication error."},
    {-2, Action::StatusOnce, "Unable to play. Communication error."},
    {-3, Action::Critical,
     "Unable to sync. Please make sure you're using \nthe latest version of Harmovanta on all "
     "your devices"},
    {-7, Action::StatusOnce, "Unable to sync. The other device could not prepare its changes."},
    {0, Action::Nothing, ""},
};

// The three negative codes at the top are failures that stay silent. An unlisted one such as -5
// falls to the last row and reads "Unable to download song. Server error (-5)".
const Reaction kGetSongReactions[] = {
    {-3, Action::Nothing, ""},
    {-2, Action::Nothing, ""},
    {-1, Action::Nothing, ""},
    {0, Action::Nothing, ""},
    {10, Action::Nothing, ""},
    {20, Action::Nothing, ""},
    {-4, Action::Critical, "Unable to add downloaded song to database: update failed."},
    {-6, Action::Critical, "Internet connection failed. Try again later."},
    {0, Action::Critical, "Unable to download song. Server error ("},
};

// A code can mean different things in different tables: -2 is an interrupted stream here but is
// silent in kGetSongReactions, so a code has to be looked up in the table of its own notification.
const Reaction kStreamReactions[] = {
    {0, Action::Nothing, ""},
    {1, Action::Nothing, ""},
    {10, Action::Nothing, ""},
    {20, Action::Nothing, ""},
    {-1, Action::Critical, "Unable to play. Please make sure all your devices are switched on."},
    {-2, Action::StatusOnce, "Unable to play. Streaming was interrupted."},
    {-6, Action::Critical, "Unable to play. Internet connection failed. Try again later."},
    {0, Action::Critical, "Unable to play. Server error ("},
};

// Tests every row but the last and returns the last when none matches. The final {0, ...} row
// therefore does not catch code 0, which an earlier row handles where the two differ. N is
// deduced, so a table must be passed as an array, not as a pointer.
template <size_t N>
Reaction find(const Reaction (&table)[N], int code) {
  for (size_t i = 0; i + 1 < N; ++i) {
    if (table[i].code == code) return table[i];
  }
  return table[N - 1];
}

// Code 500 from the stream table finds the last row, whose text ends in "(", and gives "Unable to
// play. Server error (500)". Texts with any other ending are returned unchanged.
QString reactionText(const Reaction& reaction, int code) {
  QString text = QString::fromUtf8(reaction.text);
  if (text.endsWith(QLatin1Char('('))) text += QString::number(code) + QLatin1Char(')');
  return text;
}

// Blocks until the user dismisses the box, but exec() keeps handling events meanwhile, so slots of
// the window can run again before this returns. Callers guard against that with their busy flags.
void showBox(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.setDefaultButton(static_cast<QPushButton*>(nullptr));
  styleMessageBox(&box);
  box.exec();
}

// Runs one notification through its table under its re-entrancy flag.
template <size_t N>
void react(MainWindow* window, bool& busy, const Reaction (&table)[N], int code,
           const std::function<bool(const Reaction&)>& allowed = nullptr) {
  // A notification that arrives while the same kind is still being handled is dropped, not kept
  // for later.
  if (busy) return;
  busy = true;
  const Reaction reaction = find(table, code);
  // An empty `allowed` lets every reaction through. When the filter refuses one, control still
  // reaches the end of the function, so the flag is cleared in that case too.
  if (!allowed || allowed(reaction)) {
    const QString text = reactionText(reaction, code);
    switch (reaction.action) {
      case Action::Nothing:
        break;
      case Action::Information:
        showBox(QMessageBox::Information, QStringLiteral("Tandemora"), text, window);
        break;
      case Action::Critical:
        showBox(QMessageBox::Critical, QStringLiteral("Tandemora"), text, window);
        break;
      case Action::StatusOnce:
        // Returns at once, unlike the boxes, so the flag is held for a moment only.
        window->showMessageOnce(text);
        break;
    }
  }
  busy = false;
}

// Ties one bit of the core status to the status-line message shown while that bit is set.
struct ProcessMessage {
  int bit;
  const char* text;
  // The id that addMessage() returned while the message shows, or -1 while it does not.
  // on_process_status_notification() relies on this to add and remove each message once.
  int id;
  const char* icon;
};

ProcessMessage g_processMessages[] = {
    {1, "Importing Songs ...", -1, ""},
    {2, "Fetching Artworks ...", -1, ""},
    {8, "Synching ...", -1, "status_sync_01.png"},
};

}  // namespace

// The order matters: applyWindowGeometry() reads the settings that loadWindowDefaults() writes on
// a first run, and it also shows the window, which must be complete by then.
MainWindow* MainWindow::instance() {
  if (g_window == nullptr) {
    loadWindowDefaults();
    g_window = new MainWindow;
    g_window->applyWindowGeometry();
  }
  return g_window;
}

MainWindow* MainWindow::existingInstance() { return g_window; }

// The pointer is cleared before the delete so that code running during destruction gets null from
// existingInstance(). A later instance() call builds a new window from the stored settings.
void deleteMainWindow() {
  MainWindow* window = g_window;
  g_window = nullptr;
  delete window;
}

void MainWindow::setOnlyDeviceCheck(std::function<bool()> check) {
  onlyDeviceCheck() = std::move(check);
}

// Asking also records the run: the first call returns true and sets the key, and later calls
// return false, even in the same process. Call it once and keep the answer if it is needed twice.
bool MainWindow::isFirstRun() {
  core2::settings_store& s = core2::settings_store::instance();
  if (s.get_bool(keys::has_app_been_run_before)) return false;
  s.set_bool(keys::has_app_been_run_before, true, true);
  return true;
}

void MainWindow::loadWindowDefaults() {
  if (!isFirstRun()) return;
  core2::settings_store& s = core2::settings_store::instance();
  s.set_string(keys::device_id, kDefaultDeviceName, true);
  // The box has no parent because the window is not built yet at this point.
  QMessageBox box(QMessageBox::Information, QStringLiteral("Alpha pre-release version"),
                  QString::fromUtf8(kWelcomeText), QMessageBox::Ok);
  styleMessageBox(&box);
  box.exec();
  // The position keys hold the centre of the window, not its top left corner. For an available
  // area of 1920x1080 at the origin, QRect::center() gives (959, 539).
  const QPoint centre = availableArea().center();
  s.set_int(keys::main_window_x_pos, centre.x(), false);
  s.set_int(keys::main_window_y_pos, centre.y(), false);
  s.set_int(keys::main_window_width, 800, false);
  s.set_int(keys::main_window_height, 600, false);
  s.set_bool(keys::main_window_maximized, false, false);
}

MainWindow::MainWindow() : QFrame(nullptr) {
  NPBase::instance();
  // A failed artwork look-up reports on a worker thread: through the
  // notifier, never into the window itself.
  NPBase::setArtworkErrorHandler(
      [](int code) { notify([&](CoreNotifier* n) { Q_EMIT n->artwork_download_error(code); }); });
  // This hook and the one after it are global and can outlive the window, so they capture nothing
  // and look the window up on each call. Without a window the sink ignores the model and the
  // getter returns null.
  LibraryView::setPlayingModelSink([](QAbstractItemModel* model) {
    if (MainWindow* window = existingInstance()) window->playingModel = model;
  });
  NowPlaying::instance().playingModel = []() -> const QAbstractItemModel* {
    MainWindow* window = existingInstance();
    return window != nullptr ? window->playingModel.data() : nullptr;
  };
  ResourcesStorage::instance();
  ThemeManager::instance();
  setWindowTitle(QStringLiteral("Harmovanta"));
  setObjectName(QStringLiteral("mainWindow"));
  setStyleSheet(QStringLiteral("QFrame#mainWindow {   background: black;}"));
  setWindowFlags(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);

  // The views are children of the window, which deletes them. All except the library start hidden,
  // so that one view shows at first.
  libraryView_ = new LibraryView(this);
  playlistsView_ = new PlaylistsView(this);
  playlistsView_->hide();
  connect(playlistsView_, &PlaylistsView::searchClearRequested, this, &MainWindow::clearSearch);
  connect(playlistsView_, &PlaylistsView::playingModelChanged, this,
          [this](QAbstractItemModel* model) { playingModel = model; });
  // The queue toggle is lit only while the queue is what shows.
  connect(playlistsView_, &PlaylistsView::playlistOpened, this, [this](bool playQueue) {
    if (!playQueue) bottomView_->setPlayQueueOff();
  });
  syncView_ = new SyncView(this);
  syncView_->hide();
  identifyView_ = new IdentifyView(this);
  identifyView_->hide();
  // Not added to the layout below: the panel floats over the views, and resizeEvent() places it.
  equalizer_ = new equalizer(this);
  equalizer_->hide();
  titleBar_ = new TitleBar(this);
  bottomView_ = new BottomView(this);
  npView_ = new NPView(this);
  npView_->hide();
  // Keeps the core's list of attached USB storage devices current.
  usbMonitor_ = new UsbMonitor(this);

  // A box layout gives hidden widgets no space, so the view that shows gets the area between the
  // two bars without the layout being changed.
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(titleBar_, 0, Qt::AlignTop);
  layout->addWidget(libraryView_);
  layout->addWidget(playlistsView_);
  layout->addWidget(syncView_);
  layout->addWidget(identifyView_);
  layout->addWidget(npView_);
  layout->addWidget(bottomView_, 0, Qt::AlignBottom);

  connect(bottomView_, &BottomView::showHideEqualizer, this, &MainWindow::showHideEqualizer);
  connect(bottomView_, &BottomView::showHidePlayQueue, this, &MainWindow::showHidePlayQueue);
  connect(bottomView_, &BottomView::showHideNowPlaying, this, &MainWindow::showHideNowPlaying);
  connect(bottomView_, &BottomView::playLibrarySongs, this, &MainWindow::playLibrarySongs);
  connect(titleBar_, &TitleBar::libraryClicked, this, &MainWindow::showLibraryView);
  connect(titleBar_, &TitleBar::playlistsClicked, this, &MainWindow::showPlaylistsView);
  connect(titleBar_, &TitleBar::syncClicked, this, &MainWindow::showSyncView);
  connect(titleBar_, &TitleBar::identifyClicked, this, &MainWindow::showIdentifyView);
  // The same search goes to the library here and to the playlists view below, whichever of them
  // shows. The sync and identify views do not receive it, and their tabs switch the search off.
  connect(titleBar_, &TitleBar::search_executed, libraryView_, &LibraryView::apply_search);
  connect(titleBar_->searchWidget(), &SearchWidget::indexingNoticeChanged, libraryView_,
          &LibraryView::showIndexingNotice);
  connect(titleBar_, &TitleBar::search_executed, playlistsView_, &PlaylistsView::apply_search);
  connect(npView_, &NPView::showAlbumSongsRequest, this, &MainWindow::onNPViewAlbumClick);
  connect(npView_, &NPView::showArtistItemsRequest, this, &MainWindow::onNPViewArtistClick);
  connect(equalizer_, &equalizer::edit_finished, this, &MainWindow::hide_equalizer);
  // The row buttons of every list, whichever view made it.
  RowActionRelay* rows = RowActionRelay::instance();
  connect(rows, &RowActionRelay::playlistChooserRequested, this,
          [](const QModelIndex& index, QAbstractItemView* view, const QPoint& globalPos) {
            SmallPlaylistsView::open(index, view, globalPos);
          });
  connect(rows, &RowActionRelay::editMetadataRequested, this,
          [this](const QModelIndex& index, QAbstractItemView* view) {
            show_edit_metadata(index, view);
          });

  // The slots are connected before the core subscriptions further down, so the first event that
  // comes through those already has a receiver.
  CoreNotifier* notifier = CoreNotifier::instance();
  connect(notifier, &CoreNotifier::p2p_notification, this, &MainWindow::on_p2p_notification);
  connect(notifier, &CoreNotifier::sync_notifiction, this, &MainWindow::on_sync_notification);
  connect(notifier, &CoreNotifier::get_song_notification, this,
          &MainWindow::on_get_song_notification);
  connect(notifier, &CoreNotifier::stream_song_notification, this,
          &MainWindow::on_stream_song_notification);
  connect(notifier, &CoreNotifier::artwork_download_error, this,
          &MainWindow::on_artwork_download_error);
  connect(notifier, &CoreNotifier::process_status_notification, this,
          &MainWindow::on_process_status_notification);
  connect(notifier, &CoreNotifier::unplayable_songs, this,
          [this](int count, const QString& name, const QString& folder) {
            replaceMessage(&unplayableMessage_, unplayableText(count, name, folder));
          });
  connect(notifier, &CoreNotifier::no_output_device, this, [this] {
    // The player found nothing to decode with: the one message says so.
    if (core2::ffmpeg_load_failed()) {
      showPlaybackUnavailable();
      return;
    }
    replaceMessage(&noOutputMessage_,
                   tr("Unable to play: no sound output device could be opened."));
  });
  // The player paused on the song; the message stays until it plays again.
  connect(notifier, &CoreNotifier::output_device_lost, this, [this] {
    // Does not use replaceMessage(), which shows a text for one rotation: the -1 passed here keeps
    // the message until it is removed, which the play handler below does.
    if (outputLostMessage_ >= 0) bottomView_->removeMessage(outputLostMessage_);
    outputLostMessage_ = bottomView_->addMessage(
        -1, tr("Playback paused: the sound output device stopped working. Press Play to go on."),
        QPixmap());
  });
  connect(bottomView_->controlWidget(), &ControlWidget::playEvent, this, [this] {
    // Playing usually starts with no such message up. The id is set back to -1 after the removal
    // so that the next play does not remove it a second time.
    if (outputLostMessage_ < 0) return;
    bottomView_->removeMessage(outputLostMessage_);
    outputLostMessage_ = -1;
  });
  connect(notifier, &CoreNotifier::import_failed, this, [this](int notStored) {
    const QString songs = notStored == 1 ? tr("1 song") : tr("%1 songs").arg(notStored);
    showMessageOnce(tr("Import failed: %1 could not be stored. Is the disk full?").arg(songs));
  });

  // The callbacks below may run on core threads, so they capture no raw window pointer. Each needs
  // an index of its own in connections_, because assigning to a used scoped_connection drops the
  // earlier subscription; all ten places are taken, so another subscription needs a larger array.
  core2::synchronization_manager& sync = core2::synchronization_manager::instance();
  connections_[0] = sync.connect_p2p_notification(
      [](int code) { notify([&](CoreNotifier* n) { Q_EMIT n->p2p_notification(code); }); });
  connections_[1] = sync.connect_sync_notification(
      [](int code) { notify([&](CoreNotifier* n) { Q_EMIT n->sync_notifiction(code); }); });
  connections_[2] = sync.connect_get_song_result([](int code, std::int64_t song, bool) {
    notify([&](CoreNotifier* n) { Q_EMIT n->get_song_notification(code, song); });
  });
  connections_[3] = sync.connect_stream([](int code, const core2::stream_data& data, unsigned) {
    // Copies the id out so that the signal carries two plain integers and nothing refers to `data`
    // after the callback ends.
    const std::int64_t song = data.song_id;
    notify([&](CoreNotifier* n) { Q_EMIT n->stream_song_notification(code, song); });
  });
  // Subscribed before the current status is read below, so a change between the two steps still
  // arrives. Getting the same status twice has no effect, as the handler compares it with the row
  // ids.
  connections_[4] = core2::core_status::connect([](int status) {
    notify([&](CoreNotifier* n) { Q_EMIT n->process_status_notification(status); });
  });
  // Activities that began before the window subscribed (the start-up
  // import) show at once; later changes arrive through the signal.
  on_process_status_notification(static_cast<int>(core2::core_status::get()));
  connections_[5] =
      core2::music_player::instance().connect_unplayable_run([](const core2::unplayable_run& run) {
        // Songs without a title are named by their file name, so the message has something to show
        // for either kind.
        const std::string& name = run.last.title.empty() ? run.last.filename : run.last.title;
        const int count = run.count;
        // The texts are made inside the hand-over: their shared buffers
        // pass to the GUI thread with the queued call, and this thread's
        // own references go with the temporaries there.
        notify([&](CoreNotifier* n) {
          Q_EMIT n->unplayable_songs(count, QString::fromStdString(name),
                                     QString::fromStdString(run.missing_folder));
        });
      });
  connections_[7] = core2::music_player::instance().connect_no_output(
      [] { notify([](CoreNotifier* n) { Q_EMIT n->no_output_device(); }); });
  connections_[9] = core2::music_player::instance().connect_output_lost(
      [] { notify([](CoreNotifier* n) { Q_EMIT n->output_device_lost(); }); });
  connections_[6] = core2::importer_manager::instance().connect_import_failed(
      [](int notStored) { notify([&](CoreNotifier* n) { Q_EMIT n->import_failed(notStored); }); });
  // The service forgot this device: the account was signed out here. The
  // notice is kept until a window takes it, so one given before this window
  // existed shows now.
  QPointer<MainWindow> window(this);
  // The callback only copies the QPointer; the test for a living window is made in the queued
  // call, on the GUI thread where the window is destroyed. qApp is the context because the window
  // may be gone by then. The account name is ignored here, as showSignedOutNotice() fetches it
  // with the notice.
  connections_[8] = core2::signed_out_notice::connect([window](const std::string&) {
    handOverToGui([&] {
      QMetaObject::invokeMethod(
          qApp,
          [window] {
            if (window) window->showSignedOutNotice();
          },
          Qt::QueuedConnection);
    });
  });
  // Comes after the subscription, so a notice given between the two steps is not missed.
  showSignedOutNotice();
}

void MainWindow::showSignedOutNotice() {
  std::string account;
  // Taking the notice uses it up, so if the constructor's call and a queued one both run for the
  // same notice, the second finds nothing and returns.
  if (!core2::signed_out_notice::take_unshown(account)) return;
  showMessageOnce(tr("Logged out of %1: the service no longer knew this computer. Log in again "
                     "under Account in the menu.")
                      .arg(QString::fromStdString(account)));
}

// The row ids belong to the bottom bar that dies with this window. If they kept their values, the
// next window would take those messages as already showing and not add them. disconnect() does not
// wait for a callback that is already running, which is another reason for the callbacks to hold
// no raw window pointer.
MainWindow::~MainWindow() {
  for (auto& connection : connections_) connection.disconnect();
  for (ProcessMessage& row : g_processMessages) row.id = -1;
}

void MainWindow::applyWindowGeometry() {
  core2::settings_store& s = core2::settings_store::instance();
  setMinimumSize(640, 480);
  const QRect available = availableArea();
  int width = s.get_int(keys::main_window_width, 0);
  int height = s.get_int(keys::main_window_height, 0);
  QPoint centre(s.get_int(keys::main_window_x_pos, 0), s.get_int(keys::main_window_y_pos, 0));
  // A run that never closed through close() left no geometry: the first
  // run's defaults hold.
  if (width <= 0 || height <= 0) {
    width = 800;
    height = 600;
    centre = available.center();
  }
  // Sizes are raised to the window's minimum before placing, so the position is worked out for the
  // size the window will really get: a stored 500x400 is placed as 640x480.
  const QRect placed =
      placedInto(QSize(std::max(width, 640), std::max(height, 480)), centre, available);
  resize(placed.size());
  move(placed.topLeft());
  // Set after resize() and move(), so that leaving the maximized state has a normal size and place
  // to return to.
  if (s.get_bool(keys::main_window_maximized)) setWindowState(Qt::WindowMaximized);
  show();
}

// Stores the centre and size that applyWindowGeometry() reads back, always those of the normal
// state, with the maximized state as a separate flag.
void MainWindow::saveWindowGeometry() {
  const bool visible = isVisible();
  // Read before showNormal() below, which clears the state.
  const bool maximized = windowState() == Qt::WindowMaximized;
  // Without this the size and centre of a maximized window would be stored as its normal geometry.
  // It also makes a hidden window visible.
  if (windowState() != Qt::WindowNoState || !visible) showNormal();
  core2::settings_store& s = core2::settings_store::instance();
  const QPoint centre = frameGeometry().center();
  s.set_bool(keys::main_window_maximized, maximized, true);
  s.set_int(keys::main_window_x_pos, centre.x(), true);
  s.set_int(keys::main_window_y_pos, centre.y(), true);
  s.set_int(keys::main_window_width, width(), true);
  s.set_int(keys::main_window_height, height(), true);
}

// Makes close() a slot of this class. QWidget::close() sends the close event, so closeEvent()
// still stores the geometry.
bool MainWindow::close() { return QWidget::close(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // Done before the base class decides, so the geometry is stored even when the event ends up not
  // accepted.
  saveWindowGeometry();
  QFrame::closeEvent(event);
  // A refused close leaves the other windows open as well.
  if (!event->isAccepted()) return;
  for (QWidget* other : QApplication::topLevelWidgets()) {
    if (other != this && other->isVisible()) other->close();
  }
}

void MainWindow::setPlaylistTitle(const QString& name) {
  playlistsView_->setCurrentPlaylistTitle(name);
}

void MainWindow::clearSearch() { titleBar_->clearSearch(); }

// Goes through the notifier like errors from worker threads, so both end in
// on_artwork_download_error() and share its one-box rule.
void MainWindow::notifyArtworkDownloadError(int code) {
  Q_EMIT CoreNotifier::instance()->artwork_download_error(code);
}

void MainWindow::playLibrarySongs() { libraryView_->playAllSongs(); }

// The library is shown first, which also hides the now-playing view the click came from and
// switches the bottom bar's toggles off.
void MainWindow::onNPViewAlbumClick(album_metadata_ptr album) {
  showLibraryView();
  libraryView_->showAlbumFromNowPlaying(album);
}

void MainWindow::onNPViewArtistClick(artist_metadata_ptr artist) {
  showLibraryView();
  libraryView_->showArtistFromNowPlaying(artist);
}

// The visible tab decides who edits, not `source`. With neither the library nor the playlists
// showing, the request is dropped.
void MainWindow::show_edit_metadata(const QModelIndex& index, QWidget* source) {
  if (libraryView_->isVisible()) {
    libraryView_->editMetadata(index, source);
  } else if (playlistsView_->isVisible()) {
    playlistsView_->editMetadata(index, source);
  }
}

void MainWindow::showMessageOnce(const QString& text) {
  bottomView_->addMessage(1, text, QPixmap());
}

void MainWindow::replaceMessage(int* id, const QString& text) {
  // A negative id means this cause has shown no message yet, so there is none to remove.
  if (*id >= 0) bottomView_->removeMessage(*id);
  *id = bottomView_->addMessage(1, text, QPixmap());
}

QString MainWindow::unplayableText(int count, const QString& lastName,
                                   const QString& missingFolder) {
  // The two-argument arg() fills both places in one pass. With two chained calls, a title such as
  // "Mix %2" would have the folder name written into it.
  if (count == 1) {
    return missingFolder.isEmpty()
               ? tr("Unable to play \"%1\": the file is missing or damaged.").arg(lastName)
               : tr("Unable to play \"%1\": the folder %2 is missing.")
                     .arg(lastName, missingFolder);
  }
  // The count is turned into a string because the two-argument form of arg() takes strings.
  return missingFolder.isEmpty()
             ? tr("%1 songs could not be played: their files are missing or damaged.").arg(count)
             : tr("%1 songs could not be played: the folder %2 is missing.")
                   .arg(QString::number(count), missingFolder);
}

// Each view has a bit of its own, so the sum can be taken apart again: the library with the
// equalizer over it gives 1 | 32 = 33. isVisible() is false for children of a hidden window, so
// the result is 0 while the window itself is hidden.
int MainWindow::visibleViews() const {
  int bits = 0;
  if (libraryView_->isVisible()) bits |= kLibraryBit;
  if (playlistsView_->isVisible()) bits |= kPlaylistsBit;
  if (syncView_->isVisible()) bits |= kSyncBit;
  if (identifyView_->isVisible()) bits |= kIdentifyBit;
  if (npView_->isVisible()) bits |= kNowPlayingBit;
  if (equalizer_->isVisible()) bits |= kEqualizerBit;
  return bits;
}

// The others are hidden before `view` is shown, so the layout does not have to fit two views at
// once. The equalizer panel is closed too. Toggles, tab and search box are left to the caller.
void MainWindow::showOnly(QWidget* view) {
  for (QWidget* other : {static_cast<QWidget*>(libraryView_), static_cast<QWidget*>(playlistsView_),
                         static_cast<QWidget*>(syncView_), static_cast<QWidget*>(identifyView_),
                         static_cast<QWidget*>(npView_), static_cast<QWidget*>(equalizer_)}) {
    if (other != view) other->hide();
  }
  view->show();
}

// Goes with showOnly() on a tab change: the panel and the now-playing view have just been hidden,
// so their buttons must not stay lit.
void MainWindow::setTogglesOff() {
  bottomView_->setNowPlayingOff();
  bottomView_->setPlayQueueOff();
  bottomView_->setEqualizerOff();
}

void MainWindow::showLibraryView() {
  showOnly(libraryView_);
  setTogglesOff();
  titleBar_->setSearchEnabled(true);
}

void MainWindow::showPlaylistsView() {
  // Read before showOnly() makes the view visible. The search is cleared when coming from another
  // view, while a click on the tab already showing keeps it.
  const bool wasVisible = playlistsView_->isVisible();
  showOnly(playlistsView_);
  setTogglesOff();
  if (!wasVisible) titleBar_->clearSearch();
  titleBar_->setSearchEnabled(true);
}

void MainWindow::showSyncView() {
  showOnly(syncView_);
  setTogglesOff();
  // Search results go to the library and playlists views, so the box has no use here.
  titleBar_->setSearchEnabled(false);
}

void MainWindow::showIdentifyView() {
  showOnly(identifyView_);
  setTogglesOff();
  titleBar_->setSearchEnabled(false);
}

// Undoes a view switch from a visibleViews() mask. For 33 with `nowPlayingToggle` true, the
// library shows, the title bar moves to it, the other tabs and the now-playing view are hidden,
// and the equalizer shows.
void MainWindow::restoreViews(int snapshot, bool nowPlayingToggle) {
  // Pairs each tab view with its bit and the title bar method that marks it, so view and marked
  // tab change together.
  struct {
    QWidget* view;
    int bit;
    void (TitleBar::*move)();
  } const tabs[] = {{libraryView_, kLibraryBit, &TitleBar::moveToLibrary},
                    {playlistsView_, kPlaylistsBit, &TitleBar::moveToPlaylists},
                    {syncView_, kSyncBit, &TitleBar::moveToSync},
                    {identifyView_, kIdentifyBit, &TitleBar::moveToIdentify}};
  for (const auto& tab : tabs) {
    if (snapshot & tab.bit) {
      tab.view->show();
      (titleBar_->*tab.move)();
    } else {
      tab.view->hide();
    }
  }
  // showHideNowPlaying() passes false because it hides the now-playing view itself; the equalizer
  // then stays as it is.
  if (!nowPlayingToggle) return;
  if (snapshot & kNowPlayingBit) {
    npView_->show();
    bottomView_->setNowPlayingOn();
  } else {
    npView_->hide();
  }
  equalizer_->setVisible((snapshot & kEqualizerBit) != 0);
}

void MainWindow::showHidePlayQueue(bool show) {
  if (show) {
    // Taken before any view changes, or it would record the playlists view instead of what the
    // user is to return to. Opened over the now-playing view it holds 16, and switching the queue
    // off brings that view and its lit button back.
    g_playQueueSnapshot = visibleViews();
    if (playlistsView_->isVisible()) {
      playlistsView_->open_play_queue();
    } else {
      showOnly(playlistsView_);
      playlistsView_->open_play_queue();
      titleBar_->moveToPlaylists();
      titleBar_->setCurrentTab(1);
    }
    bottomView_->setNowPlayingOff();
    bottomView_->setEqualizerOff();
    return;
  }
  restoreViews(g_playQueueSnapshot, true);
  g_playQueueSnapshot = 0;
}

void MainWindow::showHideNowPlaying(bool show) {
  if (show) {
    g_nowPlayingSnapshot = visibleViews();
    if (npView_->isVisible()) return;
    // An id of 0 means there is no current song to show, so the views stay as they are.
    if (core2::music_player::instance().current_song().id == 0) return;
    showOnly(npView_);
    bottomView_->setPlayQueueOff();
    bottomView_->setEqualizerOff();
    titleBar_->setSearchEnabled(false);
    return;
  }
  restoreViews(g_nowPlayingSnapshot, false);
  g_nowPlayingSnapshot = 0;
  npView_->hide();
  titleBar_->setSearchEnabled(true);
}

void MainWindow::showHideEqualizer(bool show) {
  if (show) {
    // The now-playing view is closed first, which brings back the tab it covered, so the panel
    // opens over that tab.
    if (npView_->isVisible()) showHideNowPlaying(false);
    equalizer_->show();
    // The panel overlaps its sibling views, so it has to be on top to be seen.
    equalizer_->raise();
    equalizer_->setFocus();
    return;
  }
  equalizer_->clearFocus();
  equalizer_->hide();
}

// Runs when the panel itself reports that editing is finished. The button was not used in that
// case, so it is switched off here.
void MainWindow::hide_equalizer() {
  equalizer_->clearFocus();
  equalizer_->hide();
  bottomView_->setEqualizerOff();
}

void MainWindow::on_p2p_notification(int code) {
  // The device check runs for code 1 alone, because && stops at the first false. The first pair of
  // brackets fetches the function and the second calls it.
  const bool otherDevices = code == 1 && !onlyDeviceCheck()();
  // Code 1 is told only if the account has other devices, and 3002 only while an account is logged
  // in. All other codes pass.
  react(this, g_inP2p, kP2pReactions, code, [code, otherDevices](const Reaction&) {
    if (code == 1) return otherDevices;
    if (code == 3002) return core2::settings_store::instance().get_bool(keys::is_logged_account);
    return true;
  });
  // Stands outside react(), so the sync view is updated even when the notification was dropped
  // because a box is open.
  if (otherDevices) syncView_->deviceView()->showNoOnlineDevices();
}

void MainWindow::on_sync_notification(int code) { react(this, g_inSync, kSyncReactions, code); }

void MainWindow::on_get_song_notification(int code, int64_t) {
  react(this, g_inGetSong, kGetSongReactions, code);
}

void MainWindow::on_stream_song_notification(int code, int64_t) {
  react(this, g_inStream, kStreamReactions, code);
}

void MainWindow::on_artwork_download_error(int code) {
  // One box at a time: errors that arrive while it is open are dropped.
  if (g_inArtwork || code == 0) return;
  g_inArtwork = true;
  QString text;
  // Codes -2 and -3 have texts of their own; any other nonzero code is shown by number, so 500
  // reads "Server error (500)".
  if (code == -2) {
    text = QStringLiteral("Trying to get artwork for non existing song");
  } else if (code == -3) {
    text = QStringLiteral("Trying to get artwork for song with no server id");
  } else {
    text = QStringLiteral("Server error (%1)").arg(code);
  }
  showBox(QMessageBox::Warning, QStringLiteral("Artwork download"), text, this);
  g_inArtwork = false;
}

// Brings the messages in line with the status bits, touching just the rows that changed. Status 3
// shows the import and artwork messages; a following 2 removes the import message and leaves the
// other where it is.
void MainWindow::on_process_status_notification(int status) {
  for (ProcessMessage& row : g_processMessages) {
    const bool on = (status & row.bit) != 0;
    if (on && row.id == -1) {
      const QString icon = QString::fromUtf8(row.icon);
      const QPixmap pixmap =
          icon.isEmpty() ? QPixmap() : QPixmap(ThemeManager::instance()->imagePath(icon));
      row.id = bottomView_->addMessage(-1, QString::fromUtf8(row.text), pixmap);
    } else if (!on && row.id != -1) {
      bottomView_->removeMessage(row.id);
      row.id = -1;
    }
  }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // Centres the panel across the window, one pixel over the title bar's lower edge. In a window
  // 800 wide, a panel 300 wide goes to x = 250.
  equalizer_->move((width() - equalizer_->width()) / 2, titleBar_->height() - 1);
}

void MainWindow::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() & 0x63) update();
}

void MainWindow::paintEvent(QPaintEvent* event) {
  // A translucent top-level gets no style-sheet background: paint the black
  // body ourselves, inside the rounded corners of the bars' images.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath body;
  // A maximized window reaches the screen edges, where rounded corners would leave see-through
  // gaps.
  const int radius = isMaximized() ? 0 : 6;
  body.addRoundedRect(QRectF(rect()), radius, radius);
  painter.fillPath(body, Qt::black);
  // Ended before the base class paints, since a widget can have just one active painter at a time.
  painter.end();
  QFrame::paintEvent(event);
  // Only the first paint starts the preload; by then the window has something on screen.
  if (!painted_) {
    painted_ = true;
    preloadFfmpegWhenIdle();
  }
}

void MainWindow::preloadFfmpegWhenIdle() {
  // A zero timer runs once the events waiting now (the rest of the
  // start-up's paints and queued calls) have been handled.
  QTimer::singleShot(0, this, [this] {
    // Keeps a second timer from replacing, and so joining, a load that has already begun.
    if (ffmpegPreload_) return;
    // The result can arrive off the GUI thread, and the queued call may run after the window is
    // gone, so it tests this pointer there before using the window.
    QPointer<MainWindow> window(this);
    ffmpegPreload_ = std::make_unique<core2::ffmpeg_preload>([window](bool available) {
      if (available) return;
      handOverToGui([&] {
        QMetaObject::invokeMethod(
            qApp,
            [window] {
              if (window) window->showPlaybackUnavailable();
            },
            Qt::QueuedConnection);
      });
    });
  });
}

void MainWindow::showPlaybackUnavailable() {
  // Both the preload and a song that found no output can end up here. The id is not reset, so
  // whichever comes first shows the message and later calls do nothing.
  if (playbackUnavailableMessage_ >= 0) return;
  playbackUnavailableMessage_ = bottomView_->addMessage(
      -1, tr("Playback is not available: FFmpeg cannot be loaded. The library can be browsed."),
      QPixmap());
}
