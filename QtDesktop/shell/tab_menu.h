// TabMenu: the title bar's four tab buttons (Library, Playlists, Sync,
// Identify), each centred on x = 35 + 62 * index whatever its label's
// width, and the sliding indicator under the active one. A click moves the
// indicator and emits the tab's signal; the moveTo functions move only the
// indicator.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SHELL_TAB_MENU_H_
#define HARMOVANTA_QTDESKTOP_SHELL_TAB_MENU_H_

#include <QFrame>
#include <QVector>

class ButtonWithBottomLabel;
class TabAnimation;

class TabMenu : public QFrame {
  Q_OBJECT

 public:
  explicit TabMenu(QWidget* parent = nullptr);

  void moveToLibrary();
  void moveToPlaylists();
  void moveToSync();
  void moveToIdentify();

  ButtonWithBottomLabel* button(int index) const { return buttons_.value(index); }
  TabAnimation* indicator() const { return animation_; }

 Q_SIGNALS:
  void library();
  void playlists();
  void sync();
  void identify();

 protected Q_SLOTS:
  void onLibraryClicked();
  void onPlaylistsClicked();
  void onSyncClicked();
  void onIdentifyClicked();

 private:
  QVector<ButtonWithBottomLabel*> buttons_;
  TabAnimation* animation_;
};

#endif  // HARMOVANTA_QTDESKTOP_SHELL_TAB_MENU_H_
