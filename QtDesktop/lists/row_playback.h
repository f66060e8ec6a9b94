// Playback from a list row: the collection that holds the row is handed to
// the player as a list source (kind 5) starting at the row's index. The
// player keeps the collection alive for as long as it plays from it.
//
// Threads: GUI thread (the player queues the command itself).
#ifndef HARMOVANTA_QTDESKTOP_LISTS_ROW_PLAYBACK_H_
#define HARMOVANTA_QTDESKTOP_LISTS_ROW_PLAYBACK_H_

#include <memory>

#include "list_model.h"

// The song collection of `location` as the player takes it, sharing the
// model's ownership; null when the row lies in no song collection.
std::shared_ptr<core2::song_collection> songCollectionOf(const RowLocation& location);

// Asks the player to play `location`'s collection from its index; false
// when there is no song collection there or the player dropped the request.
bool playRowLocation(const RowLocation& location);

#endif  // HARMOVANTA_QTDESKTOP_LISTS_ROW_PLAYBACK_H_
