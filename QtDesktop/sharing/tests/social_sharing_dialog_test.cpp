// The sharing dialog offscreen against the real core, player and stand-in
// web service: what the counter line says and whether Post is allowed for
// each choice of networks, logged in or not; the comment filled in for a
// playing song the service knows; posting to both networks, closed by the
// first answer.
#include "social_sharing_dialog.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "account/account_manager.h"
#include "audioplayer/portaudio_calls.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "gui_test.h"
#include "music_library/collections_manager.h"
#include "music_player/music_player.h"
#include "orm/sqlite3stmt.h"
#include "player_core.h"
#include "preferences.h"
#include "web_service.h"
#include "with_dark_theme.h"

namespace keys = core2::settings_keys;

namespace {

// While it lives, outputs opened play silence and never ask the song for
// its sound, so a song started then stays playing until the test halts it.
// (The headless file device plays a song of a few seconds in a fraction of
// one: long before a dialog opened just after has shown, on a loaded
// machine.) The output's PortAudio session keeps the call table it started
// with, so the table lives as long as the process; only what it does
// depends on whether a HeldOutput lives.
class HeldOutput {
 public:
  HeldOutput() {
    static const core2::portaudio_calls calls = [] {
      core2::portaudio_calls c = core2::real_portaudio_calls();
      c.open_stream = open;
      return c;
    }();
    held_.store(true);
    core2::set_portaudio_calls(&calls);
  }
  ~HeldOutput() {
    held_.store(false);
    core2::set_portaudio_calls(nullptr);
  }
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

 private:
  static int silence(const void*, void* output, unsigned long frames,
                     const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void*) {
    std::memset(output, 0, frames * frameBytes_.load());
    return paContinue;
  }
  static PaError open(PaStream** stream, const PaStreamParameters* input,
                      const PaStreamParameters* output, double rate, unsigned long frames,
                      PaStreamFlags flags, PaStreamCallback* callback, void* user) {
    if (held_.load() && output != nullptr) {
      frameBytes_.store(static_cast<unsigned long>(output->channelCount) *
                        static_cast<unsigned long>(Pa_GetSampleSize(output->sampleFormat)));
      callback = &HeldOutput::silence;
    }
    return Pa_OpenStream(stream, input, output, rate, frames, flags, callback, user);
  }

  static inline std::atomic<bool> held_{false};
  static inline std::atomic<unsigned long> frameBytes_{0};
};

class SocialSharingDialogTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { gui_test::PlayerCore::stop(); }

  void SetUp() override {
    ASSERT_TRUE(gui_test::PlayerCore::get(gui_test::sampleSongs()).isValid());
    ASSERT_TRUE(gui_test::waitUntil(
        [] {
          core2::settings_store& s = core2::settings_store::instance();
          return s.get_bool(keys::is_trusted) && !s.get_string(keys::user_id).empty();
        },
        30000));
    // Logged out, as far as the account panel knows.
    Preferences::instance()->onLogOut();
  }
  void TearDown() override { core2::music_player::instance().halt(); }

  static stand_in::web_service& service() { return gui_test::PlayerCore::get().core().service(); }

  // The first song, made known to the service under `serverId`.
  static std::pair<std::int64_t, std::string> songKnownAs(const std::string& serverId) {
    std::vector<std::pair<std::int64_t, std::string>> rows;
    EXPECT_TRUE(core2::dbo_manager::instance().dbo().select_id_string_pairs(
        "SELECT song_id, song_title FROM songs ORDER BY song_id", rows));
    if (rows.empty()) return {0, std::string()};
    orm::sqlite3stmt update(core2::dbo_manager::instance().dbo().db(),
                            "UPDATE songs SET song_server_id = ? WHERE song_id = ?");
    update.bind_string(1, serverId);
    update.bind_int64(2, rows[0].first);
    EXPECT_EQ(update.step(), SQLITE_DONE);
    return rows[0];
  }
  static void play(std::int64_t songId) {
    core2::music_player& player = core2::music_player::instance();
    std::shared_ptr<core2::song_collection> songs(
        core2::collections_manager::instance().songs_with_ids({songId}).release());
    ASSERT_TRUE(player.set_music_source(5, songs, 0));
    ASSERT_TRUE(gui_test::waitUntil(
        [&] { return player.is_playing() && player.current_song().id == songId; }, 30000));
  }
  static bool wholeTextSelected(const QTextEdit* field) {
    const QTextCursor cursor = field->textCursor();
    return cursor.selectionStart() == 0 && cursor.selectionEnd() == field->toPlainText().length();
  }

