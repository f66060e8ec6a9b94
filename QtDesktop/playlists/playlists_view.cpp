#include "playlists_view.h"

#include <QItemSelectionModel>
#include <QMessageBox>
#include <QVBoxLayout>
#include <memory>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "delegate.h"
#include "double_view.h"
#include "drag_drop_list_view.h"
#include "list_model.h"
#include "message_box_style.h"
#include "music_library/collections_manager.h"
#include "music_player/music_player.h"
#include "player_changes.h"
#include "playlist_item.h"
#include "playlists_navigation_bar.h"
#include "small_playlists_view.h"
#include "song_items.h"
#include "theme_manager.h"

namespace {

const char kCreateTip[] = "Create new playlist";
const char kDeleteTip[] = "Delete playlist";
const char kAddSongsTip[] = "Add songs to playlist";
const char kRemoveSongTip[] = "Remove song from playlist";

// The list model of `list`, when it is one.
ListModel* listModel(QAbstractItemView* list) {
  return list != nullptr ? qobject_cast<ListModel*>(list->model()) : nullptr;
}

// Whether `model` lists a playlist's songs.
bool isPlaylistSongs(const ListModel* model) {
  return model != nullptr && model->itemKind() == ListModel::kSongKind &&
         model->variant() == ListVariant::kPlaylistSongs;
}

}  // namespace

PlaylistsView::PlaylistsView(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("playlistsView"));
  setStyleSheet(
      QStringLiteral("QFrame#playlistsView {   border: none;   background: %1;}")
          .arg(ThemeManager::instance()->color(QStringLiteral("lightBackground")).name()));
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  title = QStringLiteral("Playlists");

  bar_ = new PlaylistsNavigationBar(this);
  doubleView_ = new DoubleView(this, bar_);

  auto* playlists = new ListViewForDoubleView(doubleView_, 30);
  auto* delegate = new PlaylistsDelegate(playlists, 30);
  playlists->changeDelegate(delegate);
  playlists->setModel(new ListModel(
      4, core2::collections_manager::instance().playlists(core2::mode_every_row, true).release(),
      ListVariant::kLibrary, -1, playlists));
  playlists->title = QStringLiteral("Playlists");
  doubleView_->replaceCurrentView(playlists);
  playlists_ = playlists;
  // A rename (here or on another device) re-sorts the rows in place; a
  // reset (a playlist added or deleted, a search) clears the selection.
  connect(playlists->model(), &QAbstractItemModel::dataChanged, this,
          &PlaylistsView::keepOpenPlaylistHighlighted);
  connect(playlists->model(), &QAbstractItemModel::modelReset, this,
          &PlaylistsView::keepOpenPlaylistHighlighted);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar_, 0, Qt::AlignTop);
  layout->addWidget(doubleView_, 0);

  // The now-playing mark of the rows follows the player: its start, pause
  // and current song (a Next while paused changes only that).
  connect(new PlayerChanges(this), &PlayerChanges::changed, this,
          &PlaylistsView::repaintPlayingMark);

  connect(bar_, &NavigationBar::back, this, &PlaylistsView::back);
  connect(bar_, &NavigationBar::home, this, qOverload<>(&PlaylistsView::home));
  connect(playlists, &ListView::indexSelected, this, &PlaylistsView::onPlaylistSelected);
  // Only the open playlist's rename retitles the right pane: F2 may rename
  // another row than the open one.
  connect(delegate, &PlaylistsDelegate::playlistRenamed, this, [this](const QString& name, int id) {
    if (id == openPlaylistId_) setCurrentPlaylistTitle(name);
  });
  connect(this, &PlaylistsView::show_first, this, &PlaylistsView::onShowFirst);

  doubleView_->home(true);
  clearRightPane();
}

PlaylistsView::~PlaylistsView() = default;

ListView* PlaylistsView::leftList() const {
  return qobject_cast<ListView*>(doubleView_->currentWidget());
}

