/*
 * Builds the library tab and turns the signals of its lists into pages and playback. The
 * constructor makes the five long-lived models, then the panes, then the connections; after that
 * the slots do the work. A slot looks up the item behind the chosen row and either opens a page
 * for it or hands the row to the player, recording the model only once the player has accepted.
 * Pages reached from a "Now Playing" page have their own slots, which play without opening another
 * such page. A search filters the shared models in place. The sink and the first-show flag are
 * shared by all views in the process.
 */
#include "library_view.h"

#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>
#include <memory>

#include "album_songs_view.h"
#include "delegate.h"
#include "double_view.h"
#include "everything_model.h"
#include "item_factory.h"
#include "library_category_list.h"
#include "library_items.h"
#include "list_model.h"
#include "list_view.h"
#include "music_library/collections_manager.h"
#include "music_player/music_player.h"
#include "music_player/music_source_interface.h"
#include "navigation_bar.h"
#include "np_mini_view.h"
#include "open_metadata_editor.h"
#include "player_changes.h"
#include "row_playback.h"
#include "scroll_area_view.h"
#include "song_items.h"
#include "theme_manager.h"

namespace {

// In pixels. makeList gives the same value to the list and to its delegate, so the two agree on
// the height of a row.
constexpr int kRowHeight = 100;
// Variants of the list models (list_model.h).

// Set until the first library view is shown.
bool g_firstShow = true;

// The line above the lists while the search index is being built: the
// lists' empty-text look on the even-row colour, one line high, set off
// from the rows below by a line of the odd-row colour.
QLabel* makeIndexingNotice(QWidget* parent) {
  ThemeManager* theme = ThemeManager::instance();
  auto* notice = new QLabel(LibraryView::indexingNoticeText(), parent);
  notice->setObjectName(QStringLiteral("indexingNotice"));
  notice->setFont(theme->font(QStringLiteral("welcomeText")));
  notice->setAlignment(Qt::AlignCenter);
  // The selector names the object set above, so the colours and the border apply to this label
  // alone. The arguments fill %1 to %3 in order: text, background, border.
  notice->setStyleSheet(QStringLiteral("QLabel#indexingNotice { color: %1; background: %2; "
                                       "padding: 6px 10px; border-bottom: 1px solid %3; }")
                            .arg(theme->color(QStringLiteral("libraryItemSmallInfo")).name(),
                                 theme->color(QStringLiteral("evenCell")).name(),
                                 theme->color(QStringLiteral("oddCell")).name()));
  // An ignored horizontal hint keeps the length of the sentence from setting a minimum width for
  // the whole view; a narrow pane cuts the text instead.
  notice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  notice->hide();
  return notice;
}

// Function-local, so it is constructed on first use and can be set before any view exists. It
// starts empty, which setPlayingModel has to check for.
std::function<void(QAbstractItemModel*)>& playingModelSink() {
  static std::function<void(QAbstractItemModel*)> sink;
  return sink;
}

// The row's item as a T, or null when the row has no item or one of another class. The slots use
// this null as their test for the kind of row.
template <typename T>
std::shared_ptr<T> itemOf(const QModelIndex& index) {
  return std::dynamic_pointer_cast<T>(itemAt(index));
}

// The ids found for one kind, or a shared empty list when the search has none of it. The result is
// a reference: it may point into `byKind` and must not outlive it.
const std::vector<std::uint32_t>& kindOf(const core2::search_result_by_type_t& byKind,
                                         std::uint8_t kind) {
  static const std::vector<std::uint32_t> none;
  const auto found = byKind.find(kind);
  return found == byKind.end() ? none : found->second;
}

}  // namespace

// Replaces the sink for every view, not just one. An empty function turns the reporting off.
void LibraryView::setPlayingModelSink(std::function<void(QAbstractItemModel*)> sink) {
  playingModelSink() = std::move(sink);
}

