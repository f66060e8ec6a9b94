// HistorySongItem: a row of the identify tab's History list, one song the
// web service recognised: its artwork (90 px box), title, artist, album and
// the day it was identified. The list model builds one per row it hands
// out (item kind 6, registered by registerHistorySongItems) and the
// receiver owns it.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_IDENTIFY_HISTORY_SONG_ITEM_H_
#define HARMOVANTA_QTDESKTOP_IDENTIFY_HISTORY_SONG_ITEM_H_

#include <QPixmap>
#include <QStringList>
#include <cstdint>

#include "item.h"
#include "music_library/metadata.h"

class HistorySongItem : public BasicItem {
  Q_OBJECT

 public:
  HistorySongItem();
  explicit HistorySongItem(const core2::recognized_song_metadata& song);
  HistorySongItem(const HistorySongItem& other);

  const core2::recognized_song_metadata& recognizedSong() const { return song_; }

 private:
  core2::recognized_song_metadata song_;
};

// "Tagged on DD.MM.YYYY" of `seconds` since 1970, in local time.
QString taggedOnText(std::int64_t seconds);

// Installs HistorySongItem as the list model's rows of kind 6, variant 0
// (once is enough; later calls change nothing).
void registerHistorySongItems();

#endif  // HARMOVANTA_QTDESKTOP_IDENTIFY_HISTORY_SONG_ITEM_H_
