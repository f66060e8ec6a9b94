// SyncNavigationBar: the fixed title bar of the sync tab. Its Back and Home
// buttons stay visible and disabled (the tab never navigates); the left
// half says "Your Device" and the right half heads the playlist rows'
// columns: "Playlists" where the names begin and "Sync" over the check
// boxes (pushed right, never over "Playlists", in a narrow window).
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SYNC_SYNC_NAVIGATION_BAR_H_
#define HARMOVANTA_QTDESKTOP_SYNC_SYNC_NAVIGATION_BAR_H_

#include <QRect>

#include "navigation_bar.h"

class QFont;

class SyncNavigationBar : public NavigationBar {
  Q_OBJECT

 public:
  explicit SyncNavigationBar(QWidget* parent = nullptr);

  // Where the two right titles go within `rightHalf` in `font`.
  static QRect playlistsTextRect(const QRect& rightHalf, const QFont& font);
  static QRect syncTextRect(const QRect& rightHalf, const QFont& font);

 protected:
  void drawRightText(QPainter* painter) override;
};

#endif  // HARMOVANTA_QTDESKTOP_SYNC_SYNC_NAVIGATION_BAR_H_
