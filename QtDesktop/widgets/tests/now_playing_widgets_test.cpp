/*
 * Checks the clickable text rows and the artwork picture by comparing what they paint. Widgets are
 * grabbed into images before and after a change of state, and the images are then compared whole
 * or at chosen pixels. Hover comes from enter and leave events sent straight to a widget, so the
 * position of the real pointer isn't what sets it. Steps within a test build on each other, since
 * a later grab is compared with an earlier one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "gui_test.h"
#include "np_artwork.h"
#include "painting.h"
#include "resources_storage.h"
#include "song_info_button.h"
#include "with_dark_theme.h"

namespace {

class NowPlayingWidgetsTest : public ::testing::Test {
 protected:
  // sendEvent delivers before it returns and doesn't take ownership, so the event can live on the
  // stack and the hover state can be checked on the next line.
  static void enter(QWidget* w) {
    QEvent event(QEvent::Enter);
    QApplication::sendEvent(w, &event);
  }
  static void leave(QWidget* w) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
  }

  WithDarkTheme theme_;
};

TEST_F(NowPlayingWidgetsTest, PreferredWidthIsTheTextBesideTheCapPlusSixteen) {
  // The left cap is 39 pixels wide, so even an empty title needs 39 + 16 = 55.
  const int cap = ResourcesStorage::instance()->np_button_left().width();
  ASSERT_EQ(cap, 39);
  EXPECT_EQ(SongInfoButton::preferredWidth(QString()), cap + 16);
  const QString title = QStringLiteral("Blue in Green");
  EXPECT_EQ(SongInfoButton::preferredWidth(title),
            textWidth(title, ThemeManager::instance()->font(QStringLiteral("nowPlayingButton"))) +
                cap + 16);
}

TEST_F(NowPlayingWidgetsTest, OnlyAClickableRowHighlights) {
  const QPixmap icon = ThemeManager::instance()->pixmap(QStringLiteral("np_song_icon.png"));
  // Declared before the rows it parents: they are destroyed first and detach themselves, so the
  // panel never tries to delete objects that live on the stack.
  QWidget panel;
  panel.setStyleSheet(QStringLiteral("QWidget { background: #262626; }"));
  panel.resize(320, 64);
  // The third argument makes the difference here: false for this row, true for the one below.
  SongInfoButton still(ThemeManager::instance()->pixmap(QStringLiteral("np_artist_icon.png")),
                       QStringLiteral("Miles Davis"), false, &panel);
  SongInfoButton live(icon, QStringLiteral("Blue in Green (take 3, with a very long title)"), true,
                      &panel);
  still.setGeometry(0, 0, 320, 32);
  live.setGeometry(0, 32, 320, 32);
  ASSERT_TRUE(gui_test::showAndActivate(&panel));
  EXPECT_EQ(still.height(), 32);

  const QImage before = still.grab().toImage();
  enter(&still);
  EXPECT_FALSE(still.isHovered());
  // Equal images show that the row not only reports no hover but also paints none.
  EXPECT_EQ(still.grab().toImage(), before);

  const QImage idle = live.grab().toImage();
  enter(&live);
  EXPECT_TRUE(live.isHovered());
  const QImage hovered = live.grab().toImage();
  EXPECT_NE(hovered, idle);
  gui_test::saveGrab(&panel, QStringLiteral("song_info_buttons_hovered"));
  gui_test::sendMousePress(&live, QPoint(100, 16));
  EXPECT_TRUE(live.isPressed());
  const QImage pressed = live.grab().toImage();
  EXPECT_NE(pressed, hovered);
  gui_test::saveGrab(&panel, QStringLiteral("song_info_buttons_pressed"));
  gui_test::sendMouseRelease(&live, QPoint(100, 16));
  leave(&live);
  EXPECT_FALSE(live.isHovered());
  // Back to the very pixels of the idle state, so neither the hover nor the press leaves a trace.
  EXPECT_EQ(live.grab().toImage(), idle);
  gui_test::saveGrab(&panel, QStringLiteral("song_info_buttons"));
}

TEST_F(NowPlayingWidgetsTest, ArtworkWithoutAPicturePaintsOnlyItsFrameBackground) {
  NPArtwork artwork;
  QFrame plain;
  // The two must be the same size, or their grabs could never be equal.
  for (QFrame* f : {static_cast<QFrame*>(&artwork), &plain}) f->resize(200, 200);
  artwork.setFramed(true);
  EXPECT_EQ(artwork.grab().toImage(), plain.grab().toImage());
  EXPECT_TRUE(artwork.hasHeightForWidth());
  EXPECT_EQ(artwork.heightForWidth(180), 180);
  artwork.setArtworkSize(QSize(250, 250));
  EXPECT_EQ(artwork.sizeHint(), QSize(250, 250));
}

TEST_F(NowPlayingWidgetsTest, ArtworkScalesItsPictureAndDrawsTheFrame) {
  QImage picture(400, 400, QImage::Format_RGB32);
  picture.fill(QColor(30, 90, 160));
  // The painter is a temporary that ends with this statement, so the drawing is finished before
  // the picture is turned into a pixmap.
  QPainter(&picture).fillRect(100, 100, 200, 200, QColor(230, 180, 40));
  NPArtwork artwork;
  artwork.resize(200, 200);
  artwork.setPixmap(QPixmap::fromImage(picture));
  ASSERT_TRUE(gui_test::showAndActivate(&artwork));
  const QImage plain = artwork.grab().toImage();
  // The picture is halved, so its inner square covers 50 to 149 here. Both sampled points lie far
  // from that edge, where scaling has only one colour to mix.
  EXPECT_EQ(plain.pixelColor(100, 100), QColor(230, 180, 40));
  EXPECT_EQ(plain.pixelColor(0, 0), QColor(30, 90, 160));
  artwork.setFramed(true);
  const QImage framed = artwork.grab().toImage();
  EXPECT_NE(framed.pixelColor(0, 100), QColor(30, 90, 160));  // the frame line
  // One pixel further in the picture shows again, so the frame line is a single pixel wide at this
  // edge.
  EXPECT_EQ(framed.pixelColor(1, 100), QColor(30, 90, 160));
  gui_test::saveGrab(&artwork, QStringLiteral("np_artwork_framed"));
  // A null picture keeps the last one on screen.
  artwork.setPixmap(QPixmap());
  EXPECT_EQ(artwork.grab().toImage(), framed);
}

}  // namespace