LibraryView::LibraryView(QWidget* parent) : QFrame(parent) {
  title = QStringLiteral("Library");
  setObjectName(QStringLiteral("libraryView"));
  registerNowPlayingMetaTypes();
  core2::collections_manager& library = core2::collections_manager::instance();
  // The five lists live as long as the view.
  QObject* owner = parent != nullptr ? static_cast<QObject*>(parent) : this;
  // The owner must not be null, since makeList takes a model without a parent for a page's own and
  // would delete it with that page. When the view has a parent, the models belong to that parent
  // and not to the view.
  everything_ = new EverythingModel(owner);
  // Song lists take two collections, the visible songs and the hidden sync points; the other kinds
  // take one. release() gives the raw pointers away, so nothing here frees them. The -1 stands
  // where openGenre and openArtist pass the id of their genre or artist, which these full lists
  // don't have.
  songs_ = new ListModel(ListModel::kSongKind,
                         library.all_songs(core2::mode_local_and_visible).release(),
                         library.all_songs(core2::mode_hidden_sync_points).release(),
                         ListVariant::kLibrary, -1, owner);
  artists_ = new ListModel(ListModel::kArtistKind, library.artists(core2::mode_every_row).release(),
                           ListVariant::kLibrary, -1, owner);
  albums_ = new ListModel(ListModel::kAlbumKind, library.albums(core2::mode_every_row).release(),
                          ListVariant::kLibrary, -1, owner);
  genres_ = new ListModel(ListModel::kGenreKind, library.genres(core2::mode_every_row).release(),
                          ListVariant::kLibrary, -1, owner);
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  setFocusPolicy(Qt::WheelFocus);

  // The order matters: the DoubleView is given the navigation bar, and the home list is given the
  // DoubleView, through whose parent it reaches this view.
  navigationBar_ = new NavigationBar(this);
  indexingNotice_ = makeIndexingNotice(this);
  doubleView_ = new DoubleView(this, navigationBar_);
  homeList_ = new LibraryCategoryList(doubleView_);
  auto* home = new ScrollAreaListView(this);
  // Moves the home list out of the DoubleView and into the scroll area, which becomes its parent.
  // That is why it is constructed under the DoubleView first.
  home->setWidget(homeList_);
  home->setWidgetResizable(true);
  home->title = QStringLiteral("Home");
  home->setFocusPolicy(Qt::WheelFocus);
  doubleView_->replaceCurrentView(home);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(navigationBar_, 0, Qt::AlignTop);
  // Between the bar and the panes. While hidden it takes no space in the layout, so the panes move
  // down only when the notice is shown.
  layout->addWidget(indexingNotice_);
  layout->addWidget(doubleView_);

  // The now-playing mark of the rows follows the player: its start, pause
  // and current song (a Next while paused changes only that).
  connect(new PlayerChanges(this), &PlayerChanges::changed, this, &LibraryView::repaintPlayingMark);

  connect(homeList_, &LibraryCategoryList::everythingSelected, this,
          &LibraryView::onEverythingSelected);
  connect(homeList_, &LibraryCategoryList::songsSelected, this, &LibraryView::onSongsSelected);
  connect(homeList_, &LibraryCategoryList::artistsSelected, this, &LibraryView::onArtistsSelected);
  connect(homeList_, &LibraryCategoryList::albumsSelected, this, &LibraryView::onAlbumsSelected);
  connect(homeList_, &LibraryCategoryList::genresSelected, this, &LibraryView::onGenresSelected);
  connect(navigationBar_, &NavigationBar::back, doubleView_, &DoubleView::back);
  // home() also has an overload that takes a bool, as called in apply_search; the cast picks the
  // one without arguments.
  connect(navigationBar_, &NavigationBar::home, doubleView_,
          static_cast<void (DoubleView::*)()>(&DoubleView::home));
  connect(this, &LibraryView::search_executed, everything_, &EverythingModel::apply_search_results);
  // Refreshes the counts on the home list. The Everything model is left out because its count is
  // pushed by apply_search through setEverythingCount.
  for (ListModel* model : {songs_, artists_, albums_, genres_}) {
    connect(model, &ListModel::collectionUpdated, homeList_,
            &LibraryCategoryList::onCollectionUpdated);
  }
}