ListView* PlaylistsView::rightList() const {
  return qobject_cast<ListView*>(doubleView_->nextWidget());
}

DragDropListView* PlaylistsView::leftSongList() const {
  return qobject_cast<DragDropListView*>(doubleView_->currentWidget());
}

DragDropListView* PlaylistsView::rightSongList() const {
  return qobject_cast<DragDropListView*>(doubleView_->nextWidget());
}

void PlaylistsView::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // Only one playlists view exists in the program: its first show is the
  // program's.
  if (!firstShow_) return;
  firstShow_ = false;
  Q_EMIT show_first();
}

void PlaylistsView::onShowFirst() {
  ListView* list = leftList();
  if (list == nullptr || list->model() == nullptr) return;
  const QModelIndex first = list->model()->index(0, 0);
  const std::shared_ptr<Item> item = itemAt(first);
  if (dynamic_cast<PlaylistItem*>(item.get()) == nullptr) return;
  // Selecting the row opens it (indexSelected) and marks it as the open one.
  list->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect);
}

// ---- modes and the bar's buttons

void PlaylistsView::clearNavigationActions() {
  for (const QMetaObject::Connection& connection : actions_) disconnect(connection);
  actions_.clear();
  for (PlaylistsPushButton* button : {bar_->leftAddButton(), bar_->leftRemoveButton(),
                                      bar_->rightAddButton(), bar_->rightRemoveButton()})
    button->setToolTip(QString());
}

void PlaylistsView::setNavigationActionsVisible(bool leftAdd, bool leftRemove, bool rightAdd,
                                                bool rightRemove) {
  leftAdd ? bar_->show_left_add() : bar_->hide_left_add();
  leftRemove ? bar_->show_left_remove() : bar_->hide_left_remove();
  rightAdd ? bar_->show_right_add() : bar_->hide_right_add();
  rightRemove ? bar_->show_right_remove() : bar_->hide_right_remove();
}

void PlaylistsView::setMode(int mode) {
  const bool changed = mode != mode_;
  mode_ = mode;
  clearNavigationActions();
  // The remove buttons act on the song list standing in their pane when
  // they are clicked.
  auto removeLeft = [this] {
    if (DragDropListView* list = leftSongList()) list->onRemoveSongRequested();
  };
  auto removeRight = [this] {
    if (DragDropListView* list = rightSongList()) list->onRemoveSongRequested();
  };
  auto action = [this](PlaylistsPushButton* button, void (PlaylistsNavigationBar::*signal)(),
                       const char* tip, auto slot) {
    button->setToolTip(QString::fromLatin1(tip));
    actions_.append(connect(bar_, signal, this, slot));
  };
  switch (mode) {
    case 0:
      setNavigationActionsVisible(true, deletable_, editable_, editable_);
      action(bar_->leftAddButton(), &PlaylistsNavigationBar::left_add, kCreateTip,
             &PlaylistsView::onCreatePlaylist);
      if (deletable_)
        action(bar_->leftRemoveButton(), &PlaylistsNavigationBar::left_remove, kDeleteTip,
               &PlaylistsView::onDeletePlaylist);
      if (editable_) {
        action(bar_->rightAddButton(), &PlaylistsNavigationBar::right_add, kAddSongsTip,
               &PlaylistsView::onAddSongs);
        action(bar_->rightRemoveButton(), &PlaylistsNavigationBar::right_remove, kRemoveSongTip,
               removeRight);
      }
      break;
    case 1:
      setNavigationActionsVisible(editable_, editable_, false, false);
      if (editable_) {
        action(bar_->leftAddButton(), &PlaylistsNavigationBar::left_add, kAddSongsTip,
               &PlaylistsView::onAddSongs);
        action(bar_->leftRemoveButton(), &PlaylistsNavigationBar::left_remove, kRemoveSongTip,
               removeLeft);
      }
      break;
    case 3:
      setNavigationActionsVisible(false, true, false, false);
      action(bar_->leftRemoveButton(), &PlaylistsNavigationBar::left_remove, kRemoveSongTip,
             removeLeft);
      break;
    default:
      setNavigationActionsVisible(false, false, false, false);
      break;
  }
  if (changed) Q_EMIT searchClearRequested();
}

