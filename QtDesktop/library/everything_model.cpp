/*
 * Turns the packed hit codes of a search into list rows. apply_search_results() stores the codes
 * inside a model reset; data() later builds a short-lived row item from one code, reading its
 * record from the collections manager, and lets rowData() answer the role. No records are kept
 * here, so each request reads the library again.
 */
#include "everything_model.h"

#include "list_model.h"
#include "music_library/collections_manager.h"
#include "resources_storage.h"

namespace {

QPixmap everythingIcon(bool selected) {
  const ResourcesStorage* store = ResourcesStorage::instance();
  return selected ? store->type_everything_selected() : store->type_everything();
}

// A code packs three fields: the record id in bits 0 to 23, the kind in bits 24 to 30 and this
// flag in bit 31. For example, 0x8200002A is flag set, kind 2, id 42.
constexpr std::uint32_t kHiddenBit = 1u << 31;

}  // namespace

QPixmap EverythingSongItem::typeIcon() const { return everythingIcon(false); }
QPixmap EverythingSongItem::selectedTypeIcon() const { return everythingIcon(true); }
QPixmap EverythingAlbumItem::typeIcon() const { return everythingIcon(false); }
QPixmap EverythingAlbumItem::selectedTypeIcon() const { return everythingIcon(true); }
QPixmap EverythingArtistItem::typeIcon() const { return everythingIcon(false); }
QPixmap EverythingArtistItem::selectedTypeIcon() const { return everythingIcon(true); }
QPixmap EverythingGenreItem::typeIcon() const { return everythingIcon(false); }
QPixmap EverythingGenreItem::selectedTypeIcon() const { return everythingIcon(true); }

EverythingModel::EverythingModel(QObject* parent) : QAbstractListModel(parent) {}

int EverythingModel::rowCount(const QModelIndex& parent) const {
  // hasResults must be tested as well, because a null result leaves the previous codes in place.
  if (parent.isValid() || !hasResults) return 0;
  return static_cast<int>(codes.size());
}

QVariant EverythingModel::data(const QModelIndex& index, int role) const {
  // This check also guards kindOf(), which indexes codes without a range test of its own.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return QVariant();
  return rowData(createRowItem(index.row()).get(), kindOf(index.row()), role);
}

// Must agree with makeItem() on every kind: rowData() gets the item from one and its kind from the
// other. Both fall back to a song.
int EverythingModel::kindOf(int row) const {
  switch ((codes[static_cast<std::size_t>(row)] >> 24) & 0x7Fu) {
    case core2::search_kind_album:
      return ListModel::kAlbumKind;
    case core2::search_kind_artist:
      return ListModel::kArtistKind;
    case core2::search_kind_genre:
      return ListModel::kGenreKind;
    default:
      return ListModel::kSongKind;
  }
}

std::unique_ptr<Item> EverythingModel::createRowItem(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  return std::unique_ptr<Item>(makeItem(codes[static_cast<std::size_t>(row)]));
}

Item* EverythingModel::makeItem(std::uint32_t code) {
  const std::int64_t id = code & 0xFFFFFFu;
  core2::collections_manager& library = core2::collections_manager::instance();
  switch ((code >> 24) & 0x7Fu) {
    case core2::search_kind_song: {
      core2::song_metadata song;
      library.get_song(id, song);
      return new EverythingSongItem(song, (code & kHiddenBit) != 0);
    }
    case core2::search_kind_album: {
      core2::album_metadata album;
      library.get_album(id, album);
      return new EverythingAlbumItem(album);
    }
    case core2::search_kind_artist: {
      core2::artist_metadata artist;
      library.get_artist(id, artist);
      return new EverythingArtistItem(artist);
    }
    case core2::search_kind_genre: {
      core2::genre_metadata genre;
      library.get_genre(id, genre);
      return new EverythingGenreItem(genre);
    }
    default:
      // Album-artist hits have no row of their own: an empty song row.
      return new EverythingSongItem;
  }
}

void EverythingModel::apply_search_results(
    boost::shared_ptr<core2::search_result_t> hits,
    boost::shared_ptr<core2::search_result_by_type_t> /*byKind*/) {
  // The reset brackets both branches, so views drop their old indexes before rows change. Null
  // hits empty the list through hasResults alone; an empty result also gives zero rows.
  beginResetModel();
  if (hits) {
    hasResults = true;
    codes.clear();
    codes.reserve(hits->size());
    for (std::uint32_t code : *hits) {
      if (((code >> 24) & 0x7Fu) != core2::search_kind_playlist) codes.push_back(code);
    }
  } else {
    hasResults = false;
  }
  endResetModel();
}