LibraryView::~LibraryView() = default;

void LibraryView::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // Focus and the default entry are set once per process. Later shows, such as coming back to the
  // tab, leave the selection and the open pages as they are.
  if (!g_firstShow) return;
  g_firstShow = false;
  homeList_->setFocus();
  homeList_->selectDefault();
}

// The widget whose signal is being handled. It is meaningful only inside a slot, and null when the
// slot was called directly rather than by a signal. A slot that calls another one directly keeps
// the same sender.
QWidget* LibraryView::senderWidget() const { return qobject_cast<QWidget*>(sender()); }

ListViewForDoubleView* LibraryView::makeList(QAbstractItemModel* model, const QString& name,
                                             bool basicRows, bool mouseTracking) {
  auto* list = new ListViewForDoubleView(doubleView_, kRowHeight);
  // Without `basicRows` the list keeps the delegate it was constructed with, as the genre list
  // does.
  if (basicRows) list->changeDelegate(new BasicItemDelegate(list, kRowHeight));
  // A page's own model goes with the page; the view's five stay.
  if (model->parent() == nullptr) model->setParent(list);
  list->changeModel(model);
  list->title = name;
  list->setMouseTracking(mouseTracking);
  return list;
}

// ---- the home list's entries

void LibraryView::onEverythingSelected() {
  ListViewForDoubleView* list = makeList(everything_, QStringLiteral("Everything"), true, true);
  list->setEmptyText(QStringLiteral("Nothing in the library matches the search."));
  // Selecting a row opens a genre, artist or album; a song row needs the double-click connected
  // below, which plays it.
  connect(list, &ListView::indexSelected, this, &LibraryView::onEverythingItemSelected);
  connect(list, &QAbstractItemView::doubleClicked, this, &LibraryView::onEverythingItemSelected2);
  doubleView_->setNextView(list);
}

void LibraryView::onSongsSelected() {
  ListViewForDoubleView* list = makeList(songs_, QStringLiteral("Songs"), true, true);
  // Only the double-click is connected: a song has no deeper level to open on a single selection.
  connect(list, &QAbstractItemView::doubleClicked, this, &LibraryView::onSongSelected);
  doubleView_->setNextView(list);
}

void LibraryView::onArtistsSelected() {
  ListViewForDoubleView* list = makeList(artists_, QStringLiteral("Artists"), true, false);
  // The reverse of the songs list: selecting an artist opens its page, and there is nothing here
  // for a double-click to play.
  connect(list, &ListView::indexSelected, this, &LibraryView::onArtistSelected);
  doubleView_->setNextView(list);
}

void LibraryView::onAlbumsSelected() {
  ListViewForDoubleView* list = makeList(albums_, QStringLiteral("Albums"), true, false);
  connect(list, &ListView::indexSelected, this, &LibraryView::onAlbumSelected);
  doubleView_->setNextView(list);
}

void LibraryView::onGenresSelected() {
  ListViewForDoubleView* list = makeList(genres_, QStringLiteral("Genres"), false, false);
  connect(list, &ListView::indexSelected, this, &LibraryView::onGenreSelected);
  doubleView_->setNextView(list);
}

// ---- opening the next level

void LibraryView::openAlbum(const core2::album_metadata& album, QWidget* source) {
  // The page is filled and connected before it is opened. Its double-click goes to
  // onAlbumSongSelected, which also opens a "Now Playing" page; albums reached from such a page
  // use playAlbumSong instead.
  auto* page = new AlbumSongsView(doubleView_);
  page->setAlbum(album);
  connect(page, &AlbumSongsView::doubleClicked, this, &LibraryView::onAlbumSongSelected);
  doubleView_->openView(page, source);
}

