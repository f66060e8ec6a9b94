/*
 * Adds hidden add and remove buttons to both halves of the navigation bar and keeps the title
 * reserves in step with those shown. Showing a button measures it and adds its width to its half's
 * action reserve; hiding takes the same width back. The base constructor must have run first,
 * since the buttons go into the layouts it creates.
 */
#include "playlists_navigation_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVariant>

#include "theme_manager.h"

PlaylistsPushButton::PlaylistsPushButton(const QPixmap& normal, const QPixmap& pressed,
                                         QWidget* parent)
    : PushButton(parent), normal_(normal), pressed_(pressed) {}

// The base class paints the button's face first and the icon goes over it, centred at its own
// size. An icon larger than the button gets a negative offset and is cut evenly at both sides.
void PlaylistsPushButton::paintEvent(QPaintEvent* event) {
  PushButton::paintEvent(event);
  const QPixmap& icon = isDown() ? pressed_ : normal_;
  if (icon.isNull()) return;
  const QRect r = rect();
  QPainter painter(this);
  painter.drawPixmap(r.x() + (r.width() - icon.width()) / 2,
                     r.y() + (r.height() - icon.height()) / 2, icon);
}

PlaylistsNavigationBar::PlaylistsNavigationBar(QWidget* parent) : NavigationBar(parent) {
  ThemeManager* themes = ThemeManager::instance();
  const QFont font = themes->font(QStringLiteral("navBarButton"));
  const QString family = font.family();
  const QString size = QString::number(font.pointSize());
  // The font size is written in points, so the theme font must have a point size; one set in
  // pixels would report -1.
  const QString style =
      QStringLiteral(
          "QPushButton {   margin: none;   border: none;   background: transparent;   color: %1;"
          "   font-family: \"%2\";   font-size: %3pt;}QPushButton:pressed {   margin: none;"
          "   border: none;   background: transparent;   color: %4;   font-family: \"%5\";"
          "   font-size: %6pt;}")
          .arg(themes->color(QStringLiteral("navBarButton")).name(), family, size,
               themes->color(QStringLiteral("navBarButtonHighlight")).name(), family, size);

  const QPixmap add = themes->pixmap(QStringLiteral("playlist_add_playlist.png"));
  const QPixmap addPressed = themes->pixmap(QStringLiteral("playlist_add_playlist_selected.png"));
  const QPixmap remove = themes->pixmap(QStringLiteral("playlist_remove_playlist.png"));
  const QPixmap removePressed =
      themes->pixmap(QStringLiteral("playlist_remove_playlist_selected.png"));
  // Each button is hidden explicitly, so showing the bar does not bring it up. This matches the
  // reserves, which count none of these buttons yet.
  auto make = [&](const QPixmap& normal, const QPixmap& pressed) {
    auto* button = new PlaylistsPushButton(normal, pressed, this);
    button->setStyleSheet(style);
    button->setMaximumWidth(30);
    button->setPixmapBase(QStringLiteral("nav_bar_button"));
    button->hide();
    return button;
  };
  leftAdd_ = make(add, addPressed);
  leftRemove_ = make(remove, removePressed);
  rightAdd_ = make(add, addPressed);
  rightRemove_ = make(remove, removePressed);

  // In the left half remove stands left of add: add ("Create playlist")
  // keeps its place whether remove ("Delete playlist", shown only while a
  // user playlist is open) shows or not, so a click meant for one never
  // lands on the other. The right half's two show and hide together.
  leftLayout()->addWidget(leftRemove_, 0, Qt::AlignRight);
  // The left layout already ends with the base class's stretch, so these buttons go to the right
  // end of the half. The right layout starts empty and needs its own stretch first.
  leftLayout()->addWidget(leftAdd_, 0, Qt::AlignRight);
  rightLayout()->addStretch();
  rightLayout()->addWidget(rightAdd_, 0, Qt::AlignRight);
  rightLayout()->addWidget(rightRemove_, 0, Qt::AlignRight);

  connect(leftAdd_, &QPushButton::clicked, this, &PlaylistsNavigationBar::left_add);
  connect(leftRemove_, &QPushButton::clicked, this, &PlaylistsNavigationBar::left_remove);
  connect(rightAdd_, &QPushButton::clicked, this, &PlaylistsNavigationBar::right_add);
  connect(rightRemove_, &QPushButton::clicked, this, &PlaylistsNavigationBar::right_remove);
}

// Passes the width to the one reserve named and 0 to the other three; a negative width shrinks it.
void PlaylistsNavigationBar::addReserve(Reserve reserve, int width) {
  addTextReserves(reserve == kLeftNavigation ? width : 0, reserve == kLeftAction ? width : 0,
                  reserve == kRightNavigation ? width : 0, reserve == kRightAction ? width : 0);
}

// The width a shown button added to its reserve, taken back when it hides,
// so that the reserves always count exactly the visible buttons.
static const char* const kReservedWidth = "reservedWidth";

void PlaylistsNavigationBar::showButton(PlaylistsPushButton* button, Reserve reserve) {
  // isVisibleTo() asks whether the button would show if the bar did, so the test also works before
  // the bar is on screen. It makes a second call do nothing; otherwise the width would be counted
  // twice.
  if (button->isVisibleTo(this)) return;
  button->show();
  // A button just shown has not been placed yet, so the layout is run at once; without it width()
  // could be an old value, and the reserve would be wrong.
  button->parentWidget()->layout()->activate();
  const int width = button->width();
  button->setProperty(kReservedWidth, width);
  // With a width of 30, an action reserve of 8 grows to 38, and to 68 once the half's second
  // button shows. The title moves only when this exceeds the navigation reserve.
  addReserve(reserve, width);
  update();
}

void PlaylistsNavigationBar::hideButton(PlaylistsPushButton* button, Reserve reserve) {
  if (!button->isVisibleTo(this)) return;
  button->hide();
  // The stored width is used and not the present one, which may have changed since; the reserve
  // thus returns exactly to its earlier value.
  addReserve(reserve, -button->property(kReservedWidth).toInt());
  update();
}

// The show and hide calls of a button must name the same reserve, or one would keep a width that
// the other loses.
void PlaylistsNavigationBar::show_left_add() { showButton(leftAdd_, kLeftAction); }
void PlaylistsNavigationBar::show_left_remove() { showButton(leftRemove_, kLeftAction); }
void PlaylistsNavigationBar::show_right_add() { showButton(rightAdd_, kRightAction); }
void PlaylistsNavigationBar::show_right_remove() { showButton(rightRemove_, kRightAction); }
void PlaylistsNavigationBar::hide_left_add() { hideButton(leftAdd_, kLeftAction); }
void PlaylistsNavigationBar::hide_left_remove() { hideButton(leftRemove_, kLeftAction); }
void PlaylistsNavigationBar::hide_right_add() { hideButton(rightAdd_, kRightAction); }
void PlaylistsNavigationBar::hide_right_remove() { hideButton(rightRemove_, kRightAction); }
