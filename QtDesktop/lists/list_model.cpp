/*
 * Serves rows on demand: a view row is mapped to a collection and an index inside it, and a
 * creator function chosen by kind and variant turns that record into a fresh item. Configuration,
 * search and collection updates all change what rowCount() and rowLocation() answer, so each tells
 * the views through remove, insert, reset or dataChanged signals. Two sets of collections are
 * held, normal and search, and searchMode_ picks the one in use. HeaderItemListModel reuses this
 * path and shifts the mapping by one row through virtual calls.
 */
#include "list_model.h"

#include "item_factory.h"
#include "library_items.h"
#include "music_library/collections_manager.h"
#include "playlist_item.h"
#include "song_items.h"

namespace {

using core2::cached_collection_base;

// The record of `index` when the collection's window holds it.
template <typename Collection, typename Record>
bool cachedRecord(cached_collection_base* collection, int index, Record& record) {
  // The cast gives null for a null collection and for one of another record type, so both end as
  // "no record". The index is tested before its conversion to unsigned, where -1 would become
  // 4294967295.
  auto* typed = dynamic_cast<Collection*>(collection);
  return typed != nullptr && index >= 0 &&
         typed->get(static_cast<std::uint32_t>(index), record, true);
}

// Without a record the creators still return an item, built without metadata, so a row that counts
// in rowCount() has something to draw until its window arrives.
Item* createSong(cached_collection_base* c, int index, std::int64_t, bool first, ListModel*) {
  core2::song_metadata song;
  if (cachedRecord<core2::song_collection>(c, index, song)) return new SongItem(song, !first);
  return new SongItem;
}

Item* createAlbumSong(cached_collection_base* c, int index, std::int64_t, bool, ListModel*) {
  core2::song_metadata song;
  if (cachedRecord<core2::song_collection>(c, index, song)) return new AlbumSongItem(song);
  return new AlbumSongItem;
}

Item* createGenreSong(cached_collection_base* c, int index, std::int64_t id, bool, ListModel*) {
  core2::song_metadata song;
  // Keeps the low 32 bits of the id: 7 stays 7, and the default of -1 passes through 4294967295
  // and comes back as -1.
  const int genreId = static_cast<int>(static_cast<std::uint32_t>(id));
  if (cachedRecord<core2::song_collection>(c, index, song)) return new GenreSongItem(genreId, song);
  return new GenreSongItem(genreId);
}

// The index handed on counts inside one part, not over the whole list. With 10 rows in the first
// part, view row 12 arrives here as index 2 with first false. The row without a record gets the
// same playlist, index and part flag as the full one.
Item* createPlaylistSong(cached_collection_base* c, int index, std::int64_t id, bool first,
                         ListModel*) {
  core2::song_metadata song;
  const int playlistId = static_cast<int>(static_cast<std::uint32_t>(id));
  if (cachedRecord<core2::song_collection>(c, index, song))
    return new PlaylistSongItem(song, !first, playlistId, index);
  return new PlaylistSongItem(playlistId, index, !first);
}

Item* createAlbum(cached_collection_base* c, int index, std::int64_t, bool, ListModel*) {
  core2::album_metadata album;
  if (cachedRecord<core2::album_collection>(c, index, album)) return new AlbumItem(album);
  return new AlbumItem;
}

Item* createArtistAlbum(cached_collection_base* c, int index, std::int64_t, bool,
                        ListModel* model) {
  core2::album_metadata album;
  if (!cachedRecord<core2::album_collection>(c, index, album)) return new AlbumItem;
  // Replaces the album's own song count with the number of its songs by the page's artist, which
  // the model counted beforehand. Looking it up here avoids a query for each row built.
  album.song_count = model->artistSongCount(c, index);
  return new AlbumItem(album);
}

Item* createArtist(cached_collection_base* c, int index, std::int64_t, bool, ListModel*) {
  core2::artist_metadata artist;
  if (cachedRecord<core2::artist_collection>(c, index, artist)) return new ArtistItem(artist);
  return new ArtistItem;
}

Item* createGenre(cached_collection_base* c, int index, std::int64_t, bool, ListModel*) {
  core2::genre_metadata genre;
  if (cachedRecord<core2::genre_collection>(c, index, genre)) return new GenreItem(genre);
  return new GenreItem;
}

Item* createPlaylist(cached_collection_base* c, int index, std::int64_t, bool, ListModel*) {
  core2::playlist_metadata playlist;
  if (cachedRecord<core2::playlist_collection>(c, index, playlist))
    return new PlaylistItem(playlist, true);
  return new PlaylistItem;
}

// Indexed by item kind + 7 * variant (ListVariant). The sync tab's playlist rows (kind 5)
// and the identified songs (kind 6) register their rows with their views.
ItemCreator g_creators[ListModel::kKindCount * ListModel::kVariantCount] = {
    // ListVariant::kLibrary
    createSong, createAlbum, createArtist, createGenre, createPlaylist, nullptr, nullptr,
    // ListVariant::kAlbumSongs
    createAlbumSong, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // ListVariant::kArtistPage
    createSong, createArtistAlbum, nullptr, nullptr, nullptr, nullptr, nullptr,
    // ListVariant::kGenreSongs
    createGenreSong, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // ListVariant::kPlaylistSongs
    createPlaylistSong, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

std::uint32_t sizeOf(const boost::shared_ptr<cached_collection_base>& c) {
  return c ? c->count() : 0;
}

}  // namespace

namespace {

// List models alive now (GUI thread only).
int g_liveModels = 0;

}  // namespace

namespace {

// The table index of a kind and variant; -1 outside the table.
int creatorIndex(int itemKind, ListVariant variant) {
  // Checked on both axes separately, since a kind of 7 with variant 0 would otherwise land on the
  // first entry of variant 1.
  const int v = static_cast<int>(variant);
  if (itemKind < 0 || itemKind >= ListModel::kKindCount || v < 0 || v >= ListModel::kVariantCount)
    return -1;
  // An album (1) on an artist's page (2) gives 1 + 7 * 2 = 15, the createArtistAlbum entry.
  return itemKind + ListModel::kKindCount * v;
}

}  // namespace

ItemCreator ListModel::creatorFor(int itemKind, ListVariant variant) {
  const int i = creatorIndex(itemKind, variant);
  return i < 0 ? nullptr : g_creators[i];
}

// The table is shared by all models, but each copies its entry into creator_ in setCollections().
// A model that is already configured therefore keeps its old creator until it is configured again.
// A kind or variant outside the table is ignored.
void ListModel::setCreator(int itemKind, ListVariant variant, ItemCreator creator) {
  const int i = creatorIndex(itemKind, variant);
  if (i >= 0) g_creators[i] = creator;
}

// While this constructor runs, virtual calls reach ListModel's own versions, so a derived class's
// extra row is not counted in the signals sent from here.
ListModel::ListModel(int itemKind, core2::cached_collection_base* collection, ListVariant variant,
                     std::int64_t idValue, QObject* parent)
    : QAbstractListModel(parent) {
  ++g_liveModels;
  connectUpdates();
  setCollection(itemKind, collection, variant, idValue);
}

ListModel::ListModel(int itemKind, core2::cached_collection_base* first,
                     core2::cached_collection_base* second, ListVariant variant,
                     std::int64_t idValue, QObject* parent)
    : QAbstractListModel(parent) {
  ++g_liveModels;
  connectUpdates();
  setCollections(itemKind, first, second, variant, idValue);
}

ListModel::~ListModel() { --g_liveModels; }

int ListModel::liveCount() { return g_liveModels; }

// The relay's signal is passed on as the model's own, which the model also listens to. Its slot is
// connected before outside receivers can connect, so with direct connections the model has handled
// the update by the time they run. Call it once per object, or each update is handled twice.
void ListModel::connectUpdates() {
  connect(this, &ListModel::collectionUpdated, this, &ListModel::onCollectionUpdated);
  connect(CollectionRelay::instance(), &CollectionRelay::collectionUpdated, this,
          &ListModel::collectionUpdated);
}

void ListModel::setCollections(int itemKind, core2::cached_collection_base* first,
                               core2::cached_collection_base* second, ListVariant variant,
                               std::int64_t idValue) {
  // Ownership starts here, before anything else happens. Each pointer must be new to the model and
  // the two must differ: wrapping a pointer that another shared_ptr already owns would delete the
  // collection twice.
  CollectionPtr newFirst(first);
  CollectionPtr newSecond(second);
  const int oldRows = rowCount();
  // The old rows are taken away and the new ones put in as two separate steps, so a view never
  // sees indexes of one collection applied to the other. An empty list skips its step, because the
  // range 0 to -1 is not valid for Qt.
  if (oldRows > 0) beginRemoveRows(QModelIndex(), 0, oldRows - 1);
  first_.reset();
  second_.reset();
  firstSearch_.reset();
  secondSearch_.reset();
  searchMode_ = false;
  shownRows_ = 0;
  if (oldRows > 0) endRemoveRows();

  const int newRows = countOf(newFirst, newSecond);
  if (newRows > 0) beginInsertRows(QModelIndex(), 0, newRows - 1);
  itemKind_ = itemKind;
  first_ = newFirst;
  second_ = newSecond;
  if (first_) {
    // Both search parts are clones of the first collection, even when the second is a different
    // one. They get their ids in applySearchIds(); without a first collection they stay null and
    // searching does nothing.
    firstSearch_.reset(first_->clone());
    secondSearch_.reset(first_->clone());
  }
  variant_ = variant;
  idValue_ = idValue;
  creator_ = creatorFor(itemKind, variant);
  // Must follow the assignments above: the count reads the kind, the variant, the artist id and
  // both collections.
  refreshArtistSongCounts(0, 1);
  shownRows_ = newRows;
  if (newRows > 0) endInsertRows();
}

void ListModel::setCollection(int itemKind, core2::cached_collection_base* collection,
                              ListVariant variant, std::int64_t idValue) {
  // A null collection gives a null second part as well, which countOf() turns into an empty list.
  core2::cached_collection_base* second = collection ? collection->clone() : nullptr;
  setCollections(itemKind, collection, second, variant, idValue);
}

int ListModel::countOf(const CollectionPtr& first, const CollectionPtr& second) const {
  // Both parts are required. One missing part makes the whole list empty, even if the other holds
  // rows.
  if (!first || !second) return 0;
  return static_cast<int>(first->count() + second->count());
}

int ListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return searchMode_ ? countOf(firstSearch_, secondSearch_) : countOf(first_, second_);
}

