/*
 * Resolves a list row to a song, album or artist id, has the library insert it into a playlist,
 * and offers that step through a popup listing the playlists. The popup keeps its source row as
 * model, row and column and rebuilds the index when a playlist is clicked. Its height is
 * recomputed whenever its own model changes or the library reports a change. Library callbacks
 * pass through the gate and are handed to the GUI thread before they touch the widget, and the
 * destructor closes that gate first.
 */
#include "small_playlists_view.h"

#include <QAbstractItemView>
#include <QVBoxLayout>
#include <memory>

#include "gui_hand_over.h"
#include "library_items.h"
#include "list_model.h"
#include "list_view.h"
#include "music_library/collections_manager.h"
#include "playlist_item.h"
#include "song_items.h"

namespace {

enum class AddKind { None, Song, Album, Artist };

bool addById(AddKind kind, std::int64_t id, std::int64_t playlistId, int position) {
  core2::collections_manager& library = core2::collections_manager::instance();
  switch (kind) {
    case AddKind::Song:
      return library.add_songs_to_playlist(playlistId, {id}, position, false, 0);
    case AddKind::Album:
      return library.add_album_to_playlist(playlistId, id, position, 0);
    case AddKind::Artist:
      return library.add_artist_to_playlist(playlistId, id, position, 0);
    case AddKind::None:
      break;
  }
  return false;
}

}  // namespace

bool addItemToPlaylist(std::int64_t playlistId, int position, const QModelIndex& index) {
  const std::shared_ptr<Item> item = itemAt(index);
  if (!item) return false;
  // The song, album or artist of the row: a list model says by its kind
  // what its rows are, any other model (the search results) by the class
  // of the row.
  std::int64_t songId = 0;
  if (auto* song = dynamic_cast<SongItem*>(item.get())) songId = song->song().id;
  if (auto* albumSong = dynamic_cast<AlbumSongItem*>(item.get())) songId = albumSong->song().id;
  auto* album = dynamic_cast<AlbumItem*>(item.get());
  auto* artist = dynamic_cast<ArtistItem*>(item.get());
  AddKind kind = AddKind::None;
  // A list model's kind outranks the row's class, with no fallback: kind 1 picks byKind[1], Album,
  // while a list of kind 4, like the popup's own, leaves None and the call returns false.
  if (auto* list = qobject_cast<const ListModel*>(index.model())) {
    const AddKind byKind[] = {AddKind::Song, AddKind::Album, AddKind::Artist};
    if (list->itemKind() >= 0 && list->itemKind() < 3) kind = byKind[list->itemKind()];
  } else if (songId != 0) {
    kind = AddKind::Song;
  } else if (album != nullptr) {
    kind = AddKind::Album;
  } else if (artist != nullptr) {
    kind = AddKind::Artist;
  }
  // The id comes only from the class that fits the kind, so a row of another class leaves it 0 and
  // is refused below.
  std::int64_t id = 0;
  if (kind == AddKind::Song) id = songId;
  if (kind == AddKind::Album && album != nullptr) id = album->album().id;
  if (kind == AddKind::Artist && artist != nullptr) id = artist->artist().id;
  // A row whose page has not arrived yet has an empty record.
  if (id == 0) return false;
  return addById(kind, id, playlistId, position);
}

SmallPlaylistsView::SmallPlaylistsView(const QModelIndex& index, QWidget* reference)
    : QFrame(nullptr),
      model_(index.model()),
      row_(index.row()),
      column_(index.column()),
      reference_(reference) {
  libraryChanged_ = core2::collections_manager::instance().connect_library_changed(
      gate_.wrap([this] { handOverToGui([this] { Q_EMIT libraryChanged(); }); }));
  list_ = new ListView(this, kRowHeight);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
  setFrameStyle(QFrame::Plain | QFrame::NoFrame);
  applyStyle();
  // A Qt view does not delete the model it is given, so the old one is freed here, after the swap,
  // when the view no longer points at it.
  QAbstractItemModel* previous = list_->model();
  list_->setModel(new ListModel(
      4, core2::collections_manager::instance().playlists(core2::mode_every_row, false).release(),
      ListVariant::kLibrary, -1, list_));
  delete previous;
  adjust_size();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  connect(list_, &QAbstractItemView::clicked, this, &SmallPlaylistsView::on_QListView_clicked);
  connect(this, &SmallPlaylistsView::libraryChanged, this, &SmallPlaylistsView::adjust_size);
  // The height also follows the list's own refresh, which a playlist edit
  // brings without a library change.
  QAbstractItemModel* model = list_->model();
  // These connections belong to this model object, so they must follow setModel; a model set later
  // would need its own.
  connect(model, &QAbstractItemModel::modelReset, this, &SmallPlaylistsView::adjust_size);
  connect(model, &QAbstractItemModel::rowsInserted, this, &SmallPlaylistsView::adjust_size);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &SmallPlaylistsView::adjust_size);
}