  WithDarkTheme theme_;
};

TEST_F(SocialSharingDialogTest, TheCounterAndPostFollowTheNetworksAndTheAccount) {
  SocialSharingDialog dialog;
  ASSERT_TRUE(gui_test::showAndActivate(&dialog));
  QPushButton* post = dialog.postButton();
  EXPECT_EQ(dialog.counterText(), QStringLiteral("Log in Harmovanta account to post"));
  EXPECT_FALSE(post->isEnabled());
  gui_test::saveGrab(&dialog, QStringLiteral("sharing_logged_out"));

  Preferences::instance()->onLogIn();  // the panel tells of a log-in
  EXPECT_EQ(dialog.counterText(), QStringLiteral("You must select network before you can post"));
  EXPECT_FALSE(post->isEnabled());

  dialog.commentField()->setPlainText(QString());
  QTest::mouseClick(dialog.twitterButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog.isTwitterSelected());
  EXPECT_EQ(dialog.counterText(), QStringLiteral("140 characters remaining"));
  struct Case {
    int length;
    const char* counter;
    bool postable;
  };
  for (const Case& c :
       {Case{139, "1 characters remaining", true}, Case{140, "0 characters remaining", true},
        Case{141, "-1 characters remaining", false}}) {
    dialog.commentField()->setPlainText(QString(c.length, QLatin1Char('a')));
    EXPECT_EQ(dialog.counterText(), QString::fromLatin1(c.counter)) << c.length;
    EXPECT_EQ(post->isEnabled(), c.postable) << c.length;
  }
  gui_test::saveGrab(&dialog, QStringLiteral("sharing_twitter_too_long"));
  // A tweet-sized comment fits the card; a longer one can be scrolled.
  QScrollBar* scroll = dialog.commentField()->verticalScrollBar();
  dialog.commentField()->setPlainText(QString(140, QLatin1Char('a')));
  QCoreApplication::processEvents();
  EXPECT_EQ(scroll->maximum(), 0) << "140 characters need no scrolling";
  dialog.commentField()->setPlainText(QString(400, QLatin1Char('a')));
  ASSERT_TRUE(gui_test::waitUntil([&] { return scroll->isVisible() && scroll->maximum() > 0; }));
  gui_test::saveGrab(&dialog, QStringLiteral("sharing_long_comment_scrolls"));
  dialog.commentField()->setPlainText(QString(141, QLatin1Char('a')));

  // Facebook as well: Twitter's limit still counts.
  QTest::mouseClick(dialog.facebookButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog.isFacebookSelected());
  EXPECT_EQ(dialog.counterText(), QStringLiteral("-1 characters remaining"));
  EXPECT_FALSE(post->isEnabled());
  // Facebook alone has no limit, and typing no longer counts.
  QTest::mouseClick(dialog.twitterButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.counterText(), QString());
  EXPECT_TRUE(post->isEnabled());
  dialog.commentField()->setPlainText(QStringLiteral("short"));
  EXPECT_EQ(dialog.counterText(), QString());
  QTest::mouseClick(dialog.facebookButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.counterText(), QStringLiteral("You must select network before you can post"));
  EXPECT_FALSE(post->isEnabled());

  Preferences::instance()->onLogOut();
  EXPECT_EQ(dialog.counterText(), QStringLiteral("Log in Harmovanta account to post"));
}