RowLocation ListModel::rowLocation(int row) const { return locateRow(row); }

RowLocation ListModel::locateRow(int row) const {
  const CollectionPtr& first = searchMode_ ? firstSearch_ : first_;
  const CollectionPtr& second = searchMode_ ? secondSearch_ : second_;
  // Widened to signed 64 bits so that the comparison and the subtraction with a signed row stay
  // signed.
  const std::int64_t c = static_cast<std::int64_t>(sizeOf(first));
  RowLocation location;
  // With 10 rows in the first part, row 9 is index 9 there and row 10 is index 0 of the second. A
  // negative row goes to the first part unchanged, and a row past the end gets an index past the
  // end of the second, so callers check the range themselves.
  if (row >= 0 && row >= c) {
    location.collection = second;
    location.index = row - c;
  } else {
    location.collection = first;
    location.index = row;
  }
  return location;
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return QVariant();
  // The temporary item lives until the end of this statement, long enough for rowData() to read
  // it.
  return rowData(createRowItem(index.row()).get(), itemKind_, role);
}

std::unique_ptr<Item> ListModel::createRowItem(int row) const {
  // rowCount() and rowLocation() are virtual, so in a model with a header both the limit and the
  // mapping already include the header row.
  if (row < 0 || row >= rowCount() || creator_ == nullptr) return nullptr;
  const RowLocation location = rowLocation(row);
  if (!location.collection) return nullptr;
  // The null test above comes first, as a missing first part would otherwise compare equal to a
  // missing location.
  const bool firstPart = location.collection == first_ || location.collection == firstSearch_;
  return std::unique_ptr<Item>(creator_(location.collection.get(), static_cast<int>(location.index),
                                        idValue_, firstPart, const_cast<ListModel*>(this)));
}