SmallPlaylistsView::~SmallPlaylistsView() {
  // The callback may be running on another thread: once the gate is
  // closed it has ended and is not entered again, and a queued
  // libraryChanged dies with this object.
  gate_.close();
  libraryChanged_.disconnect();
  // Deleting the child here also takes it off this widget's child list, so QObject does not delete
  // it a second time.
  delete list_;
}

void SmallPlaylistsView::applyStyle() {
  setObjectName(QStringLiteral("smallPlaylistViewer"));
  setStyleSheet(QStringLiteral("QFrame#%1{}").arg(objectName()));
  list_->setObjectName(QStringLiteral("smallPlaylists"));
  // The two-string arg() fills %1 and %2 in one pass and the next one fills %3, giving a padding
  // of 2px.
  list_->setStyleSheet(QStringLiteral("QListView#%1{   border: none;   background-color: %2;   "
                                      "padding: %3px;}")
                           .arg(QStringLiteral("smallPlaylists"), QStringLiteral("grey"))
                           .arg(2));
}

int SmallPlaylistsView::playlistCount() const {
  auto* model = qobject_cast<ListModel*>(list_->model());
  return model != nullptr ? model->rowCount() : 0;
}

// Three playlists give 3 * 25 + 4 = 79 pixels, eleven are capped at 6 * 25 + 4 = 154, and none
// leaves 4.
void SmallPlaylistsView::adjust_size() {
  const QSize size(kWidth, std::min(playlistCount(), kVisibleRows) * kRowHeight + 4);
  list_->setMaximumSize(size);
  resize(size);
}

void SmallPlaylistsView::resetList() { list_->reset(); }

// Works in the reference's coordinates and uses the popup's current size, so adjust_size must have
// run before. With a 400 pixel wide reference and x = 390, 390 + 184 passes the edge and x becomes
// 206. Without a reference the popup stays where it is.
void SmallPlaylistsView::moveNear(const QPoint& globalPos) {
  if (!reference_) return;
  const QRect r = reference_->rect();
  const QPoint q = reference_->mapFromGlobal(globalPos);
  int x = q.x();
  int y = q.y();
  if (r.width() < width() + q.x()) x = q.x() - width();
  if (r.height() < height() + q.y()) y = q.y() - height();
  move(reference_->mapToGlobal(QPoint(x, y)));
}

void SmallPlaylistsView::on_QListView_clicked(const QModelIndex& index) {
  // A deleted source model makes this an invalid index, which the signal then carries.
  const QModelIndex row = model_ ? model_->index(row_, column_) : QModelIndex();
  Q_EMIT playlistSelected(row, index);
  const std::shared_ptr<Item> item = itemAt(index);
  if (auto* playlist = dynamic_cast<PlaylistItem*>(item.get()))
    // At the end as the library counts it when it inserts: a count read
    // earlier may be stale.
    addItemToPlaylist(playlist->metadata().id, -1, row);
  // Runs whether or not anything was added. WA_DeleteOnClose defers the deletion to the event
  // loop, so this slot can still return normally.
  close();
}

// The caller gets a pointer that dangles once the popup has closed; hold it in a QPointer to
// notice that.
SmallPlaylistsView* SmallPlaylistsView::open(const QModelIndex& index, QAbstractItemView* view,
                                             const QPoint& globalPos) {
  auto* popup = new SmallPlaylistsView(index, view);
  popup->moveNear(globalPos);
  popup->resetList();
  popup->show();
  return popup;
}