TEST_F(SocialSharingDialogTest, ShowingFillsInThePlayingSongOnlyWhenTheServiceKnowsIt) {
  {
    // Nothing plays: the comment stays as it was, selected.
    SocialSharingDialog dialog;
    dialog.commentField()->setPlainText(QStringLiteral("my own words"));
    ASSERT_TRUE(gui_test::showAndActivate(&dialog));
    EXPECT_EQ(dialog.commentField()->toPlainText(), QStringLiteral("my own words"));
    EXPECT_TRUE(wholeTextSelected(dialog.commentField()));
  }
  const auto song = songKnownAs("srv-share-1");
  ASSERT_NE(song.first, 0);
  HeldOutput held;
  play(song.first);
  SocialSharingDialog dialog;
  ASSERT_TRUE(gui_test::showAndActivate(&dialog));
  const core2::song_metadata playing = core2::music_player::instance().current_song();
  EXPECT_EQ(dialog.commentField()->toPlainText(),
            QStringLiteral("I'm listening to ") + QString::fromStdString(playing.title) +
                QStringLiteral(" by ") + QString::fromStdString(playing.artist_name) +
                QStringLiteral(" on Harmovanta"));
  EXPECT_TRUE(wholeTextSelected(dialog.commentField()));
  EXPECT_TRUE(dialog.commentField()->hasFocus());
  gui_test::saveGrab(&dialog, QStringLiteral("sharing_playing_song"));
}

TEST_F(SocialSharingDialogTest, PostingToBothNetworksClosesAtTheFirstAnswer) {
  const auto song = songKnownAs("srv-share-2");
  ASSERT_NE(song.first, 0);
  // A real log-in switches the networks' sharing on.
  gui_test::CallRecorder<int, std::string> created;
  const auto slot = created.slot();
  core2::account_manager::instance().create_account(
      "sharer", "pw", "sharer@example.org", "Desk",
      [slot](int code, const std::string& text) { slot(code, text); });
  ASSERT_TRUE(created.waitFor(1));
  ASSERT_EQ(std::get<0>(created.last()), 0);
  // The switches are set just after the completion is told.
  ASSERT_TRUE(gui_test::waitUntil(
      [] {
        core2::settings_store& s = core2::settings_store::instance();
        return s.get_bool(keys::is_facebook_sharing_enabled) &&
               s.get_bool(keys::is_twitter_sharing_enabled);
      },
      30000));
  // The playing song would also tell last.fm, a post of its own landing
  // at any time; only the dialog's two posts are counted here.
  core2::settings_store::instance().set_bool(keys::is_lastfm_scrobbling_enabled, false, false);
  Preferences::instance()->onLogIn();
  play(song.first);

  SocialSharingDialog dialog;
  ASSERT_TRUE(gui_test::showAndActivate(&dialog));
  QTest::mouseClick(dialog.facebookButton(), Qt::LeftButton);
  QTest::mouseClick(dialog.twitterButton(), Qt::LeftButton);
  ASSERT_TRUE(dialog.postButton()->isEnabled());
  gui_test::saveGrab(&dialog, QStringLiteral("sharing_ready_to_post"));
  const std::int64_t before = service().state().count("social_posts");
  QTest::mouseClick(dialog.postButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible()) << "open until an answer comes";
  ASSERT_TRUE(gui_test::waitUntil([&] { return !dialog.isVisible(); }, 30000));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The second answer changes nothing.
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return service().state().count("social_posts") == before + 2; }, 30000));
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(SocialSharingDialogTest, CaptionsFitTheirFaces) {
  SocialSharingDialog dialog;
  ASSERT_TRUE(gui_test::showAndActivate(&dialog));
  for (QPushButton* button : {dialog.cancelButton(), dialog.postButton()}) {
    const QFontMetrics metrics(button->font());
    // The caption's line with the style's 1 px above and 2 px below.
    EXPECT_LE(metrics.height() + 3, button->height()) << button->text().toStdString();
    EXPECT_LT(metrics.horizontalAdvance(button->text()), button->width());
  }
}

TEST_F(SocialSharingDialogTest, CancelRejects) {
  SocialSharingDialog dialog;
  ASSERT_TRUE(gui_test::showAndActivate(&dialog));
  QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

}  // namespace
