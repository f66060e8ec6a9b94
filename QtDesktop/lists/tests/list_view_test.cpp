// The list view: typing builds no row item, Return acts as a double click,
// the empty area under the last row continues the bands, and a click in a
// DoubleView's right pane slides it to the left.
#include <QKeyEvent>
#include <QSignalSpy>

#include "double_view.h"
#include "list_fixture.h"
#include "list_view.h"
#include "song_items.h"
#include "theme_manager.h"

namespace {

// Sends key presses, selections and clicks to list views over real song rows and checks the
// signals, the painting and the sliding that follow. Events sent directly are handled before the
// call returns, so their effects are checked at once. Painting and slides need the event loop, so
// those tests wait for them.
class ListViewTest : public ListFixture {
 protected:
  void songs(int n) {
    // One recursive statement adds all rows, which keeps thousands of songs quick. The counter
    // runs from 0 to n - 1, so 3 gives t000000 to t000002; the starting row is there even for n =
    // 0.
    exec(
        {"WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < ?) "
         "INSERT INTO songs (song_filename, song_title) SELECT printf('f%06d.mp3', i), "
         "printf('t%06d', i) FROM k",
         {n}});
  }
  static void press(QWidget* widget, int key, const QString& text = QString()) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &up);
  }
};

TEST_F(ListViewTest, TypingBuildsNoRowItem) {
  songs(3000);
  ListModel model(0, library->all_songs(core2::mode_every_row).release(), ListVariant::kLibrary);
  ListView view(nullptr, 100);
  view.changeModel(&model);
  view.resize(800, 400);
  ASSERT_TRUE(gui_test::showAndActivate(&view));
  view.setCurrentIndex(model.index(0, 0));
  // Lets the first paint build its row items before the count is taken, so that they are not
  // blamed on the key press.
  QCoreApplication::processEvents();
  const long long before = Item::createdCount();
  // No title starts with z, so a search by typing that read the rows would go through all 3000
  // without a hit.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
  QCoreApplication::sendEvent(&view, &key);
  EXPECT_EQ(Item::createdCount(), before);
  EXPECT_EQ(view.currentIndex().row(), 0);
}

TEST_F(ListViewTest, ReturnActsAsADoubleClickOnTheSelectedRow) {
  songs(3);
  ListModel model(0, library->all_songs(core2::mode_every_row).release(), ListVariant::kLibrary);
  ListView view(nullptr, 40);
  view.changeModel(&model);
  QSignalSpy doubles(&view, &QAbstractItemView::doubleClicked);
  QSignalSpy selected(&view, &ListView::indexSelected);
  // Selecting through the selection model does not move the current index, so Return has to find
  // row 2 by the selection.
  view.selectionModel()->select(model.index(2, 0), QItemSelectionModel::ClearAndSelect);
  ASSERT_EQ(selected.count(), 1);
  EXPECT_EQ(selected.at(0).at(0).value<QModelIndex>().row(), 2);
  press(&view, Qt::Key_Return);
  ASSERT_EQ(doubles.count(), 1);
  EXPECT_EQ(doubles.at(0).at(0).value<QModelIndex>().row(), 2);
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // False passes the event on, so the viewport still paints as usual.
    return false;
  }
};

TEST_F(ListViewTest, ASelectionChangeRepaintsTheRows) {
  songs(3);
  ListModel model(0, library->all_songs(core2::mode_every_row).release(), ListVariant::kLibrary);
  ListView view(nullptr, 40);
  view.changeModel(&model);
  view.resize(400, 200);
  ASSERT_TRUE(gui_test::showAndActivate(&view));
  PaintCounter counter;
  // A scroll area draws its contents on the viewport, so paint events are counted there and not on
  // the view itself.
  view.viewport()->installEventFilter(&counter);
  QCoreApplication::processEvents();
  // Paints from showing the window have been handled by now; starting again at zero leaves only
  // those that follow the selection.
  counter.paints = 0;
  view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::ClearAndSelect);
  EXPECT_TRUE(gui_test::waitUntil([&] { return counter.paints > 0; }, 2000));
}

TEST_F(ListViewTest, BandsContinueUnderTheLastRow) {
  songs(2);
  ListModel model(0, library->all_songs(core2::mode_every_row).release(), ListVariant::kLibrary);
  ListView view(nullptr, 50);
  view.changeModel(&model);
  view.resize(400, 300);
  ASSERT_TRUE(gui_test::showAndActivate(&view));
  gui_test::saveGrab(&view, QStringLiteral("list_view_bands"));
  const QImage image = view.viewport()->grab().toImage();
  ThemeManager* themes = ThemeManager::instance();
  const QRgb even = themes->color(QStringLiteral("evenCell")).rgb();
  const QRgb odd = themes->color(QStringLiteral("oddCell")).rgb();
  // Two rows of 50 pixels end at y = 100, and bands 2 to 5 fill the rest of the 300. Each is
  // sampled at mid-height, band 2 at y = 125 and band 5 at y = 275.
  for (int band = 2; band < 6; ++band)
    EXPECT_EQ(image.pixel(300, band * 50 + 25), band % 2 == 0 ? even : odd) << "band " << band;
}

TEST_F(ListViewTest, AClickInTheRightPaneSlidesIt) {
  songs(2);
  gui_test::ShortAnimations quick;
  DoubleView pages(nullptr, nullptr);
  pages.resize(800, 400);
  auto* left = new ListViewForDoubleView(&pages, 40);
  auto* right = new ListViewForDoubleView(&pages, 40);
  ListModel model(0, library->all_songs(core2::mode_every_row).release(), ListVariant::kLibrary);
  right->changeModel(&model);
  pages.replaceCurrentView(left);
  pages.setNextView(right);
  // Pushing a third page and then going back leaves the model's view as the next widget, with
  // another page still beyond it.
  pages.pushView(new ListViewForDoubleView(&pages, 40));
  ASSERT_TRUE(gui_test::showAndActivate(&pages));
  // The slide must have ended before back() starts the next one, and again before the click.
  ASSERT_TRUE(gui_test::waitUntil([&] { return !pages.isSliding(); }));
  pages.back();  // the third page stays ahead
  ASSERT_TRUE(gui_test::waitUntil([&] { return !pages.isSliding(); }));
  ASSERT_EQ(pages.nextWidget(), right);
  ASSERT_TRUE(gui_test::clickRow(right, 0));
  // The click only starts the slide, so the change of current page is waited for.
  EXPECT_TRUE(gui_test::waitUntil([&] { return pages.currentWidget() == right; }));
}

}  // namespace
