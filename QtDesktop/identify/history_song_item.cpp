/*
 * Builds the History rows. The registered creator reads the song at the requested index and passes
 * it to the constructor that fills the artwork and text lines; without such a song it returns an
 * empty row, so the model gets an item either way.
 */
#include "history_song_item.h"

#include <ctime>

#include "list_model.h"
#include "music_library/cached_collection.h"

// A recognised song is no library row: it offers none of the row actions.
HistorySongItem::HistorySongItem() { offerNoActions(); }

HistorySongItem::HistorySongItem(const core2::recognized_song_metadata& song) : song_(song) {
  offerNoActions();
  artwork_ = loadItemArtwork(song_.artwork_file_name);
  lines_ << fromUtf8(song_.title) << fromUtf8(song_.artist_name) << fromUtf8(song_.album_name)
         << taggedOnText(song_.date);
}

HistorySongItem::HistorySongItem(const HistorySongItem& other)
    : BasicItem(other), song_(other.song_) {}

QString taggedOnText(std::int64_t seconds) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  char text[32] = {};
  if (localtime_r(&when, &local) == nullptr) return QString();
  // The usual text has 20 characters, such as "Tagged on 05.03.2024"; strftime returns 0 when the
  // result does not fit.
  if (std::strftime(text, sizeof text, "Tagged on %d.%m.%Y", &local) == 0) return QString();
  return QString::fromLatin1(text);
}

namespace {

Item* createHistorySong(core2::cached_collection_base* collection, int index, std::int64_t, bool,
                        ListModel*) {
  // The cast gives null for another kind of collection. The sign of the index is tested before the
  // conversion, which would turn -1 into 4294967295.
  auto* songs = dynamic_cast<core2::recognized_song_collection*>(collection);
  core2::recognized_song_metadata song;
  if (songs != nullptr && index >= 0 && songs->get(static_cast<std::uint32_t>(index), song, true))
    return new HistorySongItem(song);
  return new HistorySongItem;
}

}  // namespace

void registerHistorySongItems() {
  ListModel::setCreator(ListModel::kRecognisedSongKind, ListVariant::kLibrary, createHistorySong);
}
