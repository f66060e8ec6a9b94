// The playlists tab's navigation bar: the NavigationBar with four icon
// buttons, add and remove in each half, that the playlists view shows,
// hides and connects per mode. A shown button widens its half's action
// reserve by its width, so the title keeps clear of it.
//
// PlaylistsPushButton is one of those buttons: the three-slice PushButton
// with an icon centred on it (its pressed icon while held).
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_PLAYLISTS_NAVIGATION_BAR_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_PLAYLISTS_NAVIGATION_BAR_H_

#include <QPixmap>

#include "navigation_bar.h"
#include "push_button.h"

class PlaylistsPushButton : public PushButton {
  Q_OBJECT

 public:
  PlaylistsPushButton(const QPixmap& normal, const QPixmap& pressed, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap normal_;
  QPixmap pressed_;
};

class PlaylistsNavigationBar : public NavigationBar {
  Q_OBJECT

 public:
  explicit PlaylistsNavigationBar(QWidget* parent = nullptr);

  PlaylistsPushButton* leftAddButton() const { return leftAdd_; }
  PlaylistsPushButton* leftRemoveButton() const { return leftRemove_; }
  PlaylistsPushButton* rightAddButton() const { return rightAdd_; }
  PlaylistsPushButton* rightRemoveButton() const { return rightRemove_; }

 Q_SIGNALS:
  void left_add();
  void left_remove();
  void right_add();
  void right_remove();

 public Q_SLOTS:
  void show_left_add();
  void show_left_remove();
  void show_right_add();
  void show_right_remove();
  void hide_left_add();
  void hide_left_remove();
  void hide_right_add();
  void hide_right_remove();

 private:
  // Shows or hides `button`, moving its width in or out of `reserve`.
  void showButton(PlaylistsPushButton* button, Reserve reserve);
  void hideButton(PlaylistsPushButton* button, Reserve reserve);
  void addReserve(Reserve reserve, int width);

  PlaylistsPushButton* leftAdd_;
  PlaylistsPushButton* leftRemove_;
  PlaylistsPushButton* rightAdd_;
  PlaylistsPushButton* rightRemove_;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_PLAYLISTS_NAVIGATION_BAR_H_
