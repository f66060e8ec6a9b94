/*
 * Keeps a GUI-side copy of the core's index-building flag: a core callback becomes a queued
 * coreChanged, whose slot reads the flag again and compares it.
 */
#include "search_index_status.h"

#include "gui_hand_over.h"
#include "music_library/collections_manager.h"

SearchIndexStatus::SearchIndexStatus(QObject* parent) : QObject(parent) {
  connect(this, &SearchIndexStatus::coreChanged, this, &SearchIndexStatus::onCoreChanged,
          Qt::QueuedConnection);
  core2::collections_manager& library = core2::collections_manager::instance();
  changed_ = library.connect_search_index_building_changed(
      gate_.wrap([this] { handOverToGui([this] { Q_EMIT coreChanged(); }); }));
  indexing_ = library.search_index_building();
}

SearchIndexStatus::~SearchIndexStatus() {
  gate_.close();
  changed_.disconnect();
}

void SearchIndexStatus::onCoreChanged() {
  const bool now = core2::collections_manager::instance().search_index_building();
  // Two quick flips can both be handled after the second, when the flag equals the copy again.
  if (now == indexing_) return;
  indexing_ = now;
  Q_EMIT indexingChanged(indexing_);
}
