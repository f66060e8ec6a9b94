// SyncView: the sync tab: a fixed title bar over two panes that never
// move: this device's panel with the account's other devices on the left
// (SyncDeviceView), and every playlist with a sync check box on the right.
// Each time the tab is shown the device list is asked for again.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SYNC_SYNC_VIEW_H_
#define HARMOVANTA_QTDESKTOP_SYNC_SYNC_VIEW_H_

#include <QFrame>
#include <QString>

#include "view_base.h"

class DoubleView;
class ListViewForDoubleView;
class SyncDeviceView;
class SyncNavigationBar;

class SyncView : public QFrame, public view_base {
  Q_OBJECT

 public:
  static constexpr int kPlaylistRowHeight = 50;

  explicit SyncView(QWidget* parent = nullptr);

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }

  SyncNavigationBar* navigationBar() const { return bar_; }
  DoubleView* doubleView() const { return doubleView_; }
  SyncDeviceView* deviceView() const { return devices_; }
  ListViewForDoubleView* playlistList() const { return playlists_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  SyncNavigationBar* bar_;
  DoubleView* doubleView_;
  SyncDeviceView* devices_;
  ListViewForDoubleView* playlists_;
};

#endif  // HARMOVANTA_QTDESKTOP_SYNC_SYNC_VIEW_H_