// Only playlists with the uploaded flag can be edited in place. Finding that out builds a whole
// row item for each call; rows of other kinds return before that cost.
Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
  if (itemKind_ != kPlaylistKind) return QAbstractListModel::flags(index);
  if (!index.isValid()) return Qt::NoItemFlags;
  const std::unique_ptr<Item> item = createRowItem(index.row());
  auto* playlist = dynamic_cast<PlaylistItem*>(item.get());
  if (playlist != nullptr && (playlist->metadata().flags & core2::playlist_uploaded) != 0)
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
  return QAbstractListModel::flags(index);
}

void ListModel::resetModel() {
  beginResetModel();
  // Recorded inside the reset so that the next update is compared with the number of rows the
  // views are about to read.
  shownRows_ = rowCount();
  endResetModel();
}

// A null collection means no particular one and always resets. Otherwise only the two parts on
// show matter: during a search, updates of the normal parts are ignored, and leaving the search
// resets the model anyway.
void ListModel::onCollectionUpdated(core2::cached_collection_base* collection, bool) {
  if (collection != nullptr) {
    const bool ours = searchMode_
                          ? collection == firstSearch_.get() || collection == secondSearch_.get()
                          : collection == first_.get() || collection == second_.get();
    if (!ours) return;
    // A window arrived: when the rows are the same rows, repaint them and
    // keep the selection and the view's place.
    const int rows = rowCount();
    if (rows == shownRows_) {
      if (rows > 0) Q_EMIT dataChanged(index(0), index(rows - 1));
      return;
    }
  }
  resetModel();
}