// Differs from openAlbum in also giving the page the artist's id, which an artist page carries as
// its model's id value.
void LibraryView::openAlbumOfArtist(std::int64_t artistId, const core2::album_metadata& album,
                                    QWidget* source) {
  auto* page = new AlbumSongsView(doubleView_);
  page->setAlbumOfArtist(artistId, album);
  connect(page, &AlbumSongsView::doubleClicked, this, &LibraryView::onAlbumSongSelected);
  doubleView_->openView(page, source);
}

void LibraryView::openArtist(const core2::artist_metadata& artist, QWidget* source,
                             bool fromNowPlaying) {
  core2::collections_manager& library = core2::collections_manager::instance();
  // The page starts on albums, so the header is made with false, matching the album kind. The
  // header takes row 0 and the albums follow from row 1. The model gets no owner here, so makeList
  // ties it to the page.
  auto* model = new HeaderItemListModel(
      new ItemFactory<ArtistHeaderItem>(new ArtistHeaderItem(artist.id, false)),
      ListModel::kAlbumKind, library.albums_by_artist(artist.id, core2::mode_every_row).release(),
      ListVariant::kArtistPage, artist.id);
  ListViewForDoubleView* list = makeList(model, fromUtf8(artist.name), true, false);
  // Both branches react to the same signals; they differ in whether playing a song opens a "Now
  // Playing" page and in how an album is placed.
  if (fromNowPlaying) {
    connect(list, &ListView::indexSelected, this, &LibraryView::npMiniView_onArtistItemSelected);
    connect(list, &QAbstractItemView::doubleClicked, this,
            &LibraryView::npMiniView_onArtistItemDoubleClicked);
  } else {
    connect(list, &ListView::indexSelected, this, &LibraryView::onArtistItemSelected);
    connect(list, &QAbstractItemView::doubleClicked, this, &LibraryView::onArtistItemDoubleClicked);
  }
  doubleView_->openView(list, source);
}

void LibraryView::openGenre(const core2::genre_metadata& genre, QWidget* source) {
  core2::collections_manager& library = core2::collections_manager::instance();
  // Two collections as for the full songs list, here limited to the genre. With no owner given,
  // the model goes with the page.
  auto* model =
      new ListModel(ListModel::kSongKind,
                    library.songs_by_genre(genre.id, core2::mode_local_and_visible).release(),
                    library.songs_by_genre(genre.id, core2::mode_hidden_sync_points).release(),
                    ListVariant::kGenreSongs, genre.id);
  ListViewForDoubleView* list = makeList(model, fromUtf8(genre.name), true, true);
  connect(list, &QAbstractItemView::doubleClicked, this, &LibraryView::onGenreSongSelected);
  doubleView_->openView(list, source);
}

void LibraryView::onAlbumSelected(const QModelIndex& index) {
  if (auto item = itemOf<AlbumItem>(index)) {
    openAlbum(item->album(), senderWidget());
    update();
  }
}

void LibraryView::onArtistSelected(const QModelIndex& index) {
  if (auto item = itemOf<ArtistItem>(index)) {
    openArtist(item->artist(), senderWidget());
    update();
  }
}

void LibraryView::onGenreSelected(const QModelIndex& index) {
  if (auto item = itemOf<GenreItem>(index)) {
    openGenre(item->genre(), senderWidget());
    update();
  }
}

void LibraryView::onEverythingItemSelected(const QModelIndex& index) {
  // An invalid index has row -1, and there is nothing to look up for it.
  if (index.row() < 0) return;
  const std::shared_ptr<Item> item = itemAt(index);
  QWidget* source = senderWidget();
  if (auto genre = std::dynamic_pointer_cast<EverythingGenreItem>(item)) {
    openGenre(genre->genre(), source);
  } else if (auto artist = std::dynamic_pointer_cast<EverythingArtistItem>(item)) {
    openArtist(artist->artist(), source);
  } else if (auto album = std::dynamic_pointer_cast<EverythingAlbumItem>(item)) {
    openAlbum(album->album(), source);
    // openAlbum has no mouse tracking option, so it is switched on afterwards, on the page now in
    // the next pane.
    if (QWidget* page = doubleView_->nextWidget()) page->setMouseTracking(true);
  } else {
    // Song rows end here; they are handled by the double-click in onEverythingItemSelected2.
    return;
  }
  update();
}