void PlaylistsView::back() {
  Q_EMIT searchClearRequested();
  doubleView_->back();
  static const int kBackTo[] = {0, 0, 1, 0};
  if (mode_ != 0) setMode(kBackTo[mode_]);
}

void PlaylistsView::home() {
  doubleView_->home(true);
  setMode(0);
}

void PlaylistsView::clearRightPane() {
  auto* empty = new ListViewForDoubleView(doubleView_, 100);
  empty->setModel(new ListModel(0, nullptr, nullptr, ListVariant::kPlaylistSongs, -1, empty));
  doubleView_->setNextView(empty);
  bar_->setRightText(QString());
  // No playlist stands on the right any more: the reset leaves no row
  // highlighted. A search filter on the playlist list stays in place.
  highlightOpenPlaylist_ = false;
  if (ListModel* model = listModel(leftList())) model->resetModel();
  editable_ = false;
  deletable_ = false;
  setMode(0);
}

// ---- opening playlists

void PlaylistsView::keepOpenPlaylistHighlighted() {
  QItemSelectionModel* selection = playlists_->selectionModel();
  if (selection == nullptr || openPlaylistId_ == 0 || !highlightOpenPlaylist_) return;
  const QModelIndexList selected = selection->selectedIndexes();
  const QAbstractItemModel* model = playlists_->model();
  int openRow = -1;
  for (int row = 0; row < model->rowCount() && openRow < 0; ++row) {
    const std::shared_ptr<Item> item = itemAt(model->index(row, 0));
    auto* playlist = dynamic_cast<PlaylistItem*>(item.get());
    if (playlist != nullptr && playlist->metadata().id == openPlaylistId_) openRow = row;
  }
  // The open playlist's row not read yet (a later window repaints again),
  // not listed (a search), or the highlight on it already.
  if (openRow < 0 || (!selected.isEmpty() && selected.first().row() == openRow)) return;
  // The playlist stays open as it is: moving its highlight opens nothing.
  movingHighlight_ = true;
  selection->select(model->index(openRow, 0), QItemSelectionModel::ClearAndSelect);
  movingHighlight_ = false;
}

void PlaylistsView::onPlaylistSelected(const QModelIndex& index) {
  if (movingHighlight_) return;
  const std::shared_ptr<Item> item = itemAt(index);
  auto* row = dynamic_cast<PlaylistItem*>(item.get());
  // A row whose page has not arrived has no playlist yet.
  if (row == nullptr || row->metadata().id == 0) return;
  const core2::playlist_metadata playlist = row->metadata();
  openPlaylistId_ = static_cast<int>(playlist.id);
  openSongCount_ = playlist.song_count;
  highlightOpenPlaylist_ = true;
  Q_EMIT playlistOpened(playlist.name == core2::settings_store::instance().get_string(
                                             core2::settings_keys::play_queue_playlist_name));

  const std::int64_t id = openPlaylistId_;
  core2::collections_manager& library = core2::collections_manager::instance();
  auto* songs = new DragDropListView(&openSongCount_, doubleView_, 100);
  // The songs on this device first, then those only on other devices.
  songs->setModel(
      new ListModel(0, library.playlist_songs(id, core2::mode_local_and_visible).release(),
                    library.playlist_songs(id, core2::mode_hidden_sync_points).release(),
                    ListVariant::kPlaylistSongs, id, songs));
  songs->changeDelegate(new BasicItemDelegate(songs, 100));
  songs->title = QString::fromStdString(playlist.name);
  doubleView_->openView(songs, qobject_cast<QWidget*>(sender()));

  connect(songs, &QAbstractItemView::doubleClicked, this, &PlaylistsView::onPlaylistSongSelected);
  connect(songs, &DragDropListView::indexDropped, this, &PlaylistsView::onIndexDropped);
  connect(songs, &DragDropListView::indexSelfDropped, this, &PlaylistsView::onIndexSelfDropped);
  connect(songs, &DragDropListView::removePlaylistSongRequested, this,
          &PlaylistsView::onRemoveSong);

  editable_ = (playlist.flags & (core2::playlist_uploaded | core2::playlist_local)) != 0;
  deletable_ = (playlist.flags & core2::playlist_uploaded) != 0;
  setMode(0);
}

