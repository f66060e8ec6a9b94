// Row items and the delegate: the geometry of a library row, the duration
// text, the type icons by song state, the now-playing indicator and the
// press and release semantics of the three row actions. Grabs of rows are
// saved into <build>/gui_grabs.
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <functional>

#include "black_png.h"
#include "delegate.h"
#include "duration_text.h"
#include "library_items.h"
#include "list_fixture.h"
#include "list_view.h"
#include "music_player/play_queue.h"
#include "resources_storage.h"
#include "row_painter.h"
#include "song_items.h"
#include "theme_manager.h"

namespace {

// Saves a painted row for review next to the widget grabs.
void saveImage(const QImage& image, const char* name) {
  // QImage::save() does not create folders, so the path is made first; mkpath() also succeeds when
  // it is already there.
  QDir().mkpath(QStringLiteral(HV_GUI_GRAB_DIR));
  image.save(QStringLiteral(HV_GUI_GRAB_DIR "/") + QLatin1String(name) + QStringLiteral(".png"));
}

QColor themeColor(const char* key) { return ThemeManager::instance()->color(QLatin1String(key)); }

// The fixture of the row tests. It paints a row into an image and then looks at single columns or
// regions of it, and it resets the process-wide row state after each test.
class ItemsTest : public ListFixture {
 protected:
  void TearDown() override {
    // NowPlaying outlives the test, while the hooks that tests install capture their local
    // variables by reference. Putting back a null model is enough: showsIndicator() then returns
    // before it calls the song and position hooks.
    NowPlaying::instance().playingModel = [] {
      return static_cast<const QAbstractItemModel*>(nullptr);
    };
    // Both are static as well; a button left visible or pressed would change how the next test's
    // rows are painted.
    BasicItem::setRowActionsVisible(false);
    BasicItem::setPressedRowAction(-1);
  }

  // A 90x90 red JPEG in the test's folder.
  std::string redArtwork() {
    const std::string path = dir_.file("red.jpg");
    // The source is larger than the 90 px artwork box, so a row that shows it edge to edge has
    // also scaled it.
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(Qt::red);
    EXPECT_TRUE(image.save(QString::fromStdString(path), "JPG", 95));
    return path;
  }

