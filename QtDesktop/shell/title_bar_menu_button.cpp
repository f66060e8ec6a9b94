/*
 * Builds the application menu and carries out its entries. An import runs from the chooser, or the
 * file dialog when no chooser is set, through a list of paths to a source handed to the directory
 * importer. The other entries pass straight on to the update check, the preferences and the main
 * window. The chooser is a single static value, shared by all buttons of this class.
 */
#include "title_bar_menu_button.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <boost/filesystem/path.hpp>
#include <memory>

#include "importer/importer_manager.h"
#include "importer/media_source.h"
#include "main_window.h"
#include "preferences.h"
#include "theme_manager.h"
#include "update_check.h"
#include "utils/user_folders.h"

namespace {

// Returns a reference so that setFolderChooser can assign through it. The function starts out
// empty, which onImportAction takes as the sign to use the dialog.
TitleBarMenuButton::FolderChooser& folderChooser() {
  static TitleBarMenuButton::FolderChooser chooser;
  return chooser;
}

// Blocks in exec(), which runs its own event loop, until the dialog is closed. Cancelling leaves
// the list empty. The dialog has no parent, so deleteLater is what frees it, and the selection is
// read before that.
QStringList askForFolders() {
  QFileDialog* dialog = new QFileDialog;
  dialog->setFileMode(QFileDialog::Directory);
  // It opens on the music folder, not on the process's working directory.
  boost::filesystem::path music;
  core2::get_my_music_folder(music);
  if (!music.empty()) dialog->setDirectory(QString::fromStdString(music.string()));
  dialog->setViewMode(QFileDialog::List);
  QStringList folders;
  if (dialog->exec() == QDialog::Accepted) folders = dialog->selectedFiles();
  dialog->deleteLater();
  return folders;
}

}  // namespace

// The nine colours fill %1 to %9 in order. Background and text colour are each used twice (%1 and
// %5, %4 and %6), so a selected item differs from the others only in its background.
TitleBarMenuButton::TitleBarMenuButton(QWidget* parent) : QPushButton(parent) {
  ThemeManager* theme = ThemeManager::instance();
  menu_ = new QMenu(this);
  menu_->setStyleSheet(
      QStringLiteral(
          "QMenu {   border: none;   background: %1;   border: 2px solid "
          "qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %2, stop: 1 %3);}"
          "QMenu::item {   color: %4;   background: %5;}"
          "QMenu::item:selected {   color: %6;   background: %7;}"
          "QMenu::separator {   height: 2px;   background: qlineargradient(x1: 0, y1: 0, x2: 0, "
          "y2: 1, stop: 0 %8, stop: 1 %9);}")
          .arg(theme->color(QStringLiteral("menuBackground")).name(),
               theme->color(QStringLiteral("menuBorderStart")).name(),
               theme->color(QStringLiteral("menuBorderEnd")).name(),
               theme->color(QStringLiteral("menuText")).name(),
               theme->color(QStringLiteral("menuBackground")).name(),
               theme->color(QStringLiteral("menuText")).name(),
               theme->color(QStringLiteral("menuSelected")).name(),
               theme->color(QStringLiteral("menuSeparatorStart")).name(),
               theme->color(QStringLiteral("menuSeparatorEnd")).name()));
  // With a menu set, pressing the button opens it, so no clicked handler is needed. The actions
  // below belong to the button; the menu only lists them.
  setMenu(menu_);
  import_ = new QAction(QStringLiteral("Import directory"), this);
  update_ = new QAction(QStringLiteral("Check for updates"), this);
  account_ = new QAction(QStringLiteral("Account"), this);
  exit_ = new QAction(QStringLiteral("Exit"), this);
  menu_->addAction(import_);
  menu_->addAction(update_);
  menu_->addAction(account_);
  menu_->addSeparator();
  menu_->addAction(exit_);
  connect(import_, &QAction::triggered, this, &TitleBarMenuButton::onImportAction);
  connect(update_, &QAction::triggered, this, &TitleBarMenuButton::onUpdateAction);
  connect(account_, &QAction::triggered, this, &TitleBarMenuButton::onPreferencesAction);
  connect(exit_, &QAction::triggered, this, &TitleBarMenuButton::onExitAction);
}

// Applies to existing buttons too, as the chooser is looked up at each import. An empty function
// brings the dialog back.
void TitleBarMenuButton::setFolderChooser(FolderChooser chooser) {
  folderChooser() = std::move(chooser);
}

void TitleBarMenuButton::onImportAction() {
  // The first pair of parentheses fetches the chooser, the second calls it. The test comes first
  // because calling an empty std::function throws.
  const QStringList folders = folderChooser() ? folderChooser()() : askForFolders();
  if (folders.isEmpty()) return;
  std::vector<std::string> paths;
  for (const QString& folder : folders) paths.push_back(folder.toUtf8().toStdString());
  core2::importer_manager& importers = core2::importer_manager::instance();
  // The source is added before the start is requested, and the unique_ptr gives it away to the
  // importer. Both callbacks are empty because this button does not follow the import.
  importers.activate_importer(core2::iidDirectory);
  importers.add_source(core2::iidDirectory,
                       std::unique_ptr<core2::media_source>(new core2::directories_tree_source(
                           paths, 100, std::vector<std::string>())));
  importers.start_importer_if_idle(
      core2::iidDirectory, [](int) {}, [](int, int) {});
}

void TitleBarMenuButton::onUpdateAction() { update_check::check_with_ui(true); }

// window() is the top-level widget that holds this button, so the preferences are shown over that
// one.
void TitleBarMenuButton::onPreferencesAction() { Preferences::instance()->showOver(window()); }

// Closes the window instead of quitting the application outright, the same route the title bar's
// close button takes.
void TitleBarMenuButton::onExitAction() {
  if (MainWindow* window = MainWindow::existingInstance()) window->close();
}