void PlaylistsView::open_play_queue() {
  doubleView_->home(true);
  setMode(0);
  const std::string queue =
      core2::settings_store::instance().get_string(core2::settings_keys::play_queue_playlist_name);
  ListView* list = leftList();
  if (list == nullptr || list->model() == nullptr) return;
  // A search filters the play queue out of the list: the queue asked for
  // shows whole, so the search goes.
  if (ListModel* model = listModel(list)) {
    if (model->isSearchMode()) {
      model->clearSearch();
      Q_EMIT searchClearRequested();
    }
  }
  const int rows = list->model()->rowCount();
  for (int row = 0; row < rows; ++row) {
    const QModelIndex index = list->model()->index(row, 0);
    const std::shared_ptr<Item> item = itemAt(index);
    auto* playlist = dynamic_cast<PlaylistItem*>(item.get());
    if (playlist == nullptr || playlist->metadata().name != queue) continue;
    // The selection change opens it, also when it was selected already.
    list->selectionModel()->clearSelection();
    list->selectionModel()->select(index, QItemSelectionModel::Select);
    return;
  }
}

void PlaylistsView::setCurrentPlaylistTitle(const QString& name) {
  DragDropListView* list = rightSongList();
  if (list == nullptr || !isPlaylistSongs(listModel(list))) return;
  list->title = name;
  bar_->setRightText(name);
}

// ---- playlist edits

void PlaylistsView::onCreatePlaylist() {
  core2::playlist_metadata created;
  core2::collections_manager::instance().create_playlist("New Playlist", created, true, 8, 0);
}

void PlaylistsView::onDeletePlaylist() {
  ListView* list = leftList();
  if (list == nullptr || list->selectionModel() == nullptr) return;
  const QModelIndexList selected = list->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return;
  const QModelIndex index = selected.first();
  const std::shared_ptr<Item> item = itemAt(index);
  auto* playlist = dynamic_cast<PlaylistItem*>(item.get());
  if (playlist == nullptr) return;
  // One click must not lose songs: a playlist that holds some, or one that
  // goes from every device of the account, is deleted only when confirmed.
  const bool logged =
      core2::settings_store::instance().get_bool(core2::settings_keys::is_logged_account);
  const int songs = static_cast<int>(playlist->metadata().song_count);
  QString question;
  if (logged) {
    question = QStringLiteral(
        "The playlist will be removed from all devices. Are you sure, you want to delete it?");
  } else if (songs > 0) {
    question =
        QStringLiteral("The playlist \"%1\" holds %2. Are you sure, you want to delete it?")
            .arg(QString::fromStdString(playlist->metadata().name),
                 songs == 1 ? QStringLiteral("1 song") : QStringLiteral("%1 songs").arg(songs));
  }
  if (!question.isEmpty()) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Delete playlist"), question,
                    QMessageBox::Yes | QMessageBox::No, list);
    box.setDefaultButton(QMessageBox::No);
    styleMessageBox(&box);
    if (box.exec() != QMessageBox::Yes) return;
  }
  if (!core2::collections_manager::instance().delete_playlist(playlist->metadata().id, false, 0))
    return;
  // The library has re-read the playlists already; the model learns it
  // later, so the row count is read from it now.
  const int rows = list->model()->rowCount();
  const int row = std::min(index.row(), rows - 1);
  if (row < 0) {
    clearRightPane();
    return;
  }
  // Clear first: the same row number stays selected otherwise, and only a
  // selection change opens the playlist now standing there.
  list->selectionModel()->clearSelection();
  list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
}

