// Inline rename of playlists: only user playlists open the editor, the
// editor takes the row's band colour, a new name is stored as UTF-8 and
// announced, the same name calls nothing.
#include <QKeyEvent>
#include <QSignalSpy>

#include "delegate.h"
#include "line_edit.h"
#include "list_fixture.h"
#include "list_view.h"
#include "music_library/playlists.h"
#include "playlist_item.h"
#include "playlist_line_edit.h"
#include "theme_manager.h"

namespace {

class RenameTest : public ListFixture {
 protected:
  void SetUp() override {
    ListFixture::SetUp();
    queue_ = playlist("Play Queue", 2);
    mine_ = playlist("Mine", 8);
    other_ = playlist("Other", 8);
    model_ = std::make_unique<ListModel>(
        4, library->playlists(core2::mode_every_row, true).release(), ListVariant::kLibrary);
    view_ = std::make_unique<ListView>(nullptr, 40);
    delegate_ = new PlaylistsDelegate(view_.get(), 40);
    view_->changeDelegate(delegate_);
    view_->changeModel(model_.get());
    view_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    view_->resize(400, 200);
    ASSERT_TRUE(gui_test::showAndActivate(view_.get()));
    for (int row = 0; row < 3; ++row)
      ASSERT_TRUE(loadedItem<PlaylistItem>(
          *model_, row, [](const PlaylistItem& p) { return p.metadata().id != 0; }));
  }
  void TearDown() override {
    view_.reset();
    ListFixture::TearDown();
  }
  int rowOf(std::int64_t id) {
    for (int row = 0; row < model_->rowCount(); ++row) {
      std::shared_ptr<Item> item = itemAt(model_->index(row, 0));
      auto* p = dynamic_cast<PlaylistItem*>(item.get());
      if (p != nullptr && p->metadata().id == id) return row;
    }
    return -1;
  }
  // Opens the editor on `row` by a double click; null when none opened.
  PlaylistLineEdit* openEditor(int row) {
    gui_test::doubleClickRow(view_.get(), row);
    return view_->findChild<PlaylistLineEdit*>();
  }
  void typeAndCommit(PlaylistLineEdit* editor, const QString& text) {
    editor->lineEdit()->selectAll();
    gui_test::typeText(editor->lineEdit(), text);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(editor->lineEdit(), &enter);
    // The delegate commits at once and closes the editor (deleted later).
    EXPECT_TRUE(
        gui_test::waitUntil([&] { return view_->findChild<PlaylistLineEdit*>() == nullptr; }));
  }
  std::string storedName(std::int64_t id) {
    const std::vector<std::string> names =
        texts({"SELECT playlist_name FROM playlists WHERE playlist_id = ?", {id}});
    return names.empty() ? std::string() : names[0];
  }

  std::int64_t queue_ = 0, mine_ = 0, other_ = 0;
  std::unique_ptr<ListModel> model_;
  std::unique_ptr<ListView> view_;
  PlaylistsDelegate* delegate_ = nullptr;
};

TEST_F(RenameTest, TheQueueCannotBeEditedInPlace) {
  EXPECT_EQ(openEditor(rowOf(queue_)), nullptr);
  EXPECT_FALSE(model_->flags(model_->index(rowOf(queue_), 0)) & Qt::ItemIsEditable);
}

TEST_F(RenameTest, ANewNameIsStoredAsUtf8) {
  QSignalSpy renamed(delegate_, &PlaylistsDelegate::playlistRenamed);
  const int row = rowOf(mine_);
  PlaylistLineEdit* editor = openEditor(row);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), QStringLiteral("Mine"));
  EXPECT_EQ(editor->row(), row);
  const QString name = QStringLiteral("Ünïcode ☃");
  typeAndCommit(editor, name);
  ASSERT_EQ(renamed.count(), 1);
  EXPECT_EQ(renamed.at(0).at(0).toString(), name);
  EXPECT_EQ(storedName(mine_),
            "\xC3\x9Cn\xC3\xAF"
            "code \xE2\x98\x83");
}

TEST_F(RenameTest, TheSameNameCallsNothing) {
  QSignalSpy renamed(delegate_, &PlaylistsDelegate::playlistRenamed);
  PlaylistLineEdit* editor = openEditor(rowOf(other_));
  ASSERT_NE(editor, nullptr);
  typeAndCommit(editor, QStringLiteral("Other"));
  EXPECT_EQ(renamed.count(), 0);
  EXPECT_EQ(storedName(other_), "Other");
}

// Any library change re-reads the playlists and resets the list, which
// closes an open editor. A reset that came between Enter and the store of
// the name (Qt queues it) dropped the name typed.
TEST_F(RenameTest, ANameEnteredJustBeforeTheListIsResetIsStored) {
  QSignalSpy renamed(delegate_, &PlaylistsDelegate::playlistRenamed);
  PlaylistLineEdit* editor = openEditor(rowOf(mine_));
  ASSERT_NE(editor, nullptr);
  editor->lineEdit()->selectAll();
  gui_test::typeText(editor->lineEdit(), QStringLiteral("Road Trip"));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(editor->lineEdit(), &enter);
  // The library's announcement of a change, before the loop runs again.
  model_->onCollectionUpdated(nullptr, false);
  EXPECT_TRUE(
      gui_test::waitUntil([&] { return view_->findChild<PlaylistLineEdit*>() == nullptr; }));
  EXPECT_EQ(storedName(mine_), "Road Trip");
  ASSERT_EQ(renamed.count(), 1);
  EXPECT_EQ(renamed.at(0).at(0).toString(), QStringLiteral("Road Trip"));
}

// The field takes no more characters than a merge accepts from a peer, so
// that a name typed here reaches every device.
TEST_F(RenameTest, ANameLongerThanOtherDevicesTakeIsCutAtTheLimit) {
  QSignalSpy renamed(delegate_, &PlaylistsDelegate::playlistRenamed);
  PlaylistLineEdit* editor = openEditor(rowOf(mine_));
  ASSERT_NE(editor, nullptr);
  typeAndCommit(editor, QString(core2::playlist_name_max_chars + 20, QChar(0xE4)));
  ASSERT_EQ(renamed.count(), 1);
  const std::string stored = storedName(mine_);
  EXPECT_TRUE(core2::playlist_name_fits(stored));
  EXPECT_EQ(QString::fromStdString(stored).size(), core2::playlist_name_max_chars);
}

TEST_F(RenameTest, TheEditorTakesTheRowsBand) {
  for (int row : {rowOf(mine_), rowOf(other_)}) {
    PlaylistLineEdit* editor = openEditor(row);
    ASSERT_NE(editor, nullptr);
    gui_test::saveGrab(view_.get(), QStringLiteral("playlist_rename_row%1").arg(row));
    const QImage image = editor->grab().toImage();
    const QColor band = ThemeManager::instance()->color(row % 2 == 0 ? QStringLiteral("evenCell")
                                                                     : QStringLiteral("oddCell"));
    EXPECT_EQ(image.pixelColor(2, image.height() / 2).rgb(), band.rgb()) << "row " << row;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(editor->lineEdit(), &escape);
    EXPECT_TRUE(
        gui_test::waitUntil([&] { return view_->findChild<PlaylistLineEdit*>() == nullptr; }));
  }
}

}  // namespace
