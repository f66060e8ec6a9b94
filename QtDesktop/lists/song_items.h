// The song rows: SongItem (a library song, its artwork, title, artist,
// album and duration, the three action buttons and the now-playing
// indicator), GenreSongItem (a song in a genre's list) and
// PlaylistSongItem (a song in a playlist's list, with the playlist id and
// the row's index).
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_LISTS_SONG_ITEMS_H_
#define HARMOVANTA_QTDESKTOP_LISTS_SONG_ITEMS_H_

#include <functional>

#include "item.h"
#include "music_library/metadata.h"

class QAbstractItemModel;

// Where song rows learn what plays: the model the playback was started
// from (the main window sets it), the player's current song and its
// 1-based position in the regular source. By default no model plays and
// the player is asked only for a row of the playing model.
struct NowPlaying {
  std::function<const QAbstractItemModel*()> playingModel;
  std::function<core2::song_metadata()> currentSong;
  std::function<int()> currentPosition;

  // The one instance the rows read.
  static NowPlaying& instance();
  // Whether the row `index` (of a song `songId`) shows the indicator.
  bool showsIndicator(const QModelIndex& index, std::int64_t songId) const;
};

class SongItem : public BasicItem {
  Q_OBJECT

 public:
  SongItem();
  SongItem(const core2::song_metadata& song, bool secondary);
  SongItem(const SongItem& other);

  QPixmap typeIcon() const override;
  QPixmap selectedTypeIcon() const override;
  bool showsDuration() const override { return true; }
  int durationMs() const override { return static_cast<int>(song_.duration); }

  const core2::song_metadata& song() const { return song_; }
  std::int64_t rowId() const override { return song_.id; }
  bool secondary() const { return secondary_; }

 protected:
  void setSecondary(bool secondary) { secondary_ = secondary; }

 private:
  // Whether the row shows the offline cloud rather than the cloud.
  bool offline() const { return secondary_ || song_.content_hash == 0; }

  core2::song_metadata song_;
  bool secondary_ = false;
};

class GenreSongItem : public SongItem {
  Q_OBJECT

 public:
  explicit GenreSongItem(int genreId);
  GenreSongItem(int genreId, const core2::song_metadata& song);
  GenreSongItem(const GenreSongItem& other);

  void refresh() override {}
  int genreId() const { return genreId_; }

 private:
  int genreId_;
};

class PlaylistSongItem : public SongItem {
  Q_OBJECT

 public:
  PlaylistSongItem(int playlistId, int index, bool secondary);
  PlaylistSongItem(const core2::song_metadata& song, bool secondary, int playlistId, int index);
  ~PlaylistSongItem() override;

  int playlistId() const { return playlistId_; }
  int index() const { return index_; }

 private:
  int playlistId_;
  int index_;
};

#endif  // HARMOVANTA_QTDESKTOP_LISTS_SONG_ITEMS_H_
