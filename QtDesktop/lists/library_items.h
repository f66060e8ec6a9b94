// The rows of the library lists: AlbumItem, ArtistItem and GenreItem (a
// record, whose artwork and text lines BasicItem keeps and paints), AlbumSongItem (a numbered song
// row of an album page) and ArtistHeaderItem (the first row of an artist's
// page, which switches it between albums and songs).
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_LISTS_LIBRARY_ITEMS_H_
#define HARMOVANTA_QTDESKTOP_LISTS_LIBRARY_ITEMS_H_

#include <cstdint>

#include "item.h"
#include "music_library/metadata.h"

class AlbumItem : public BasicItem {
  Q_OBJECT

 public:
  AlbumItem();
  explicit AlbumItem(const core2::album_metadata& album);
  AlbumItem(const AlbumItem& other);

  void refresh() override;
  QPixmap typeIcon() const override;
  QPixmap selectedTypeIcon() const override;

  const core2::album_metadata& album() const { return album_; }
  std::int64_t rowId() const override { return album_.id; }

 private:
  void build();

  core2::album_metadata album_;
};

class ArtistItem : public BasicItem {
  Q_OBJECT

 public:
  ArtistItem();
  explicit ArtistItem(const core2::artist_metadata& artist);
  ArtistItem(const ArtistItem& other);

  void refresh() override;
  QPixmap typeIcon() const override;
  QPixmap selectedTypeIcon() const override;

  const core2::artist_metadata& artist() const { return artist_; }
  std::int64_t rowId() const override { return artist_.id; }

 private:
  void build();

  core2::artist_metadata artist_;
};

class GenreItem : public BasicItem {
  Q_OBJECT

 public:
  GenreItem();
  explicit GenreItem(const core2::genre_metadata& genre);
  GenreItem(const GenreItem& other);

  void refresh() override;
  QPixmap typeIcon() const override;
  QPixmap selectedTypeIcon() const override;

  const core2::genre_metadata& genre() const { return genre_; }
  std::int64_t rowId() const override { return genre_.id; }

 private:
  void build();

  core2::genre_metadata genre_;
};

class AlbumSongItem : public Item {
  Q_OBJECT

 public:
  AlbumSongItem();
  explicit AlbumSongItem(const core2::song_metadata& song);
  AlbumSongItem(const AlbumSongItem& other);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
             bool viewHasFocus) override;
  void refresh() override;

  const core2::song_metadata& song() const { return song_; }
  std::int64_t rowId() const override { return song_.id; }
  // The title and the duration.
  QVariant roleData(int role) const override;

 private:
  core2::song_metadata song_;
  QString title_;
};

class ArtistHeaderItem : public BasicItem {
  Q_OBJECT

 public:
  ArtistHeaderItem();
  ArtistHeaderItem(std::int64_t artistId, bool songsShown);
  ArtistHeaderItem(const ArtistHeaderItem& other);

  QPixmap artwork() const override;
  QStringList textLines() const override;

  std::int64_t artistId() const { return artistId_; }
  bool songsShown() const { return songsShown_; }
  void setSongsShown(bool shown) { songsShown_ = shown; }

 private:
  std::int64_t artistId_ = 0;
  bool songsShown_ = false;
  QStringList listSongs_;
  QStringList listAlbums_;
  QPixmap songIcon_;
  QPixmap albumIcon_;
};

// "1 Song", "2 Songs": a count and its noun, singular for one.
QString countText(int count, const QString& singular, const QString& plural);

#endif  // HARMOVANTA_QTDESKTOP_LISTS_LIBRARY_ITEMS_H_
