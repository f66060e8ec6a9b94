/*
 * Builds a metadata editor inside a scroll area and opens it on the pane; the form that takes an
 * id reads the song first and hands it to the other.
 */
#include "open_metadata_editor.h"

#include "double_view.h"
#include "edit_metadata_view.h"
#include "music_library/collections_manager.h"
#include "scroll_area_view.h"

EditMetadataView* openMetadataEditor(DoubleView* pane, QWidget* source,
                                     const core2::song_metadata& song) {
  auto* area = new ScrollAreaView(pane);
  auto* editor = new EditMetadataView(area);
  editor->setSong(song);
  area->setWidget(editor);
  area->setWidgetResizable(true);
  pane->openView(area, source);
  // With the pane as context, the connection ends when either object is destroyed. The cast picks
  // the back() that takes no arguments.
  QObject::connect(editor, &EditMetadataView::edit_applied, pane,
                   static_cast<void (DoubleView::*)()>(&DoubleView::back));
  return editor;
}

EditMetadataView* openMetadataEditor(DoubleView* pane, QWidget* source, std::int64_t songId) {
  core2::song_metadata song;
  if (songId <= 0 || !core2::collections_manager::instance().get_song(songId, song)) return nullptr;
  return openMetadataEditor(pane, source, song);
}