void ListModel::applySearchIds(const std::vector<std::uint32_t>& codes) {
  if (!firstSearch_ || !secondSearch_) return;
  std::vector<std::int64_t> visible;
  std::vector<std::int64_t> hidden;
  for (std::uint32_t code : codes) {
    // The low 24 bits are the id and bit 31 chooses the part: 0x80000005 is id 5 in the second
    // part, 0x00000005 is id 5 in the first. Bits 24 to 30 are dropped. The order of the hits is
    // kept within each part.
    const std::int64_t id = code & 0x00FFFFFFu;
    if (code & 0x80000000u)
      hidden.push_back(id);
    else
      visible.push_back(id);
  }
  firstSearch_->set_query_with_ids(visible);
  secondSearch_->set_query_with_ids(hidden);
  refreshArtistSongCounts(2, 3);
  // Set before the reset, because rowCount() picks its collections by this flag.
  searchMode_ = true;
  resetModel();
}

void ListModel::clearSearch() {
  searchMode_ = false;
  resetModel();
}

// Finds the part by comparing pointers, so the collection must be one the model holds now. Its
// position selects the matching vector in counts_.
int ListModel::artistSongCount(const core2::cached_collection_base* collection, int index) const {
  const core2::cached_collection_base* parts[4] = {first_.get(), second_.get(), firstSearch_.get(),
                                                   secondSearch_.get()};
  for (int part = 0; part < 4; ++part) {
    if (parts[part] != collection) continue;
    const std::vector<int>& counts = counts_[part];
    return index >= 0 && index < static_cast<int>(counts.size()) ? counts[index] : 0;
  }
  return 0;
}

void ListModel::refreshArtistSongCounts(int a, int b) {
  const CollectionPtr* parts[4] = {&first_, &second_, &firstSearch_, &secondSearch_};
  // Counting runs one query per album, so it is done only for albums on an artist's page. In other
  // cases the vectors are just emptied, and artistSongCount() then answers 0.
  const bool counted = itemKind_ == kAlbumKind && variant_ == ListVariant::kArtistPage &&
                       countOf(*parts[a], *parts[b]) > 0;
  for (int part : {a, b}) {
    std::vector<int>& counts = counts_[part];
    counts.clear();
    if (!counted) continue;
    auto* albums = dynamic_cast<core2::album_collection*>(parts[part]->get());
    if (albums == nullptr) continue;
    const std::uint32_t size = albums->count();
    counts.assign(size, 0);
    for (std::uint32_t i = 0; i < size; ++i) {
      core2::album_metadata album;
      // An album whose record is not available keeps the 0 from assign(), so positions still match
      // the row indexes.
      if (albums->get(i, album, true))
        counts[i] =
            core2::collections_manager::instance().count_album_artist_songs(idValue_, album.id);
    }
  }
}

// ---- HeaderItemListModel

HeaderItemListModel::HeaderItemListModel(ItemFactoryInterface* headerFactory, int itemKind,
                                         core2::cached_collection_base* collection,
                                         ListVariant variant, std::int64_t idValue, QObject* parent)
    : ListModel(itemKind, collection, variant, idValue, parent), headerFactory_(headerFactory) {}

// Defined here, where the factory's full type is included; the header only declares it, and
// unique_ptr needs the full type to delete it.
HeaderItemListModel::~HeaderItemListModel() = default;

void HeaderItemListModel::setHeaderFactory(ItemFactoryInterface* factory) {
  headerFactory_.reset(factory);
}

int HeaderItemListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // The header counts even over an empty collection: 0 records give 1 row, 3 records give 4.
  return ListModel::rowCount(parent) + 1;
}

std::unique_ptr<Item> HeaderItemListModel::createRowItem(int row) const {
  if (row == 0) return std::unique_ptr<Item>(headerFactory_ ? headerFactory_->create() : nullptr);
  // The row is passed on unshifted. The base class calls the virtual rowLocation(), which takes
  // off the header row; subtracting here too would skip a record.
  return ListModel::createRowItem(row);
}

RowLocation HeaderItemListModel::rowLocation(int row) const { return locateRow(row); }

RowLocation HeaderItemListModel::locateRow(int row) const {
  // A null collection marks the header. Row 1 then maps to index 0 of the first part.
  if (row == 0) return RowLocation();
  return ListModel::locateRow(row - 1);
}