void PlaylistsView::onAddSongs() {
  core2::playlist_metadata playlist;
  core2::collections_manager& library = core2::collections_manager::instance();
  if (library.get_playlist(openPlaylistId_, playlist, 0)) openSongCount_ = playlist.song_count;
  auto* all = new DragDropListView(&openSongCount_, doubleView_, 100);
  all->setModel(new ListModel(0, library.all_songs(core2::mode_local_and_visible).release(),
                              library.all_songs(core2::mode_hidden_sync_points).release(),
                              ListVariant::kLibrary, -1, all));
  all->setDragDropMode(QAbstractItemView::DragOnly);
  // Its rows draw the row buttons like every song row; the delegate hands
  // them to the main window through the row action relay.
  all->changeDelegate(new BasicItemDelegate(all, 100));
  all->title = QStringLiteral("All songs");
  if (mode_ == 1)
    doubleView_->setNextView(all);
  else
    doubleView_->pushView(all);
  setMode(3);
}

int PlaylistsView::positionOfRow(const ListModel* model, int row) const {
  if (model == nullptr || row < 0 || row >= model->rowCount()) return -1;
  const RowLocation location = model->locateRow(row);
  if (!location.collection || location.index < 0 ||
      location.index >= static_cast<std::int64_t>(location.collection->count()))
    return -1;
  const auto index = static_cast<std::uint32_t>(location.index);
  if (!model->isSearchMode()) return static_cast<int>(location.collection->entry_at(index).second);
  // Search results hold song ids only: the song's first entry in the
  // playlist.
  const std::uint32_t songId = location.collection->id_at(index);
  const std::unique_ptr<core2::song_collection> all =
      core2::collections_manager::instance().playlist_songs(model->idValue(),
                                                            core2::mode_every_row);
  const std::uint32_t count = all->count();
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto entry = all->entry_at(i);
    if (entry.first == songId) return static_cast<int>(entry.second);
  }
  return -1;
}

void PlaylistsView::onIndexDropped(QList<int> songIds, int row) {
  DragDropListView* list = leftSongList();
  if (list == nullptr || songIds.isEmpty()) return;
  std::vector<std::int64_t> ids;
  ids.reserve(songIds.size());
  for (int id : songIds) ids.push_back(id);
  // Before the entry the row shows; below the last row (or where no entry
  // stands) at the end, as the library counts it when it inserts.
  const int position = positionOfRow(listModel(list), row);
  if (!core2::collections_manager::instance().add_songs_to_playlist(openPlaylistId_, ids, position,
                                                                    false, 0))
    return;
  openSongCount_ += songIds.size();
}

void PlaylistsView::onIndexSelfDropped(int sourceRow, int row) {
  DragDropListView* list = leftSongList();
  if (list == nullptr) list = rightSongList();
  if (list == nullptr) return;
  const int a = positionOfRow(listModel(list), sourceRow);
  const int b = positionOfRow(listModel(list), row);
  if (a < 0 || b < 0 || a == b) return;
  core2::collections_manager::instance().swap_playlist_songs(
      openPlaylistId_, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), 0);
}

void PlaylistsView::onRemoveSong(int row) {
  auto* list = qobject_cast<DragDropListView*>(sender());
  if (list == nullptr || (list != leftSongList() && list != rightSongList())) return;
  ListModel* model = listModel(list);
  if (!isPlaylistSongs(model)) return;
  const int position = positionOfRow(model, row);
  if (position < 0) return;
  if (!core2::collections_manager::instance().remove_playlist_songs(openPlaylistId_, {position}, 0))
    return;
  list->reset();
  --openSongCount_;
}

void PlaylistsView::repaintPlayingMark() {
  for (QWidget* pane : {doubleView_->currentWidget(), doubleView_->nextWidget()}) {
    if (pane == nullptr) continue;
    if (auto* list = qobject_cast<QAbstractItemView*>(pane))
      list->viewport()->update();
    else
      pane->update();
  }
}
