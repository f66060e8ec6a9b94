// TitleBar: the top strip of the frameless main window: the application
// menu and the minimise, maximise and close buttons, the four tabs with
// their indicator, and the logo. Dragging it moves the window. It tells
// the main window which tab was clicked; the moveTo slots move only the
// indicator.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SHELL_TITLE_BAR_H_
#define HARMOVANTA_QTDESKTOP_SHELL_TITLE_BAR_H_

#include <QPixmap>
#include <boost/shared_ptr.hpp>

#include "fuzzy/search_result.h"

#include "move_widget.h"

class QPushButton;
class SearchWidget;
class TabMenu;
class TitleBarMenuButton;

class TitleBar : public MoveWidget {
  Q_OBJECT

 public:
  explicit TitleBar(QWidget* parent = nullptr);

  void clearSearch();
  void setSearchEnabled(bool enabled);
  bool isSearchEnabled() const { return searchEnabled_; }

  int currentTab() const { return currentTab_; }
  void setCurrentTab(int tab) { currentTab_ = tab; }
  TabMenu* tabMenu() const { return tabMenu_; }
  TitleBarMenuButton* menuButton() const { return menuButton_; }
  QPushButton* closeButton() const { return close_; }
  SearchWidget* searchWidget() const { return search_; }

 Q_SIGNALS:
  void libraryClicked();
  void playlistsClicked();
  void syncClicked();
  void identifyClicked();
  void search_executed(boost::shared_ptr<core2::search_result_t> hits,
                       boost::shared_ptr<core2::search_result_by_type_t> byKind);

 public Q_SLOTS:
  void moveToLibrary();
  void moveToPlaylists();
  void moveToSync();
  void moveToIdentify();

 protected Q_SLOTS:
  void onCloseClicked();
  void onMaximizeClicked();
  void onMinimizeClicked();
  void onLibrary();
  void onPlaylists();
  void onSync();
  void onIdentify();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap left_, middle_, right_;
  TabMenu* tabMenu_;
  int currentTab_ = 0;
  QPushButton* close_;
  QPushButton* maximize_;
  QPushButton* minimize_;
  TitleBarMenuButton* menuButton_;
  SearchWidget* search_;
  bool searchEnabled_ = true;
};

#endif  // HARMOVANTA_QTDESKTOP_SHELL_TITLE_BAR_H_
