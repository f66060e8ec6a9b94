/*
 * Assembles the tab: the bar on top, then a double view whose current pane is the device view and
 * whose next pane is the playlist list. After construction the only work left here is refreshing
 * the devices on each show event; the panes handle everything else.
 */
#include "sync_view.h"

#include <QVBoxLayout>

#include "double_view.h"
#include "list_model.h"
#include "list_view.h"
#include "music_library/collections_manager.h"
#include "sync_device_view.h"
#include "sync_navigation_bar.h"
#include "sync_playlist_delegate.h"
#include "sync_playlist_item.h"

namespace {

// Item kind of the sync tab's playlist rows.

}  // namespace

SyncView::SyncView(QWidget* parent) : QFrame(parent) {
  title = QStringLiteral("Sync");
  setObjectName(QStringLiteral("syncView"));
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);

  bar_ = new SyncNavigationBar(this);
  doubleView_ = new DoubleView(this, nullptr);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar_, 0, Qt::AlignTop);
  layout->addWidget(doubleView_, 0);

  devices_ = new SyncDeviceView(doubleView_);
  doubleView_->replaceCurrentView(devices_);

  // Must run before the list model below is created, since the model makes its rows through the
  // creator registered for this kind.
  SyncPlaylistItem::registerWithListModel();
  playlists_ = new ListViewForDoubleView(doubleView_, 100);
  // Every playlist, by kind and then by name without regard to case.
  playlists_->changeModel(new ListModel(
      ListModel::kSyncPlaylistKind,
      core2::collections_manager::instance().playlists(core2::mode_every_row, true).release(),
      ListVariant::kLibrary, -1, playlists_));
  // The delegate needs the list itself, to reset it when download marks change.
  playlists_->changeDelegate(new SyncPlaylistDelegate(playlists_, kPlaylistRowHeight));
  doubleView_->setNextView(playlists_);
}

void SyncView::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // The constructor requests no devices itself; the first show does.
  devices_->refreshDevices();
}
