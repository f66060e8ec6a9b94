// PlaylistsView, second half: playback from a playlist's rows, the "Now
// Playing" page with the album and artist pages it opens, the tag editor,
// and the search applied to what the current mode lists.
#include <algorithm>
#include <memory>

#include "album_songs_view.h"
#include "artist_page.h"
#include "delegate.h"
#include "double_view.h"
#include "drag_drop_list_view.h"
#include "edit_metadata_view.h"
#include "item_factory.h"
#include "library_items.h"
#include "list_model.h"
#include "music_library/collections_manager.h"
#include "music_player/music_player.h"
#include "music_player/music_source_interface.h"
#include "np_mini_view.h"
#include "open_metadata_editor.h"
#include "playlists_view.h"
#include "row_playback.h"
#include "song_items.h"

namespace {

// Kinds of music source the player takes.

// The index in `all` (a playlist's songs in playlist order) of the entry
// at `position`; -1 when it holds none.
int indexOfPosition(core2::cached_collection_base& all, int position) {
  const std::uint32_t count = all.count();
  // Positions run 0..n-1 without gaps, so the entry is normally at its
  // own position; songs missing from the library shift it down.
  if (position >= 0 && static_cast<std::uint32_t>(position) < count &&
      all.entry_at(static_cast<std::uint32_t>(position)).second ==
          static_cast<std::uint32_t>(position))
    return position;
  for (std::uint32_t i = 0; i < count; ++i)
    if (all.entry_at(i).second == static_cast<std::uint32_t>(position)) return static_cast<int>(i);
  return -1;
}

}  // namespace

void PlaylistsView::onPlaylistSongSelected(const QModelIndex& index) {
  const std::shared_ptr<Item> item = itemAt(index);
  auto* row = dynamic_cast<PlaylistSongItem*>(item.get());
  if (row == nullptr) return;
  auto* model = qobject_cast<ListModel*>(const_cast<QAbstractItemModel*>(index.model()));
  std::shared_ptr<core2::song_collection> all =
      core2::collections_manager::instance().playlist_songs(row->playlistId(), 1);
  // The list shows this device's songs before the others', the player
  // plays the playlist in its own order: start at the entry the row shows.
  int start = indexOfPosition(*all, positionOfRow(model, index.row()));
  if (start < 0) start = index.row();
  // The player drops the choice while its core is busy (its lock held by
  // another thread): then the playlist is not the one playing, and no page
  // opens for the song that still plays.
  if (!core2::music_player::instance().set_music_source(core2::mskPlaylist, all, start)) return;
  Q_EMIT playingModelChanged(model);
  showNowPlaying(qobject_cast<QWidget*>(sender()));
}

void PlaylistsView::apply_search(boost::shared_ptr<core2::search_result_t>,
                                 boost::shared_ptr<core2::search_result_by_type_t> byType) {
  auto hitsOf = [&byType](std::uint8_t kind) {
    const auto found = byType->find(kind);
    return found != byType->end() ? found->second : std::vector<std::uint32_t>();
  };
  // Mode 0 filters the playlists, mode 1 the open playlist's songs, mode 3
  // "All songs"; mode 2 shows nothing to filter.
  if (mode_ == 2) return;
  ListView* list = mode_ == 3 ? rightList() : leftList();
  auto* model = list != nullptr ? qobject_cast<ListModel*>(list->model()) : nullptr;
  if (model == nullptr) return;
  if (!byType) {
    model->clearSearch();
    if (mode_ == 3) list->reset();
    return;
  }
  if (mode_ == 0) {
    const std::vector<std::uint32_t> playlists = hitsOf(8);
    model->applySearchIds(playlists);
    const bool openMatches =
        std::find(playlists.begin(), playlists.end(),
                  static_cast<std::uint32_t>(openPlaylistId_)) != playlists.end();
    if (openPlaylistId_ == 0 || doubleView_->nextWidget() == nullptr || !openMatches)
      clearRightPane();
    return;
  }
  if (mode_ == 3) {
    model->applySearchIds(hitsOf(1));
    list->reset();
    return;
  }
  std::vector<core2::song_metadata> songs;
  core2::collections_manager::instance().playlist_song_records(model->idValue(), songs, 0);
  std::vector<std::int64_t> ids;
  ids.reserve(songs.size());
  for (const core2::song_metadata& song : songs) ids.push_back(song.id);
  std::stable_sort(ids.begin(), ids.end());
  std::vector<std::uint32_t> hits = hitsOf(1);
  std::sort(hits.begin(), hits.end());
  // A hidden song's hit carries bit 31 and so matches no id: while
  // searching, other devices' hidden songs drop out. A song standing twice
  // in the playlist is listed once.
  std::vector<std::uint32_t> matches;
  auto id = ids.begin();
  auto hit = hits.begin();
  while (id != ids.end() && hit != hits.end()) {
    const std::int64_t wanted = static_cast<std::int64_t>(*hit);
    if (*id < wanted) {
      ++id;
    } else if (wanted < *id) {
      ++hit;
    } else {
      if (matches.empty() || matches.back() != static_cast<std::uint32_t>(*id))
        matches.push_back(static_cast<std::uint32_t>(*id));
      ++id;
      ++hit;
    }
  }
  model->applySearchIds(matches);
}

