// TitleBarMenuButton: the application menu in the title bar: "Import
// directory" (a folder chooser; the chosen folders join the directory
// importer, which starts if it is idle), "Check for updates", "Account"
// and "Exit" (closes the main window, which stores its geometry).
//
// The folder chooser can be replaced (tests): setFolderChooser takes a
// function that answers the chosen folders, empty when cancelled.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SHELL_TITLE_BAR_MENU_BUTTON_H_
#define HARMOVANTA_QTDESKTOP_SHELL_TITLE_BAR_MENU_BUTTON_H_

#include <QPushButton>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;

class TitleBarMenuButton : public QPushButton {
  Q_OBJECT

 public:
  using FolderChooser = std::function<QStringList()>;

  explicit TitleBarMenuButton(QWidget* parent = nullptr);

  static void setFolderChooser(FolderChooser chooser);
  QAction* importAction() const { return import_; }
  QAction* updateAction() const { return update_; }
  QAction* accountAction() const { return account_; }
  QAction* exitAction() const { return exit_; }

 protected Q_SLOTS:
  void onImportAction();
  void onUpdateAction();
  void onPreferencesAction();
  void onExitAction();

 private:
  QMenu* menu_;
  QAction* import_;
  QAction* update_;
  QAction* account_;
  QAction* exit_;
};

#endif  // HARMOVANTA_QTDESKTOP_SHELL_TITLE_BAR_MENU_BUTTON_H_
