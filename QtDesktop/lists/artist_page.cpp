/*
 * Flips an artist page between albums and songs by giving the model the other kind of collection
 * for the same artist id. The checks come first, so a false return leaves model and header as they
 * were. The header's flag and the model's header factory are updated after the swap.
 */
#include "artist_page.h"

#include <memory>

#include "item_factory.h"
#include "library_items.h"
#include "list_model.h"
#include "music_library/collections_manager.h"

bool switchArtistPage(HeaderItemListModel* model) {
  if (model == nullptr) return false;
  // Holding the shared pointer keeps `header` valid while the model changes its collections.
  const std::shared_ptr<Item> item = itemAt(model->index(0, 0));
  auto* header = dynamic_cast<ArtistHeaderItem*>(item.get());
  if (header == nullptr) return false;
  core2::collections_manager& library = core2::collections_manager::instance();
  const std::int64_t artistId = model->idValue();
  // Variant 2 is the artist's page.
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
    return false;
  }
  // The copy is taken after setSongsShown(), so it carries the new state.
  model->setHeaderFactory(new ItemFactory<ArtistHeaderItem>(new ArtistHeaderItem(*header)));
  return true;
}
