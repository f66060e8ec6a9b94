// The header row of an artist's page (a HeaderItemListModel whose first
// row is an ArtistHeaderItem): a click on it switches the page between the
// artist's albums and the artist's songs (this device's first), and the
// header then shows the new state.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_LISTS_ARTIST_PAGE_H_
#define HARMOVANTA_QTDESKTOP_LISTS_ARTIST_PAGE_H_

class HeaderItemListModel;

// Switches `model` (an artist page) from albums to songs or back; false
// when its header row is no ArtistHeaderItem or the model lists neither.
bool switchArtistPage(HeaderItemListModel* model);

#endif  // HARMOVANTA_QTDESKTOP_LISTS_ARTIST_PAGE_H_