void LibraryView::onEverythingItemSelected2(const QModelIndex& index) {
  if (index.row() < 0) return;
  auto song = itemOf<EverythingSongItem>(index);
  // A double-click on a genre, artist or album does the same as selecting it.
  if (!song) {
    onEverythingItemSelected(index);
    return;
  }
  // A hit plays alone: a list of that one song.
  std::shared_ptr<core2::song_collection> one(
      core2::collections_manager::instance().songs_with_ids({song->song().id}).release());
  // Position 0 is the only one in the list. When the player refuses, the recorded model and the
  // pages stay as they were.
  if (!core2::music_player::instance().set_music_source(core2::mskList, one, 0)) return;
  // The model recorded is the one behind the search hits, although the player was given the
  // separate list of one song. The cast is needed because an index hands out its model as const.
  setPlayingModel(const_cast<QAbstractItemModel*>(index.model()));
  showNowPlaying(senderWidget());
}

// ---- artist pages

void LibraryView::artistItemSelected(const QModelIndex& index, bool fromNowPlaying) {
  auto* model = qobject_cast<HeaderItemListModel*>(const_cast<QAbstractItemModel*>(index.model()));
  if (model == nullptr) return;
  core2::collections_manager& library = core2::collections_manager::instance();
  // Row 0 is the header, which switches the page between albums and songs. For example, on a fresh
  // page the first selection of row 0 replaces the albums with the artist's songs, and the next
  // one brings the albums back.
  if (index.row() == 0) {
    // Holding the shared pointer keeps the header item usable after the model below has exchanged
    // its collections.
    auto header = itemOf<ArtistHeaderItem>(index);
    if (!header) return;
    const std::int64_t artistId = model->idValue();
    if (model->itemKind() == ListModel::kAlbumKind) {
      model->setCollections(
          ListModel::kSongKind,
          library.songs_by_artist(artistId, core2::mode_local_and_visible).release(),
          library.songs_by_artist(artistId, core2::mode_hidden_sync_points).release(),
          ListVariant::kArtistPage, artistId);
      header->setSongsShown(true);
    } else if (model->itemKind() == ListModel::kSongKind) {
      model->setCollection(ListModel::kAlbumKind,
                           library.albums_by_artist(artistId, core2::mode_every_row).release(),
                           ListVariant::kArtistPage, artistId);
      header->setSongsShown(false);
    } else {
      update();
      return;
    }
    // The header row keeps the new state: it becomes the factory's model.
    model->setHeaderFactory(new ItemFactory<ArtistHeaderItem>(new ArtistHeaderItem(*header)));
  } else if (model->itemKind() == ListModel::kAlbumKind) {
    auto album = itemOf<AlbumItem>(index);
    if (!album) return;
    // From "Now Playing" the album is put straight into the next pane and its songs only play;
    // otherwise it opens through openView, with the sending list as source.
    if (fromNowPlaying) {
      auto* page = new AlbumSongsView(doubleView_);
      page->setAlbumOfArtist(model->idValue(), album->album());
      connect(page, &AlbumSongsView::doubleClicked, this, &LibraryView::playAlbumSong);
      doubleView_->setNextView(page);
    } else {
      openAlbumOfArtist(model->idValue(), album->album(), senderWidget());
    }
  } else {
    // Selecting a song row does nothing; the double-click slots play it.
    return;
  }
  update();
}

void LibraryView::onArtistItemSelected(const QModelIndex& index) {
  artistItemSelected(index, false);
}

