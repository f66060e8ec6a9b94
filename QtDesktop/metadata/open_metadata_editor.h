// openMetadataEditor: how a list opens the metadata editor for a song (the
// "Edit Tags and Artwork" row action of the library and playlists tabs,
// the now-playing view): the editor, loaded with the song, goes into a
// scroll area that is opened on the list's two-pane view from `source`
// (DoubleView::openView); a successful Apply goes back.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_METADATA_OPEN_METADATA_EDITOR_H_
#define HARMOVANTA_QTDESKTOP_METADATA_OPEN_METADATA_EDITOR_H_

#include <cstdint>

#include "music_library/metadata.h"

class DoubleView;
class EditMetadataView;
class QWidget;

EditMetadataView* openMetadataEditor(DoubleView* pane, QWidget* source,
                                     const core2::song_metadata& song);
// The song read from the library first; null when there is no such song.
EditMetadataView* openMetadataEditor(DoubleView* pane, QWidget* source, std::int64_t songId);

#endif  // HARMOVANTA_QTDESKTOP_METADATA_OPEN_METADATA_EDITOR_H_