  // Paints `item` as row `index` into an 800x100 image.
  QImage paintRow(Item& item, const QModelIndex& index, bool selected) {
    return paintInto(selected, [&](QPainter* painter, const QStyleOptionViewItem& option) {
      item.paint(painter, option, index, true);
    });
  }
  // An 800x100 image `paint` draws into, given the row's option.
  static QImage paintInto(
      bool selected, const std::function<void(QPainter*, const QStyleOptionViewItem&)>& paint) {
    QImage image(800, 100, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Clearing them lets two painted rows be compared as
    // whole images, even where nothing was drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 800, 100);
    option.state = QStyle::State_Enabled;
    // This state bit is what the painter reads to pick the selected icons and to draw the action
    // buttons.
    if (selected) option.state |= QStyle::State_Selected;
    paint(&painter, option);
    return image;
  }

  // Whether column `x` holds a red pixel. The limits of 200 and 60 allow for the small colour
  // changes of JPEG. Only pure red is supported as `colour`; another value gives false.
  static bool columnHas(const QImage& image, int x, QRgb colour) {
    for (int y = 0; y < image.height(); ++y)
      if (qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 60 &&
          qBlue(image.pixel(x, y)) < 60 && colour == qRgb(255, 0, 0))
        return true;
    return false;
  }
  // Whether a pixel of `rect` departs from `background`, alpha aside. right() and bottom() are the
  // last pixels inside, hence the <= in both loops. The rectangle must lie within the image; a
  // null one has nothing to visit and gives false.
  static bool regionDiffers(const QImage& image, const QRect& rect, const QColor& background) {
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x)
        if (image.pixelColor(x, y).rgb() != background.rgb()) return true;
    return false;
  }
};

// The cases sit on both sides of each change of form: 59 and 61 around the minute, 3599 and 3600
// around the hour. For example 3725 = 3600 + 2 * 60 + 5 reads 1:02:05, and a negative length reads
// as zero.
TEST_F(ItemsTest, DurationTexts) {
  const struct {
    int seconds;
    const char* text;
  } cases[] = {{0, "0:00"},       {9, "0:09"},         {59, "0:59"},      {61, "1:01"},
               {600, "10:00"},    {3599, "59:59"},     {3600, "1:00:00"}, {3601, "1:00:01"},
               {3602, "1:00:02"}, {3659, "1:00:59"},   {3660, "1:01:00"}, {3725, "1:02:05"},
               {7200, "2:00:00"}, {36000, "10:00:00"}, {-5, "0:00"}};
  for (const auto& c : cases)
    EXPECT_EQ(formatDuration(c.seconds), QLatin1String(c.text)) << c.seconds;
  // Rows divide milliseconds by 1000 as integers, so 59,999 ms is cut to 59 s and does not round
  // up to 1:00.
  EXPECT_EQ(formatDuration(3725000 / 1000), QStringLiteral("1:02:05"));
  EXPECT_EQ(formatDuration(59999 / 1000), QStringLiteral("0:59"));

  // The duration's rectangle holds the text in the font it is drawn in.
  Item::loadFonts();
  QRect text, indicator, duration;
  const QString longest = formatDuration(3725);
  // This is the text rectangle of an 800 px row with a 20 px type icon: it starts at 130 + 20 + 20
  // = 170 and ends at 170 + 589 - 1 = 758. The checks below want text, indicator and duration from
  // left to right without overlap.
  Item::splitDurationRects(QRect(170, 0, 589, 100), longest, &text, &indicator, &duration);
  EXPECT_GE(duration.width(), QFontMetrics(Item::singleLineFont()).horizontalAdvance(longest));
  EXPECT_EQ(duration.right(), 758);
  EXPECT_LT(indicator.right(), duration.left());
  EXPECT_LT(text.right(), indicator.left());
}

// A library that already holds an artwork file promising 23,000 x 23,000
// pixels shows the blank artwork in its rows without decoding the file;
// a sound picture comes as a thumbnail within the row's artwork square.
TEST_F(ItemsTest, RowArtworkOfAnImageBombIsTheBlankArtwork) {
  QTemporaryDir dir;
  const QString bomb = dir.filePath(QStringLiteral("bomb.png"));
  {
    // The enclosing block closes the file, so that all its bytes are written before
    // loadItemArtwork() opens it.
    QFile file(bomb);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(blackPng(23000));
  }
  const QImage blank =
      ThemeManager::instance()->pixmap(QStringLiteral("blank_artwork.png")).toImage();
  EXPECT_EQ(loadItemArtwork(bomb.toStdString()).toImage(), blank);

  const QString cover = dir.filePath(QStringLiteral("cover.png"));
  // Twice as wide as high: fitting 600 into 90 is a factor of 0.15, which makes the height 300 *
  // 0.15 = 45. A thumbnail forced into a square would fail the size check.
  QImage picture(600, 300, QImage::Format_RGB32);
  picture.fill(Qt::darkRed);
  ASSERT_TRUE(picture.save(cover, "PNG"));
  const QPixmap thumbnail = loadItemArtwork(cover.toStdString());
  EXPECT_EQ(thumbnail.size(), QSize(90, 45));
  EXPECT_NE(thumbnail.toImage(), blank);
}

TEST_F(ItemsTest, RowGeometryOfAnEightHundredByHundredRow) {
  const QRect cell(0, 0, 800, 100);
  BasicItem::setRowActionsVisible(false);
  // Hidden buttons have no rectangle, so nothing can be hit or drawn there.
  EXPECT_TRUE(BasicItem::actionButtonRect(cell, 0).isNull());
  BasicItem::setRowActionsVisible(true);
  // Buttons are 25 px wide and run leftwards from x 758, so button n ends at 758 - 25 * n; button
  // 2 covers 684 to 708. With the bottom at 87 and a height of 25, the top is 63.
  const struct { int n, left, right; } buttons[] = {{0, 734, 758}, {1, 709, 733}, {2, 684, 708}};
  for (const auto& b : buttons) {
    const QRect r = BasicItem::actionButtonRect(cell, b.n);
    EXPECT_EQ(r.left(), b.left) << "button " << b.n;
    EXPECT_EQ(r.right(), b.right) << "button " << b.n;
    EXPECT_EQ(r.bottom(), 87) << "button " << b.n;
    EXPECT_EQ(r.height(), 25) << "button " << b.n;
  }

  const std::int64_t id =
      song("Geometry", artist("Artist"), album("Album"), artwork(redArtwork()), 3725000);
  ListModel model(0, library->all_songs(core2::mode_every_row).release(), ListVariant::kLibrary);
  // The predicate accepts only an item that carries a song id, so the text and the pixels below
  // come from the stored song and not from an empty row.
  std::shared_ptr<SongItem> item =
      loadedItem<SongItem>(model, 0, [](const SongItem& s) { return s.song().id != 0; });
  ASSERT_TRUE(item);
  EXPECT_EQ(item->song().id, id);
  EXPECT_EQ(item->textLines(), QStringList({QStringLiteral("Geometry"), QStringLiteral("Artist"),
                                            QStringLiteral("Album")}));
  const QImage row = paintRow(*item, model.index(0, 0), false);
  saveImage(row, "song_row_800x100");
  // The artwork box spans x 15..104 (a square artwork fills it).
  EXPECT_FALSE(columnHas(row, 14, qRgb(255, 0, 0)));
  EXPECT_TRUE(columnHas(row, 15, qRgb(255, 0, 0)));
  EXPECT_TRUE(columnHas(row, 104, qRgb(255, 0, 0)));
  EXPECT_FALSE(columnHas(row, 105, qRgb(255, 0, 0)));
  // The type icon starts at x 130.
  const QColor even = themeColor("evenCell");
  const int iconWidth = ResourcesStorage::instance()->type_song().width();
  // The 25 columns from 105 to 129 separate the artwork from the icon and show only the band; row
  // 0 has the even one.
  EXPECT_FALSE(regionDiffers(row, QRect(105, 0, 25, 100), even));
  EXPECT_TRUE(regionDiffers(row, QRect(130, 0, iconWidth, 100), even));
  // Nothing is drawn right of the text rectangle on an unselected row.
  EXPECT_FALSE(regionDiffers(row, QRect(759, 0, 41, 100), even));
  EXPECT_FALSE(regionDiffers(row, BasicItem::actionButtonRect(cell, 0), even));

  // Switched off again so that the check after painting proves that painting the selected row
  // switched it on. The button rectangles in the loop depend on it too.
  BasicItem::setRowActionsVisible(false);
  const QImage selected = paintRow(*item, model.index(0, 0), true);
  saveImage(selected, "song_row_800x100_selected");
  EXPECT_TRUE(BasicItem::rowActionsVisible());
  for (int n = 0; n < 3; ++n)
    EXPECT_TRUE(
        regionDiffers(selected, BasicItem::actionButtonRect(cell, n), themeColor("selectedCell")))
        << "button " << n;
}

// A local song has the song icon whatever the other two values are. Otherwise a hash of 0 or a
// secondary row gives the offline cloud, and only a hash in a row that is not secondary gives the
// plain cloud.
TEST_F(ItemsTest, TypeIconBySongState) {
  const ResourcesStorage* store = ResourcesStorage::instance();
  const struct {
    bool local;
    std::uint32_t hash;
    bool secondary;
    const QPixmap& icon;
    const QPixmap& selected;
  } cases[] = {
      {true, 0, false, store->type_song(), store->type_song_selected()},
      {true, 0, true, store->type_song(), store->type_song_selected()},
      {false, 0, false, store->type_cloud_offline(), store->type_cloud_offline_selected()},
      {false, 7, true, store->type_cloud_offline(), store->type_cloud_offline_selected()},
      {false, 7, false, store->type_cloud(), store->type_cloud_selected()},
  };
  for (const auto& c : cases) {
    core2::song_metadata song;
    song.id = 1;
    song.is_local = c.local;
    song.content_hash = c.hash;
    SongItem item(song, c.secondary);
    // Copies of a QPixmap share its cache key, so equal keys show that the item returned the very
    // pixmap of the store, without comparing pixels.
    EXPECT_EQ(item.typeIcon().cacheKey(), c.icon.cacheKey())
        << c.local << " " << c.hash << " " << c.secondary;
    EXPECT_EQ(item.selectedTypeIcon().cacheKey(), c.selected.cacheKey());
  }
}

TEST_F(ItemsTest, NowPlayingIndicatorOnlyInThePlayingModelAtItsPosition) {
  for (int i = 0; i < 3; ++i) song("np" + std::to_string(i));
  ListModel playing(0, library->all_songs(core2::mode_every_row).release(), ListVariant::kLibrary);
  // Holds the same songs as `playing`, so only the identity of the model can keep the indicator
  // out of its rows.
  ListModel other(0, library->all_songs(core2::mode_every_row).release(), ListVariant::kLibrary);
  NowPlaying& nowPlaying = NowPlaying::instance();
  nowPlaying.playingModel = [&] { return static_cast<const QAbstractItemModel*>(&playing); };
  core2::song_metadata current;
  int position = 0;
  // The hooks read these variables by reference, so each case below only assigns new values and
  // need not install hooks again.
  nowPlaying.currentSong = [&] { return current; };
  nowPlaying.currentPosition = [&] { return position; };

  // Row 1 is expected to hold song 2. Position 0 accepts it on the id alone, position 2 matches
  // index 1 + 1, and position 3 does not. The remaining cases fail on another song's row, on the
  // other model and on a playing id of 0.
  const struct {
    ListModel* model;
    int row;
    std::int64_t playingId;
    int position;
    bool shown;
  } cases[] = {
      {&playing, 1, 2, 0, true},  {&playing, 1, 2, 2, true}, {&playing, 1, 2, 3, false},
      {&playing, 0, 2, 0, false}, {&other, 1, 2, 0, false},  {&playing, 1, 0, 0, false},
  };
  for (const auto& c : cases) {
    current.id = c.playingId;
    position = c.position;
    std::shared_ptr<SongItem> item =
        loadedItem<SongItem>(*c.model, c.row, [](const SongItem& s) { return s.song().id != 0; });
    ASSERT_TRUE(item);
    const QImage row = paintRow(*item, c.model->index(c.row, 0), false);
    // The expected background follows the row's parity, since a wrong band colour would make every
    // region look drawn on.
    const QColor band = themeColor(c.row % 2 == 0 ? "evenCell" : "oddCell");
    EXPECT_EQ(regionDiffers(row, item->indicatorRect(), band), c.shown)
        << "row " << c.row << " id " << c.playingId << " position " << c.position;
    // Only the first case is both shown and at position 0, so the grab is written once.
    if (c.shown && c.position == 0) saveImage(row, "song_row_now_playing");
  }
}

// The one row painter needs nothing but a row's roles: a song, an album
// and an artist row painted from the values a proxy model's data() gives
// are, pixel for pixel, the rows the items paint, selected or not, with the
// now-playing indicator; and each kind offers its own buttons.
TEST_F(ItemsTest, RowsPaintedFromAProxysRolesAreTheItemsRows) {
  const std::int64_t a = artist("Aretha");
  // One song with its artist and album gives each of the three lists a row 0 to paint.
  song("Respect", a, album("Blue"), artwork(redArtwork()), 147000);
  // `actions` is the expected bit set: 7 is all three buttons, and 3 is the queue and playlist
  // buttons without the tag editor. Each released collection goes to the one model made for its
  // case.
  struct Case {
    int kind;
    core2::cached_collection_base* rows;
    int actions;
    const char* grab;
  } cases[] = {
      {ListModel::kSongKind, library->all_songs(core2::mode_every_row).release(), 7,
       "song_row_from_roles"},
      {ListModel::kAlbumKind, library->albums(core2::mode_every_row).release(), 3,
       "album_row_from_roles"},
      {ListModel::kArtistKind, library->artists(core2::mode_every_row).release(), 3,
       "artist_row_from_roles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grab);
    ListModel model(c.kind, c.rows, ListVariant::kLibrary);
    // The proxy neither sorts nor filters here; it only adds a layer that the roles must pass
    // through unchanged.
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    std::shared_ptr<BasicItem> item =
        loadedItem<BasicItem>(model, 0, [](const BasicItem& row) { return row.rowId() != 0; });
    ASSERT_TRUE(item);
    const QModelIndex index = model.index(0, 0);
    const QModelIndex viaProxy = proxy.mapFromSource(index);
    EXPECT_EQ(viaProxy.data(kActionsRole).toInt(), c.actions);

    NowPlaying& nowPlaying = NowPlaying::instance();
    nowPlaying.playingModel = [&] { return static_cast<const QAbstractItemModel*>(&model); };
    nowPlaying.currentSong = [&] {
      core2::song_metadata current;
      // The playing id equals the row's own id for albums and artists too. Their rows must still
      // show no indicator, because rowValues() asks about it only when the row has a duration.
      current.id = item->rowId();
      return current;
    };
    nowPlaying.currentPosition = [] { return 0; };
    for (bool selected : {false, true}) {
      // Cleared before each of the two paintings, so that both start alike and the second cannot
      // draw its buttons thanks to a flag left on by the first.
      BasicItem::setRowActionsVisible(false);
      const QImage byItem = paintRow(*item, index, selected);
      BasicItem::setRowActionsVisible(false);
      const QImage byRoles =
          paintInto(selected, [&](QPainter* painter, const QStyleOptionViewItem& option) {
            // The values come through the proxy, but the index is the source model's:
            // showsIndicator() compares index.model() with the playing model, and an index of the
            // proxy would not match it.
            const RowValues values =
                rowValues([&](int role) { return viaProxy.data(role); }, index);
            EXPECT_EQ(values.nowPlaying, c.kind == ListModel::kSongKind);
            paintLibraryRow(painter, option, index, true, values);
          });
      // QImage compares size and contents here, so one differing pixel fails the case.
      EXPECT_TRUE(byItem == byRoles) << "selected " << selected;
      if (selected) saveImage(byRoles, c.grab);
    }
  }
}

// A list of song rows 100 px high, 800 px wide, with the action delegate.
class ActionsTest : public ItemsTest {
 protected:
  void SetUp() override {
    // The base fixture comes first, since the songs and the model below need its library.
    ItemsTest::SetUp();
    core2::settings_store::instance().set_string(core2::settings_keys::play_queue_playlist_name,
                                                 "Play Queue", false);
    // QSignalSpy keeps signal arguments as QVariants, which needs the view pointer's type
    // registered for the signals that carry a view.
    qRegisterMetaType<QAbstractItemView*>();
    for (int i = 0; i < 3; ++i) song("act" + std::to_string(i), 0, 0, 0, 61000);
    model_ = std::make_unique<ListModel>(0, library->all_songs(core2::mode_every_row).release(),
                                         ListVariant::kLibrary);
    view_ = std::make_unique<ListView>(nullptr, 100);
    delegate_ = new BasicItemDelegate(view_.get(), 100);
    view_->changeDelegate(delegate_);
    view_->changeModel(model_.get());
    // Three rows of 100 px fit the height, so each row has a place on screen to click.
    view_->resize(800, 300);
    ASSERT_TRUE(gui_test::showAndActivate(view_.get()));
    ASSERT_TRUE(
        loadedItem<SongItem>(*model_, 2, [](const SongItem& s) { return s.song().id != 0; }));
  }
  void TearDown() override {
    // The view goes before the model that it shows and before the base fixture is torn down. The
    // delegate was created as the view's child and goes with it.
    view_.reset();
    ItemsTest::TearDown();
  }
  // The centre of button `n` in viewport coordinates. The flag is switched on first because the
  // rectangle would be null otherwise. In an 800 px wide row 1, button 2 spans x 684 to 708 and y
  // 163 to 187, so the result is (696, 175).
  QPoint buttonCentre(int row, int n) {
    BasicItem::setRowActionsVisible(true);
    return BasicItem::actionButtonRect(view_->visualRect(model_->index(row, 0)), n).center();
  }

  std::unique_ptr<ListModel> model_;
  std::unique_ptr<ListView> view_;
  BasicItemDelegate* delegate_ = nullptr;
};

TEST_F(ActionsTest, APressOnAnUnselectedRowOnlySelectsIt) {
  QSignalSpy ran(delegate_, &BasicItemDelegate::actionRun);
  QWidget* viewport = view_->viewport();
  // This also marks the buttons as visible, so the first click lands on a real button rectangle
  // although its row is not selected yet.
  const QPoint edit = buttonCentre(1, kEditMetadata);
  gui_test::sendMousePress(viewport, edit);
  gui_test::sendMouseRelease(viewport, edit);
  EXPECT_TRUE(view_->selectionModel()->isSelected(model_->index(1, 0)));
  EXPECT_EQ(ran.count(), 0);

  // Created after the first click, so it counts only the second one, which finds the row selected
  // and runs the button.
  QSignalSpy edits(delegate_, &BasicItemDelegate::editMetadataRequested);
  gui_test::sendMousePress(viewport, edit);
  gui_test::sendMouseRelease(viewport, edit);
  ASSERT_EQ(edits.count(), 1);
  EXPECT_EQ(edits.at(0).at(0).value<QModelIndex>().row(), 1);
  gui_test::saveGrab(view_.get(), QStringLiteral("song_list_selected_row"));
}

TEST_F(ActionsTest, ReleaseRunsTheButtonUnderTheMouse) {
  // The row is selected beforehand, as a press on an unselected row would only select it.
  view_->selectionModel()->select(model_->index(0, 0), QItemSelectionModel::ClearAndSelect);
  QWidget* viewport = view_->viewport();
  QSignalSpy choosers(delegate_, &BasicItemDelegate::playlistChooserRequested);
  QSignalSpy ran(delegate_, &BasicItemDelegate::actionRun);
  // Press and release use different buttons on purpose: the press records the queue button as
  // pressed, yet the release decides and runs the playlist button.
  gui_test::sendMousePress(viewport, buttonCentre(0, kAddToPlayQueue));
  EXPECT_EQ(BasicItem::pressedRowAction(), kAddToPlayQueue);
  gui_test::sendMouseRelease(viewport, buttonCentre(0, kAddToPlaylist));
  EXPECT_EQ(BasicItem::pressedRowAction(), -1);
  ASSERT_EQ(choosers.count(), 1);
  ASSERT_EQ(ran.count(), 1);
  EXPECT_EQ(ran.at(0).at(0).toInt(), kAddToPlaylist);
  // Argument 2 is the global position for the chooser: the centre of the button that ran, not of
  // the one pressed first.
  const QPoint expected = viewport->mapToGlobal(buttonCentre(0, kAddToPlaylist));
  EXPECT_EQ(choosers.at(0).at(2).toPoint(), expected);

  // Button 0 adds the row's song to the end of the play queue.
  const int before = core2::play_queue::instance().size();
  EXPECT_GE(core2::play_queue::instance().playlist_id(), 0);
  gui_test::sendMousePress(viewport, buttonCentre(0, kAddToPlayQueue));
  gui_test::sendMouseRelease(viewport, buttonCentre(0, kAddToPlayQueue));
  // Measured against the earlier size, because the queue is a single shared instance and need not
  // start empty.
  EXPECT_EQ(core2::play_queue::instance().size(), before + 1);

  // A release away from every button runs nothing.
  gui_test::sendMousePress(viewport, buttonCentre(0, kEditMetadata));
  // The point is still inside row 0 but far left of the buttons, which begin at x 684 in an 800 px
  // row.
  gui_test::sendMouseRelease(viewport, QPoint(400, 50));
  // The two runs counted are the playlist button and the queue button from above. The release
  // still clears the pressed button, so none stays drawn as held.
  EXPECT_EQ(ran.count(), 2);
  EXPECT_EQ(BasicItem::pressedRowAction(), -1);
}

}  // namespace