void LibraryView::npMiniView_onArtistItemSelected(const QModelIndex& index) {
  artistItemSelected(index, true);
}

void LibraryView::onArtistItemDoubleClicked(const QModelIndex& index) {
  auto* model = qobject_cast<const HeaderItemListModel*>(index.model());
  // Only song rows play. Row 0 is the header even in song mode, and album rows are opened by
  // selection.
  if (model == nullptr || index.row() == 0 || model->itemKind() != ListModel::kSongKind) return;
  if (!playIndex(index)) return;
  showNowPlaying(senderWidget());
  update();
}

void LibraryView::npMiniView_onArtistItemDoubleClicked(const QModelIndex& index) {
  auto* model = qobject_cast<const HeaderItemListModel*>(index.model());
  if (model == nullptr || index.row() == 0 || model->itemKind() != ListModel::kSongKind) return;
  // The result can be ignored: playIndex records nothing on refusal, and no further page is opened
  // here in either case.
  playIndex(index);
  update();
}

// ---- playback from rows

void LibraryView::setPlayingModel(QAbstractItemModel* model) {
  // Calling an empty std::function would throw, and without a main window no sink may be set.
  if (playingModelSink()) playingModelSink()(model);
}

bool LibraryView::playIndex(const QModelIndex& index) {
  // Works for the models derived from ListModel; an index from another model, or an invalid one,
  // gives false. The row is passed on as the view counts it, header row included.
  auto* model = qobject_cast<const ListModel*>(index.model());
  if (model == nullptr) return false;
  // The player drops the choice while its core is busy (its lock held by
  // another thread): then the list is not the one playing, and what plays
  // stays as it was.
  if (!playRowLocation(model->rowLocation(index.row()))) return false;
  setPlayingModel(const_cast<QAbstractItemModel*>(index.model()));
  return true;
}

void LibraryView::onSongSelected(const QModelIndex& index) {
  // Goes to songs_ directly instead of through playIndex, since this slot serves the list over
  // that model.
  if (!playRowLocation(songs_->rowLocation(index.row()))) return;
  setPlayingModel(songs_);
  showNowPlaying(senderWidget());
}

void LibraryView::onAlbumSongSelected(const QModelIndex& index) {
  // The item is checked first, so a row without one never reaches the player. The page opens only
  // after playIndex succeeded, so it is not shown for a refused choice.
  if (!itemAt(index) || !playIndex(index)) return;
  showNowPlaying(senderWidget());
}

void LibraryView::playAlbumSong(const QModelIndex& index) {
  // For album pages reached from "Now Playing": the song plays, and no second "Now Playing" page
  // is opened.
  if (itemAt(index)) playIndex(index);
}

void LibraryView::onGenreSongSelected(const QModelIndex& index) {
  if (!itemAt(index) || !playIndex(index)) return;
  showNowPlaying(senderWidget());
}

void LibraryView::playAllSongs() {
  // Starts at the first row of the songs model. Unlike onSongSelected it opens no page.
  if (playRowLocation(songs_->rowLocation(0))) setPlayingModel(songs_);
}

// ---- "Now Playing" pages

void LibraryView::showNowPlaying(QWidget* source) {
  // Created without a parent and handed to the DoubleView by openView. Its requests for the album
  // or artist come back to the slots below, which open pages of the "Now Playing" branch.
  auto* page = new NPMiniView(nullptr);
  page->title = QStringLiteral("Now Playing");
  connect(page, &NPMiniView::showAlbumSongsRequested, this,
          &LibraryView::npMiniView_showAlbumSongs);
  connect(page, &NPMiniView::showArtistItemsRequested, this,
          &LibraryView::npMiniView_showArtistItems);
  doubleView_->openView(page, source);
}

void LibraryView::npMiniView_showAlbumSongs(album_metadata_ptr album) {
  if (!album) return;
  auto* page = new AlbumSongsView(doubleView_);
  page->setAlbum(*album);
  connect(page, &AlbumSongsView::doubleClicked, this, &LibraryView::playAlbumSong);
  doubleView_->openView(page, senderWidget());
}

