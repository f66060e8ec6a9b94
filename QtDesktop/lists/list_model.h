// ListModel: the model of every list of the desktop program. It copies no
// row: it wraps the library's paged collections and, each time a delegate
// or a view asks for a row through itemAt(), builds a fresh row item
// (item.h) from the collection's cached record. data() answers the row's
// roles (row_item_source.h) from a transient item and hands out nothing
// to own.
//
// A list has two parts shown one after the other (the library passes
// visible songs first and other devices' hidden songs second; a list of
// one collection gets an empty second part). A search mode replaces them
// with two further collections holding exactly the ids of given search
// hits, visible ones first; leaving it brings the normal rows back.
//
// The row item's class comes from a table indexed by item kind (0 song,
// 1 album, 2 artist, 3 genre, 4 playlist, 5 sync playlist, 6 recognised
// song) and list variant (ListVariant), so one model class serves every
// list.
// HeaderItemListModel adds one fixed first row made by a factory.
//
// The model adopts the collections handed to it. Updates of the
// collections arrive from the library's refresh thread through the
// collection relay, queued on the GUI thread.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_LISTS_LIST_MODEL_H_
#define HARMOVANTA_QTDESKTOP_LISTS_LIST_MODEL_H_

#include <QAbstractListModel>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "collection_relay.h"
#include "fuzzy/search_result.h"
#include "music_library/cached_collection.h"
#include "row_item_source.h"

class Item;
class ItemFactoryInterface;
class ListModel;

// Where a row comes from: its collection (null for a header row) and its
// index there.
struct RowLocation {
  boost::shared_ptr<core2::cached_collection_base> collection;
  std::int64_t index = 0;
};

// The page a list shows its rows on: the second index of the table of row
// classes, since a kind's rows differ from page to page.
enum class ListVariant {
  kLibrary = 0,        // the library's lists, the playlists, the sync tab, the history
  kAlbumSongs = 1,     // an album's songs
  kArtistPage = 2,     // an artist's songs and albums
  kGenreSongs = 3,     // a genre's songs
  kPlaylistSongs = 4,  // a playlist's songs
};

// Builds the row item of `index` in `collection`; null when none.
using ItemCreator = Item* (*)(core2::cached_collection_base* collection, int index,
                              std::int64_t idValue, bool firstPart, ListModel* model);

class ListModel : public QAbstractListModel, public RowItemSource {
  Q_OBJECT

 public:
  // Item kinds: the first index of the table of row classes.
  static constexpr int kSongKind = 0;
  static constexpr int kAlbumKind = 1;
  static constexpr int kArtistKind = 2;
  static constexpr int kGenreKind = 3;
  static constexpr int kPlaylistKind = 4;
  static constexpr int kSyncPlaylistKind = 5;
  static constexpr int kRecognisedSongKind = 6;
  static constexpr int kKindCount = 7;
  static constexpr int kVariantCount = 5;

  ListModel(int itemKind, core2::cached_collection_base* collection, ListVariant variant,
            std::int64_t idValue = -1, QObject* parent = nullptr);
  ListModel(int itemKind, core2::cached_collection_base* first,
            core2::cached_collection_base* second, ListVariant variant, std::int64_t idValue,
            QObject* parent = nullptr);
  ~ListModel() override;

  // Replace every row and leave search mode; the model adopts both.
  void setCollections(int itemKind, core2::cached_collection_base* first,
                      core2::cached_collection_base* second, ListVariant variant,
                      std::int64_t idValue);
  // As setCollections with an empty clone of `collection` as second part.
  void setCollection(int itemKind, core2::cached_collection_base* collection, ListVariant variant,
                     std::int64_t idValue);

  // Show only these hits (bit 31 set: into the second search part).
  void applySearchIds(const std::vector<std::uint32_t>& codes);
  void clearSearch();
  bool isSearchMode() const { return searchMode_; }
  ListVariant variant() const { return variant_; }
  int itemKind() const { return itemKind_; }
  std::int64_t idValue() const { return idValue_; }
  // Begin and end a reset of every row.
  void resetModel();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  std::unique_ptr<Item> createRowItem(int row) const override;

  virtual RowLocation rowLocation(int row) const;
  virtual RowLocation locateRow(int row) const;

  // The artist song counts of a part (0 first, 1 second, 2 and 3 the
  // search parts), indexed by the row's index inside it.
  const std::vector<int>& artistSongCounts(int part) const { return counts_[part]; }
  // The count of `collection`'s row `index`; 0 when not known.
  int artistSongCount(const core2::cached_collection_base* collection, int index) const;

  // The table entry for a kind and variant; null for an empty one.
  static ItemCreator creatorFor(int itemKind, ListVariant variant);
  // Installs the row maker of a kind and variant whose rows are made
  // outside this folder (the sync tab's playlists, kind 5); models made
  // afterwards use it.
  static void setCreator(int itemKind, ListVariant variant, ItemCreator creator);
  // List models alive now: a measure for leak tests.
  static int liveCount();

 Q_SIGNALS:
  void collectionUpdated(core2::cached_collection_base* collection, bool recentered);

 public Q_SLOTS:
  void onCollectionUpdated(core2::cached_collection_base* collection, bool recentered);

 private:
  using CollectionPtr = boost::shared_ptr<core2::cached_collection_base>;

  void connectUpdates();
  int countOf(const CollectionPtr& first, const CollectionPtr& second) const;
  // Recounts the artist songs of parts `a` and `b` (indices into counts_).
  void refreshArtistSongCounts(int a, int b);

  ItemCreator creator_ = nullptr;
  std::vector<int> counts_[4];
  int itemKind_ = kKindCount;  // none until configured
  CollectionPtr first_;
  CollectionPtr second_;
  bool searchMode_ = false;
  CollectionPtr firstSearch_;
  CollectionPtr secondSearch_;
  ListVariant variant_ = ListVariant::kLibrary;
  std::int64_t idValue_ = -1;
  // The row count at the last reset or configuration: an update that
  // leaves it unchanged repaints rows instead of resetting them.
  int shownRows_ = 0;
};

class HeaderItemListModel : public ListModel {
  Q_OBJECT

 public:
  // Takes `headerFactory`.
  HeaderItemListModel(ItemFactoryInterface* headerFactory, int itemKind,
                      core2::cached_collection_base* collection, ListVariant variant,
                      std::int64_t idValue = -1, QObject* parent = nullptr);
  ~HeaderItemListModel() override;

  // Installs a new factory (taken) and deletes the previous one.
  void setHeaderFactory(ItemFactoryInterface* factory);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  std::unique_ptr<Item> createRowItem(int row) const override;
  RowLocation rowLocation(int row) const override;
  RowLocation locateRow(int row) const override;

 private:
  std::unique_ptr<ItemFactoryInterface> headerFactory_;
};

#endif  // HARMOVANTA_QTDESKTOP_LISTS_LIST_MODEL_H_
