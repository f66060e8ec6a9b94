// The now-playing view's three rows in a pane the size of the library's
// right half: a title that fits is shown whole, however little wider than
// the artist under it it is; only a text wider than the pane is elided.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QString>

#include "core_home.h"
#include "gui_test.h"
#include "music_library/metadata.h"
#include "music_player/music_player.h"
#include "np_mini_view.h"
#include "resources_storage.h"
#include "song_info_button.h"
#include "with_dark_theme.h"

namespace {

core2::song_metadata song(const char* title, const char* artist, const char* album) {
  core2::song_metadata s;
  s.id = 1;
  s.title = title;
  s.artist_name = artist;
  s.album_name = album;
  return s;
}

// Whether `row` paints its text as a row with room to spare paints it: the
// same pixels right of the icon, so nothing of the text is elided.
::testing::AssertionResult paintsItsTextWhole(SongInfoButton* row) {
  SongInfoButton roomy(QPixmap(), row->text(), false, row->parentWidget());
  roomy.resize(row->width() + 200, row->height());
  const int textLeft = ResourcesStorage::instance()->np_button_left().width();
  const QRect area(textLeft, 0, row->width() - textLeft, row->height());
  const QImage shown = row->grab().toImage().copy(area);
  const QImage whole = roomy.grab().toImage().copy(area);
  if (shown == whole) return ::testing::AssertionSuccess();
  gui_test::saveGrab(row, QStringLiteral("now_playing_row_cut"));
  return ::testing::AssertionFailure()
         << row->text().toStdString() << " is cut in a " << row->width() << " px row";
}

TEST(NowPlayingRows, ATitleThatFitsIsShownWhole) {
  WithDarkTheme theme;
  // The view follows the player, which needs the core.
  gui_test::TemporaryHome home;
  gui_test::StartedCore core(home);
  ASSERT_TRUE(core.isValid());
  NPMiniView view;
  view.resize(400, 560);
  ASSERT_TRUE(gui_test::showAndActivate(&view));
  // Titles a few pixels wider than their artist: the widest row sets the
  // rows' width, and the title must not lose its end to rounding.
  const struct {
    const char* title;
    const char* artist;
    const char* album;
  } songs[] = {
      {"Long Tone 1", "Tone Maker", "Tones"},
      {"Long Tone 2", "Tone Maker", "Tones"},
      {"B Device Song 1", "B Device Band", "Both"},
      {"B Device Song 7", "B Device Band", "Both"},
      {"Truncated This", "Truncated", "Cuts"},
      {"Aurora One", "Aurora Lane", "Northern Lights"},
      {"Sine 440", "Sine Maker", "Sines"},
      {"Ëlla Tëst", "Ella Test", "Ë"},
      {"Тихая ночь", "Тихий Хор", "Ночь"},
  };
  for (const auto& s : songs) {
    SCOPED_TRACE(s.title);
    view.onUpdateTrackInfo(song(s.title, s.artist, s.album), QPixmap());
    for (SongInfoButton* row : {view.titleRow(), view.artistRow(), view.albumRow()}) {
      EXPECT_EQ(row->shownText().toStdString(), row->text().toStdString());
      EXPECT_GE(row->width(), SongInfoButton::preferredWidth(row->text()));
      EXPECT_TRUE(paintsItsTextWhole(row));
    }
  }
  view.onUpdateTrackInfo(song("Long Tone 1", "Tone Maker", "Tones"), QPixmap());
  gui_test::saveGrab(&view, QStringLiteral("now_playing_title_fits"));

  // A title wider than the pane takes the pane's width and is elided.
  const QString longTitle =
      QStringLiteral("A Title Far Too Long For Any Pane Of Four Hundred Pixels, Really");
  view.onUpdateTrackInfo(song(longTitle.toUtf8().constData(), "Tone Maker", "Tones"), QPixmap());
  EXPECT_LE(view.titleRow()->width(), 400 - 50);
  EXPECT_NE(view.titleRow()->shownText(), longTitle);
  EXPECT_TRUE(view.titleRow()->shownText().endsWith(QChar(0x2026)));
  EXPECT_EQ(view.artistRow()->shownText(), QStringLiteral("Tone Maker"));
  gui_test::saveGrab(&view, QStringLiteral("now_playing_title_elided"));
  core2::music_player::instance().shutdown();
}

}  // namespace
