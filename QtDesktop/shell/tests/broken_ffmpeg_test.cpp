// The program's window where FFmpeg is broken, with the real core,
// offscreen: this program's cases run with LD_LIBRARY_PATH naming a folder
// whose libavformat has the right name but is broken. The source is built
// twice: HV_BROKEN_FFMPEG_SUITE BrokenFfmpeg finds one with none of
// FFmpeg's calls (core2/audioplayer/testing/broken_avformat.c),
// TruncatedFfmpeg the installed one cut to half its size, whose load ends
// the process that maps it.
#include <gtest/gtest.h>

#include <QStringList>
#include <boost/signals2/connection.hpp>
#include <string>

#include "audioplayer/ffmpeg_library.h"
#include "audioplayer/testing/alsa_test_device.h"
#include "bottom_most_widget.h"
#include "bottom_view.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_home.h"
#include "double_view.h"
#include "gui_test.h"
#include "library_view.h"
#include "list_model.h"
#include "list_view.h"
#include "main_window.h"
#include "music_player/music_player.h"
#include "qcpp_core.h"
#include "startup.h"
#include "web_service.h"
#include "with_dark_theme.h"

namespace {

class HV_BROKEN_FFMPEG_SUITE : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    device_.use_file();
    QString error;
    ASSERT_TRUE(home_.writeMusic(gui_test::sampleSongs(), &error)) << error.toStdString();
    std::string failure;
    ASSERT_TRUE(service_.start(&failure)) << failure;
    qputenv("HARMOVANTA_SERVICE_URL", QByteArray::fromStdString(service_.url("")));
    initDefaultSettings();
    core2::settings_store::instance().set_bool(core2::settings_keys::has_app_been_run_before, true,
                                               true);
  }
  void TearDown() override {
    deleteMainWindow();
    QCppCore::instance()->stop();
    qunsetenv("HARMOVANTA_SERVICE_URL");
  }
  // The status messages that speak of playing.
  QStringList playbackMessages(MainWindow* window) const {
    QStringList found;
    for (const QString& text : window->bottomView()->messages()) {
      if (text.contains(QStringLiteral("lay"))) found.append(text);
    }
    return found;
  }

  WithDarkTheme theme_;
  core2::testing::alsa_test_device device_;
  gui_test::TemporaryHome home_;
  stand_in::web_service service_{stand_in::web_service_options()};
};

// The window stays and browses the library; once FFmpeg's load has failed
// in the background it says, in one status message kept on the line, that
// playback is not available, and a song double-clicked then pauses the
// player on it without another message (not one message per song of the
// list that could not be played). The window had ended 1.5 s after its
// start, when the load stopped the process (with the cut copy by SIGBUS
// in the load itself).
TEST_F(HV_BROKEN_FFMPEG_SUITE, TheWindowBrowsesAndSaysOnceThatPlaybackIsNotAvailable) {
  gui_test::ShortAnimations shorter;
  QCppCore::instance();
  MainWindow* window = MainWindow::instance();
  ASSERT_TRUE(gui_test::showAndActivate(window));
  ASSERT_TRUE(gui_test::waitUntil([] { return QCppCore::instance()->importFinished(); }, 60000));
  const QString unavailable = QStringLiteral(
      "Playback is not available: FFmpeg cannot be loaded. The library can be browsed.");
  ASSERT_TRUE(
      gui_test::waitUntil([&] { return playbackMessages(window).contains(unavailable); }, 60000))
      << "no message that playback is not available";
  EXPECT_TRUE(core2::ffmpeg_load_failed())
      << "the broken libavformat was not found (LD_LIBRARY_PATH)";

  // The library browses.
  LibraryView* library = window->libraryView();
  const int songs = gui_test::sampleSongs().size();
  ASSERT_TRUE(gui_test::waitUntil([&] { return library->songsModel()->rowCount() == songs; }));
  library->onSongsSelected();
  auto* list = qobject_cast<ListView*>(library->doubleView()->nextWidget());
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(gui_test::waitUntil([&] { return list->isVisible(); }));

  // A song played: the player pauses on it and reports no output to play
  // through, which the one message already covers.
  gui_test::CallRecorder<> noOutput;
  const auto onNoOutput = noOutput.slot();
  boost::signals2::scoped_connection watch =
      core2::music_player::instance().connect_no_output(onNoOutput);
  ASSERT_TRUE(gui_test::doubleClickRow(list, 0));
  ASSERT_TRUE(noOutput.waitFor(1));
  // The line shows the message, still.
  auto* line = window->bottomView()->findChild<BottomMostWidget*>();
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(
      gui_test::waitUntil([&] { return !line->isSliding() && line->text() == unavailable; }));
  gui_test::saveGrab(window, QStringLiteral("shell_" HV_BROKEN_FFMPEG_GRAB "_ffmpeg"));
  EXPECT_FALSE(core2::music_player::instance().is_playing());
  EXPECT_EQ(playbackMessages(window), QStringList{unavailable});
  EXPECT_TRUE(window->isVisible());
}

}  // namespace
