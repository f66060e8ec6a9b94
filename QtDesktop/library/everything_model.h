// EverythingModel: the rows of the library's Everything list, the mixed
// hits of the last search (songs, albums, artists, genres and album
// artists; playlists are left to the playlists view), in hit order. Each
// row reads its record on the GUI thread when a view asks for it, as an
// Everything row item: the library row with the Everything type icons.
// data() answers the row's roles (row_item_source.h).
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_LIBRARY_EVERYTHING_MODEL_H_
#define HARMOVANTA_QTDESKTOP_LIBRARY_EVERYTHING_MODEL_H_

#include <QAbstractListModel>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <vector>

#include "fuzzy/search_result.h"
#include "library_items.h"
#include "row_item_source.h"
#include "song_items.h"

class EverythingSongItem : public SongItem {
  Q_OBJECT

 public:
  EverythingSongItem() = default;
  EverythingSongItem(const core2::song_metadata& song, bool hidden) : SongItem(song, hidden) {}
  EverythingSongItem(const EverythingSongItem& other) : SongItem(other) {}

  QPixmap typeIcon() const override;
  QPixmap selectedTypeIcon() const override;
};

class EverythingAlbumItem : public AlbumItem {
  Q_OBJECT

 public:
  EverythingAlbumItem() = default;
  explicit EverythingAlbumItem(const core2::album_metadata& album) : AlbumItem(album) {}
  EverythingAlbumItem(const EverythingAlbumItem& other) : AlbumItem(other) {}

  QPixmap typeIcon() const override;
  QPixmap selectedTypeIcon() const override;
};

class EverythingArtistItem : public ArtistItem {
  Q_OBJECT

 public:
  EverythingArtistItem() = default;
  explicit EverythingArtistItem(const core2::artist_metadata& artist) : ArtistItem(artist) {}
  EverythingArtistItem(const EverythingArtistItem& other) : ArtistItem(other) {}

  QPixmap typeIcon() const override;
  QPixmap selectedTypeIcon() const override;
};

class EverythingGenreItem : public GenreItem {
  Q_OBJECT

 public:
  EverythingGenreItem() = default;
  explicit EverythingGenreItem(const core2::genre_metadata& genre) : GenreItem(genre) {}
  EverythingGenreItem(const EverythingGenreItem& other) : GenreItem(other) {}

  QPixmap typeIcon() const override;
  QPixmap selectedTypeIcon() const override;
};

class EverythingModel : public QAbstractListModel, public RowItemSource {
  Q_OBJECT

 public:
  explicit EverythingModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  std::unique_ptr<Item> createRowItem(int row) const override;

 public Q_SLOTS:
  void apply_search_results(boost::shared_ptr<core2::search_result_t> hits,
                            boost::shared_ptr<core2::search_result_by_type_t> byKind);

 private:
  // The item kind (ListModel::k...Kind) of a row.
  int kindOf(int row) const;
  // A new row item for a hit code; the caller owns it.
  static Item* makeItem(std::uint32_t code);

  std::vector<std::uint32_t> codes;
  bool hasResults = false;
};

#endif  // HARMOVANTA_QTDESKTOP_LIBRARY_EVERYTHING_MODEL_H_
