// The album and artist records as the now-playing views hand them to the
// library in queued signals: shared, so a copy costs no record copy.
//
// Threads: any.
#ifndef HARMOVANTA_QTDESKTOP_NOWPLAYING_NP_TYPES_H_
#define HARMOVANTA_QTDESKTOP_NOWPLAYING_NP_TYPES_H_

#include <QMetaType>
#include <boost/shared_ptr.hpp>

#include "music_library/metadata.h"

typedef boost::shared_ptr<core2::album_metadata> album_metadata_ptr;
typedef boost::shared_ptr<core2::artist_metadata> artist_metadata_ptr;

Q_DECLARE_METATYPE(album_metadata_ptr)
Q_DECLARE_METATYPE(artist_metadata_ptr)
Q_DECLARE_METATYPE(core2::song_metadata)

// Registers "album_metadata_ptr", "artist_metadata_ptr" and
// "core2::song_metadata"; the first call does it.
void registerNowPlayingMetaTypes();

#endif  // HARMOVANTA_QTDESKTOP_NOWPLAYING_NP_TYPES_H_
