/*
 * Builds the strip from nested box layouts and stylesheets, paints three theme images behind its
 * children, and turns clicks into window calls or signals. A tab click arrives from TabMenu, is
 * recorded in currentTab_ and leaves as a signal of this class, while the moveTo calls go the
 * other way and pass straight to TabMenu. Search results are forwarded signal to signal, with no
 * slot between. The window buttons look the main window up at the moment of the click and do
 * nothing when there is none.
 */
#include "title_bar.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "main_window.h"
#include "painting.h"
#include "search_widget.h"
#include "tab_menu.h"
#include "theme_manager.h"
#include "title_bar_menu_button.h"

namespace {

// Derives four image names from one: "close_button" gives close_button.png,
// close_button_hover.png, close_button_pressed.png and close_button_inactive.png, so a theme needs
// all four for each button. Equal minimum and maximum sizes pin the button, here to 43 by 20
// pixels for a width of 43. The hover rule excludes the pressed state because a button held down
// under the pointer would otherwise match both rules.
QString captionButtonStyle(int width, const QString& name, bool menu) {
  ThemeManager* theme = ThemeManager::instance();
  QString style =
      QStringLiteral(
          "QPushButton {    border: none;    background-image: url(%1);    "
          "min-width: %5px;    max-width: %5px;    min-height: 20px;    "
          "max-height: 20px;}QPushButton:hover:!pressed {    background-image: "
          "url(%2);}QPushButton:pressed {    background-image: url(%3);}"
          "QPushButton:!active {    background-image: url(%4);}")
          .arg(theme->imagePath(name + QStringLiteral(".png")),
               theme->imagePath(name + QStringLiteral("_hover.png")),
               theme->imagePath(name + QStringLiteral("_pressed.png")),
               theme->imagePath(name + QStringLiteral("_inactive.png")), QString::number(width));
  // A push button that has a menu gets an arrow drawn on it; this hides the arrow so that only the
  // theme image shows.
  if (menu) style += QStringLiteral("QPushButton::menu-indicator {   background: transparent;}");
  return style;
}

// Hands back the button it was given, so creating and styling fit in one expression. Without
// focus, a click here leaves the keyboard where it was, for example in the search field.
QPushButton* captionButton(QPushButton* button, int width, const QString& name, bool menu) {
  button->setFocusPolicy(Qt::NoFocus);
  button->setStyleSheet(captionButtonStyle(width, name, menu));
  return button;
}

}  // namespace