void PlaylistsView::showNowPlaying(QWidget* source) {
  registerNowPlayingMetaTypes();
  auto* page = new NPMiniView(nullptr);
  page->title = QStringLiteral("Now Playing");
  connect(page, &NPMiniView::showAlbumSongsRequested, this,
          &PlaylistsView::npMiniView_showAlbumSongs);
  connect(page, &NPMiniView::showArtistItemsRequested, this,
          &PlaylistsView::npMiniView_showArtistItems);
  // From the right pane the playlist slides left; from the left pane the
  // page replaces the right one.
  doubleView_->openView(page, source);
  setMode(1);
}

void PlaylistsView::npMiniView_showAlbumSongs(album_metadata_ptr album) {
  if (!album) return;
  auto* page = new AlbumSongsView(doubleView_);
  page->setAlbum(*album);
  connect(page, &AlbumSongsView::doubleClicked, this, &PlaylistsView::playAlbumSong);
  doubleView_->openView(page, qobject_cast<QWidget*>(sender()));
  setMode(2);
}

void PlaylistsView::npMiniView_showArtistItems(artist_metadata_ptr artist) {
  if (!artist) return;
  auto* list = new ListViewForDoubleView(doubleView_, 100);
  // An artist's page of albums; mode 1 all rows.
  list->setModel(new HeaderItemListModel(
      new ItemFactory<ArtistHeaderItem>(new ArtistHeaderItem(artist->id, false)),
      ListModel::kAlbumKind,
      core2::collections_manager::instance()
          .albums_by_artist(artist->id, core2::mode_every_row)
          .release(),
      ListVariant::kArtistPage, artist->id, list));
  list->changeDelegate(new BasicItemDelegate(list, 100));
  list->title = QString::fromStdString(artist->name);
  connect(list, &ListView::indexSelected, this, &PlaylistsView::npMiniView_onArtistItemSelected);
  connect(list, &QAbstractItemView::doubleClicked, this,
          &PlaylistsView::npMiniView_onArtistItemDoubleClicked);
  doubleView_->openView(list, qobject_cast<QWidget*>(sender()));
  setMode(2);
}

void PlaylistsView::npMiniView_onArtistItemSelected(const QModelIndex& index) {
  auto* model = qobject_cast<HeaderItemListModel*>(const_cast<QAbstractItemModel*>(index.model()));
  if (model == nullptr) return;
  if (index.row() == 0) {
    if (!switchArtistPage(model)) return;
  } else if (model->itemKind() == ListModel::kAlbumKind) {
    const std::shared_ptr<Item> item = itemAt(index);
    auto* album = dynamic_cast<AlbumItem*>(item.get());
    if (album == nullptr) return;
    auto* page = new AlbumSongsView(doubleView_);
    page->setAlbumOfArtist(model->idValue(), album->album());
    connect(page, &AlbumSongsView::doubleClicked, this, &PlaylistsView::playAlbumSong);
    doubleView_->setNextView(page);
  }
  update();
}

void PlaylistsView::npMiniView_onArtistItemDoubleClicked(const QModelIndex& index) {
  auto* model = qobject_cast<HeaderItemListModel*>(const_cast<QAbstractItemModel*>(index.model()));
  if (model == nullptr || index.row() == 0) return;
  if (model->itemKind() == ListModel::kSongKind && playRowLocation(model->rowLocation(index.row())))
    Q_EMIT playingModelChanged(model);
  update();
}

void PlaylistsView::playAlbumSong(const QModelIndex& index) {
  if (!itemAt(index)) return;
  auto* model = qobject_cast<ListModel*>(const_cast<QAbstractItemModel*>(index.model()));
  if (model == nullptr) return;
  // The page's own rows: an artist's songs of the album play as listed,
  // not the whole album.
  if (playRowLocation(model->rowLocation(index.row()))) Q_EMIT playingModelChanged(model);
}

void PlaylistsView::editMetadata(const QModelIndex& index, QWidget* source) {
  const std::shared_ptr<Item> item = itemAt(index);
  core2::song_metadata song;
  if (auto* row = dynamic_cast<SongItem*>(item.get())) song = row->song();
  if (auto* row = dynamic_cast<AlbumSongItem*>(item.get())) song = row->song();
  if (song.id == 0) return;
  EditMetadataView* editor = openMetadataEditor(doubleView_, source, song);
  // A successful Apply goes back through this view, so that the mode and
  // the bar's buttons follow the panes.
  disconnect(editor, &EditMetadataView::edit_applied, doubleView_, nullptr);
  connect(editor, &EditMetadataView::edit_applied, this, &PlaylistsView::back);
  setMode(1);
}
