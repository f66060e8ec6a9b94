#include "artist_page.h"

#include <memory>

#include "item_factory.h"
#include "library_items.h"
#include "list_model.h"
#include "music_library/collections_manager.h"

bool switchArtistPage(HeaderItemListModel* model) {
  if (model == nullptr) return false;
  const std::shared_ptr<Item> item = itemAt(model->index(0, 0));
  auto* header = dynamic_cast<ArtistHeaderItem*>(item.get());
  if (header == nullptr) return false;
  core2::collections_manager& library = core2::collections_manager::instance();
  const std::int64_t artistId = model->idValue();
  // Item kinds 0 songs, 1 albums; variant 2 is the artist's page; modes 1
  // all rows, 3 visible and 4 hidden songs.
  if (model->itemKind() == ListModel::kAlbumKind) {
    model->setCollections(0, library.songs_by_artist(artistId, 3).release(),
                          library.songs_by_artist(artistId, 4).release(), 2, artistId);
    header->setSongsShown(true);
  } else if (model->itemKind() == ListModel::kSongKind) {
    model->setCollection(1, library.albums_by_artist(artistId, core2::mode_every_row).release(), 2,
                         artistId);
    header->setSongsShown(false);
  } else {
    return false;
  }
  model->setHeaderFactory(new ItemFactory<ArtistHeaderItem>(new ArtistHeaderItem(*header)));
  return true;
}