TitleBar::TitleBar(QWidget* parent) : MoveWidget(parent) {
  ThemeManager* theme = ThemeManager::instance();
  left_ = theme->pixmap(QStringLiteral("window_top_left.png"));
  middle_ = theme->pixmap(QStringLiteral("window_top_middle.png"));
  right_ = theme->pixmap(QStringLiteral("window_top_right.png"));
  setObjectName(QStringLiteral("titleBar"));
  // The selector matches the object name set just above. A plain QFrame rule would also reach the
  // child labels, since QLabel is a QFrame.
  setStyleSheet(QStringLiteral("QFrame#titleBar {   background: transparent;   border: none;}"));
  // The middle image decides the height, so it has to be loaded first: a null pixmap has height 0
  // and would collapse the strip.
  setFixedHeight(middle_.height());

  // The child widgets get this bar as parent and Qt deletes them with it; the member pointers are
  // for access only.
  tabMenu_ = new TabMenu(this);
  close_ = captionButton(new QPushButton(this), 43, QStringLiteral("close_button"), false);
  maximize_ = captionButton(new QPushButton(this), 26, QStringLiteral("max_button"), false);
  minimize_ = captionButton(new QPushButton(this), 26, QStringLiteral("min_button"), false);
  menuButton_ = new TitleBarMenuButton(this);
  captionButton(menuButton_, 46, QStringLiteral("menu_button"), true);
  menuButton_->setToolTip(QStringLiteral("Menu"));

  // The leading stretch takes the spare width and pushes the buttons right. From the menu button's
  // left edge to the bar's right edge it is 46 + 15 + 26 + 26 + 43 + 10 = 166 pixels. The strut
  // keeps the row at least 26 high, so the 20 pixel buttons, aligned to the top, leave 6 below
  // them.
  QHBoxLayout* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(0);
  buttons->addStretch(0);
  buttons->addStrut(26);
  buttons->addWidget(menuButton_, 0, Qt::AlignTop);
  buttons->addSpacerItem(new QSpacerItem(15, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
  buttons->addWidget(minimize_, 0, Qt::AlignTop);
  buttons->addWidget(maximize_, 0, Qt::AlignTop);
  buttons->addWidget(close_, 0, Qt::AlignTop);
  buttons->addSpacing(10);

  QLabel* logo = new QLabel(this);
  const QPixmap logoImage = theme->pixmap(QStringLiteral("harmovanta_logo.png"));
  logo->setPixmap(logoImage);
  logo->setFixedSize(logoImage.size());

  QHBoxLayout* tabs = new QHBoxLayout;
  tabs->setContentsMargins(0, 0, 0, 0);
  tabs->setSpacing(0);
  tabs->addWidget(tabMenu_);
  tabs->addStretch(1);

  search_ = new SearchWidget(this);
  QLabel* searchCaption = new QLabel(QStringLiteral("Search"), this);
  const QFont captionFont = theme->font(QStringLiteral("titleBarInfoLabel"));
  searchCaption->setFont(captionFont);
  searchCaption->setStyleSheet(QStringLiteral("QLabel { color: %1; }")
                                   .arg(theme->color(QStringLiteral("titleBarInfoLabel")).name()));
  searchCaption->setFixedHeight(QFontMetrics(captionFont).height());
  QVBoxLayout* searchColumn = new QVBoxLayout;
  searchColumn->setContentsMargins(0, 0, 0, 0);
  searchColumn->setSpacing(0);
  searchColumn->addSpacing(10);
  searchColumn->addWidget(search_, 0, Qt::AlignHCenter | Qt::AlignVCenter);
  searchColumn->addWidget(searchCaption, 0, Qt::AlignCenter);
  searchColumn->addSpacing(4);
  QHBoxLayout* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(0, 0, 0, 0);
  searchRow->setSpacing(0);
  searchRow->addStretch(0);
  searchRow->addLayout(searchColumn);
  searchRow->addSpacing(25);

  // The tabs and the search side have equal stretch and the logo has none, which keeps the logo in
  // the middle as long as neither side needs more than its half.
  QHBoxLayout* middle = new QHBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  middle->addLayout(tabs, 1);
  middle->addWidget(logo, 0, Qt::AlignCenter);
  middle->addLayout(searchRow, 1);

  QVBoxLayout* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addLayout(buttons);
  outer->addLayout(middle);

  connect(close_, &QPushButton::clicked, this, &TitleBar::onCloseClicked);
  connect(maximize_, &QPushButton::clicked, this, &TitleBar::onMaximizeClicked);
  connect(minimize_, &QPushButton::clicked, this, &TitleBar::onMinimizeClicked);
  connect(tabMenu_, &TabMenu::library, this, &TitleBar::onLibrary);
  connect(tabMenu_, &TabMenu::playlists, this, &TitleBar::onPlaylists);
  connect(tabMenu_, &TabMenu::sync, this, &TitleBar::onSync);
  connect(tabMenu_, &TabMenu::identify, this, &TitleBar::onIdentify);
  connect(search_, &SearchWidget::search_executed, this, &TitleBar::search_executed);
}

void TitleBar::clearSearch() { search_->clear_search(); }

// The flag keeps what was last asked for. The widget's own isEnabled() would also answer false
// when a parent is disabled.
void TitleBar::setSearchEnabled(bool enabled) {
  searchEnabled_ = enabled;
  search_->setEnabled(enabled);
}

// The base class paints first, so the images lie over whatever it draws; the painter is opened
// only after that call because a widget takes one active painter at a time.
void TitleBar::paintEvent(QPaintEvent* event) {
  MoveWidget::paintEvent(event);
  QPainter painter(this);
  drawHorizontalThreeSlice(&painter, rect(), left_, middle_, right_);
}

// These four leave currentTab_ unwritten; setCurrentTab is the way to change it without a click.
void TitleBar::moveToLibrary() { tabMenu_->moveToLibrary(); }
void TitleBar::moveToPlaylists() { tabMenu_->moveToPlaylists(); }
void TitleBar::moveToSync() { tabMenu_->moveToSync(); }
void TitleBar::moveToIdentify() { tabMenu_->moveToIdentify(); }

void TitleBar::onCloseClicked() {
  if (MainWindow* window = MainWindow::existingInstance()) window->close();
}

// Asks the window for its state at each click instead of remembering it, so the toggle stays right
// when the window was maximised by other means.
void TitleBar::onMaximizeClicked() {
  MainWindow* window = MainWindow::existingInstance();
  if (window == nullptr) return;
  if (window->isMaximized()) {
    window->showNormal();
  } else {
    window->showMaximized();
  }
}

void TitleBar::onMinimizeClicked() {
  if (MainWindow* window = MainWindow::existingInstance()) window->showMinimized();
}

// Tabs are numbered 0 to 3 in the order of these four slots. The number is stored before the
// signal goes out, so a directly connected slot that reads currentTab() already sees the new tab.
void TitleBar::onLibrary() {
  currentTab_ = 0;
  Q_EMIT libraryClicked();
}
void TitleBar::onPlaylists() {
  currentTab_ = 1;
  Q_EMIT playlistsClicked();
}
void TitleBar::onSync() {
  currentTab_ = 2;
  Q_EMIT syncClicked();
}
void TitleBar::onIdentify() {
  currentTab_ = 3;
  Q_EMIT identifyClicked();
}