void LibraryView::npMiniView_showArtistItems(artist_metadata_ptr artist) {
  if (artist) openArtist(*artist, senderWidget(), true);
}

void LibraryView::showAlbumFromNowPlaying(album_metadata_ptr album) {
  if (!album) return;
  // Rebuilds the path from the top: home, then the Albums entry, then the album itself. Entry
  // numbers count Everything as 0, so Artists is 1 and Albums is 2. The source is null because no
  // page in the panes asked for this.
  doubleView_->home(true);
  homeList_->select(2);
  openAlbum(*album, nullptr);
}

void LibraryView::showArtistFromNowPlaying(artist_metadata_ptr artist) {
  if (!artist) return;
  doubleView_->home(true);
  homeList_->select(1);
  openArtist(*artist, nullptr);
}

void LibraryView::editMetadata(const QModelIndex& index, QWidget* source) {
  // Song rows of every list (songs, genres, search hits) and album pages.
  core2::song_metadata song;
  if (auto row = itemOf<SongItem>(index)) song = row->song();
  if (auto row = itemOf<AlbumSongItem>(index)) song = row->song();
  // Rows that are not songs, such as an album or a genre, leave `song` as constructed, and id 0 is
  // taken as no song.
  if (song.id == 0) return;
  openMetadataEditor(doubleView_, source, song);
}

// ---- search

void LibraryView::apply_search(boost::shared_ptr<core2::search_result_t> hits,
                               boost::shared_ptr<core2::search_result_by_type_t> byKind) {
  // Home first: the list the home list installs then stands beside it.
  // Going home after it would bring back the list that stood there before
  // the search, with a deeper page open.
  doubleView_->home(false);
  // A null `byKind` means that no search is applied: the four models drop their filter and the
  // home list its Everything entry.
  if (!byKind) {
    for (ListModel* model : {songs_, artists_, albums_, genres_}) model->clearSearch();
    homeList_->setSearchMode(false);
  } else {
    // Every kind is set, even one without hits, which gets an empty id list; skipping it would
    // leave the ids of the previous search in place.
    songs_->applySearchIds(kindOf(*byKind, core2::search_kind_song));
    artists_->applySearchIds(kindOf(*byKind, core2::search_kind_artist));
    albums_->applySearchIds(kindOf(*byKind, core2::search_kind_album));
    genres_->applySearchIds(kindOf(*byKind, core2::search_kind_genre));
    // The count is set before the mode that shows the Everything entry, so the entry does not
    // appear with an old number.
    homeList_->setEverythingCount(hits ? static_cast<int>(hits->size()) : 0);
    homeList_->setSearchMode(true);
  }
  if (QWidget* current = doubleView_->currentWidget()) current->update();
  // A full reset rather than a repaint, because the rows behind the list may have changed. Pages
  // that are not item views fail the cast and are left alone.
  if (auto* next = qobject_cast<QAbstractItemView*>(doubleView_->nextWidget())) next->reset();
  // Sent when a search is cleared too, with `byKind` null, so the Everything model hears of both
  // cases.
  Q_EMIT search_executed(hits, byKind);
}

QString LibraryView::indexingNoticeText() {
  return QStringLiteral("Still indexing your library: results may be incomplete");
}

void LibraryView::showIndexingNotice(bool shown) { indexingNotice_->setVisible(shown); }

void LibraryView::repaintPlayingMark() {
  // Either pane may be empty, hence the null check.
  for (QWidget* pane : {doubleView_->currentWidget(), doubleView_->nextWidget()}) {
    if (pane == nullptr) continue;
    pane->update();
    // An item view paints its rows on its viewport, a separate child widget, so updating the view
    // alone is not enough to refresh the mark.
    if (auto* list = qobject_cast<QAbstractItemView*>(pane)) list->viewport()->update();
  }
}
