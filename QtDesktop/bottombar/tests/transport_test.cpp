// The bottom bar's transport while a song plays: the real core in a
// temporary home, a generated 5 s WAV imported from its music folder, and
// the real player playing it through the headless ALSA device in real time.
// The seek bar, the time labels, Play/Pause, the volume and the download
// stripes are driven as a user (or the synchronisation manager) would.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "audio_renderer/audio_renderer_manager.h"
#include "audio_renderer/ffmpeg_renderer.h"
#include "audio_renderer/tests/renderer_test_audio.h"
#include "audioplayer/testing/alsa_test_device.h"
#include "bottom_view.h"
#include "control_widget.h"
#include "core/dbo_manager.h"
#include "core_home.h"
#include "duration_text.h"
#include "gui_hand_over.h"
#include "gui_test.h"
#include "music_library/collections_manager.h"
#include "music_player/music_player.h"
#include "progress_slider.h"
#include "resources_storage.h"
#include "slider.h"
#include "synchronization/synchronization_manager.h"
#include "track_progress.h"
#include "volume_widget.h"
#include "with_dark_theme.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSongMs = 5000;

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Real time: 44100 stereo 16-bit frames a second.
    device_.use_paced(kRate * 4);
    ASSERT_TRUE(home_.isValid());
    const std::vector<std::int16_t> samples =
        core2::testing::numbered_stereo(static_cast<std::size_t>(kRate) * kSongMs / 1000);
    core2::testing::write_pcm_wav(home_.musicFolder().toStdString() + "/tone.wav", kRate, 2,
                                  samples);
    core_ = std::make_unique<gui_test::StartedCore>(home_);
    ASSERT_TRUE(core_->isValid());
    ASSERT_TRUE(core_->waitForImport());
    ASSERT_EQ(core_->songCount(), 1);
    ASSERT_TRUE(core2::dbo_manager::instance().dbo().select_first_int64("SELECT song_id FROM songs",
                                                                        songId_));
    player().set_renderer(1);
    bar_ = std::make_unique<BottomView>();
    bar_->resize(1000, bar_->sizeHint().height());
    ASSERT_TRUE(gui_test::showAndActivate(bar_.get()));
  }
  void TearDown() override {
    bar_.reset();
    player().shutdown();
    core_.reset();
  }

  static core2::music_player& player() { return core2::music_player::instance(); }
  ProgressSlider* seekBar() const { return bar_->trackProgress()->seekBar(); }
  QPushButton* playButton() const { return bar_->controlWidget()->playButton(); }
  QPushButton* pauseButton() const { return bar_->controlWidget()->pauseButton(); }
  QString labels() const {
    return bar_->trackProgress()->elapsedLabel()->text() + QLatin1Char(' ') +
           bar_->trackProgress()->remainingLabel()->text();
  }
  // The volume of the playing graph.
  static double graphVolume() {
    auto* renderer = static_cast<core2::ffmpeg_renderer*>(
        core2::audio_renderer_manager::instance().get_renderer(1));
    return renderer->graph() != nullptr ? renderer->graph()->volume() : -1.0;
  }
  void playTheSong() {
    std::shared_ptr<core2::song_collection> songs(
        core2::collections_manager::instance().songs_with_ids({songId_}).release());
    ASSERT_TRUE(player().set_music_source(5, songs, 0));
  }
  // Progress of a download as the synchronisation manager reports it, from
  // one of its worker threads.
  static void reportProgress(std::int64_t song, unsigned total, unsigned received) {
    std::thread worker([&] {
      core2::synchronization_manager::instance().notify_stream_progress(song, total, received);
    });
    worker.join();
  }

  core2::testing::alsa_test_device device_;
  WithDarkTheme theme_;
  gui_test::TemporaryHome home_;
  std::unique_ptr<gui_test::StartedCore> core_;
  std::int64_t songId_ = 0;
  std::unique_ptr<BottomView> bar_;
};

TEST_F(TransportTest, PlaySeekPauseVolumeAndDownloadWhileASongPlays) {
  // Nothing to play yet: Play asks for the library's songs, the buttons
  // stay as they are.
  QSignalSpy playAll(bar_.get(), &BottomView::playLibrarySongs);
  playButton()->click();
  EXPECT_EQ(playAll.size(), 1);
  EXPECT_TRUE(playButton()->isVisible());
  EXPECT_FALSE(pauseButton()->isVisible());
  EXPECT_EQ(labels(), QStringLiteral("0:00 -0:00"));

  // The start volume went to the player: 0.5, the middle icon.
  EXPECT_EQ(bar_->volumeWidget()->slider()->value(), 50);
  // Nothing plays: the seek bar's timer does not wake the program.
  EXPECT_FALSE(seekBar()->isTicking());

  playTheSong();
  // The swap comes with the player's notification.
  ASSERT_TRUE(gui_test::waitUntil([&] { return pauseButton()->isVisible(); }, 10000));
  EXPECT_FALSE(playButton()->isVisible());
  EXPECT_DOUBLE_EQ(graphVolume(), 0.5);

  // The seek bar rises with the song.
  EXPECT_TRUE(gui_test::waitUntil([&] { return seekBar()->isTicking(); }, 5000));
  ASSERT_TRUE(gui_test::waitUntil([&] { return seekBar()->maximum() == kSongMs; }, 10000));
  const int early = seekBar()->value();
  ASSERT_TRUE(gui_test::waitUntil([&] { return seekBar()->value() >= early + 200; }, 10000));
  EXPECT_EQ(labels(), QStringLiteral("0:00 -0:05"));
  gui_test::saveGrab(bar_.get(), QStringLiteral("bottom_bar_playing"));

  // Pause: the click only sends the command.
  pauseButton()->click();
  EXPECT_TRUE(pauseButton()->isVisible());
  EXPECT_FALSE(playButton()->isVisible());
  ASSERT_TRUE(gui_test::waitUntil([&] { return playButton()->isVisible(); }, 10000));
  EXPECT_FALSE(pauseButton()->isVisible());
  EXPECT_FALSE(player().is_playing());
  gui_test::saveGrab(bar_.get(), QStringLiteral("bottom_bar_paused"));
  // Paused: the timer stops at its next tick.
  EXPECT_TRUE(gui_test::waitUntil([&] { return !seekBar()->isTicking(); }, 5000));

  // Volume bands: icon and the volume the playing graph gets.
  const struct {
    int value;
    ResourcesStorage::Image icon;
    double volume;
  } volumes[] = {{0, ResourcesStorage::k_volume_0, 0.0},   {30, ResourcesStorage::k_volume_1, 0.3},
                 {31, ResourcesStorage::k_volume_2, 0.31}, {69, ResourcesStorage::k_volume_2, 0.69},
                 {70, ResourcesStorage::k_volume_3, 0.7},  {50, ResourcesStorage::k_volume_2, 0.5}};
  for (const auto& v : volumes) {
    SCOPED_TRACE(v.value);
    bar_->volumeWidget()->slider()->setValue(v.value);
    EXPECT_EQ(bar_->volumeWidget()->iconLabel()->pixmap(Qt::ReturnByValue).cacheKey(),
              ResourcesStorage::instance()->pixmap(v.icon).cacheKey());
    EXPECT_TRUE(gui_test::waitUntil([&] { return graphVolume() == v.volume; })) << graphVolume();
  }

  // Download stripes: on for the current song while parts are missing.
  ProgressSlider* bar = seekBar();
  ASSERT_EQ(bar->trackedSongId(), songId_);
  reportProgress(songId_, 1000, 400);
  ASSERT_TRUE(gui_test::waitUntil([&] { return bar->isAnimating(); }));
  EXPECT_DOUBLE_EQ(bar->downloadFraction(), 0.4);
  gui_test::saveGrab(bar, QStringLiteral("seek_bar_downloading"), 4);
  // A report for a file of size 0 tells nothing: the stripes stay.
  reportProgress(songId_, 0, 0);
  QCoreApplication::processEvents();  // the queued report arrives
  EXPECT_TRUE(bar->isAnimating());
  EXPECT_DOUBLE_EQ(bar->downloadFraction(), 0.4);
  reportProgress(songId_, 1000, 500);
  ASSERT_TRUE(gui_test::waitUntil([&] { return bar->downloadFraction() == 0.5; }));
  EXPECT_TRUE(bar->isAnimating());
  reportProgress(songId_ + 1, 1000, 10);  // another song
  ASSERT_TRUE(gui_test::waitUntil([&] { return !bar->isAnimating(); }));
  EXPECT_DOUBLE_EQ(bar->downloadFraction(), 1.0);
  reportProgress(songId_, 1000, 400);
  ASSERT_TRUE(gui_test::waitUntil([&] { return bar->isAnimating(); }));
  reportProgress(songId_, 1000, 1000);  // complete
  ASSERT_TRUE(gui_test::waitUntil([&] { return !bar->isAnimating(); }));
  EXPECT_DOUBLE_EQ(bar->downloadFraction(), 1.0);
  // Nor with the stripes off: no fraction of nothing is kept.
  for (unsigned received : {0u, 7u}) {
    reportProgress(songId_, 0, received);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isAnimating()) << received;
    EXPECT_DOUBLE_EQ(bar->downloadFraction(), 1.0) << received;
    gui_test::saveGrab(bar, QStringLiteral("seek_bar_empty_download"), 4);
  }
  reportProgress(songId_, 1000, 1000);  // stripes off: only the fraction
  ASSERT_TRUE(gui_test::waitUntil([&] { return bar->downloadFraction() == 1.0; }));
  EXPECT_FALSE(bar->isAnimating());
  EXPECT_FALSE(std::isnan(bar->downloadFraction()));
  // Sizes past 4 GiB cross the thread whole.
  std::thread worker([&] {
    handOverToGui([&] {
      Q_EMIT bar->downloadProgressChanged(songId_, std::size_t{6000000000},
                                          std::size_t{3000000000});
    });
  });
  worker.join();
  ASSERT_TRUE(gui_test::waitUntil([&] { return bar->isAnimating(); }));
  EXPECT_DOUBLE_EQ(bar->downloadFraction(), 0.5);
  bar->animateDownload(false);
  EXPECT_FALSE(bar->isAnimating());
  EXPECT_DOUBLE_EQ(bar->downloadFraction(), 1.0);

  // Play again (the source is set): the player resumes.
  playButton()->click();
  ASSERT_TRUE(gui_test::waitUntil([&] { return pauseButton()->isVisible(); }, 10000));
  ASSERT_TRUE(gui_test::waitUntil([&] { return player().is_playing(); }));

  // Hold the mouse at 60% of the track: the knob jumps there and stays
  // while the song plays on; the labels follow the knob.
  const int x = bar->halfKnob() + bar->trackLength() * 6 / 10;
  const int target = bar->valueFromPosition(x);
  ASSERT_NEAR(target, 3000, 30);
  const QString held = formatDuration(target / 1000) + QStringLiteral(" -") +
                       formatDuration(kSongMs / 1000 - target / 1000);
  gui_test::sendMousePress(bar, QPoint(x, bar->height() / 2));
  EXPECT_EQ(bar->value(), target);
  EXPECT_EQ(labels(), held);
  const std::int64_t heldAt = player().position();
  ASSERT_LT(heldAt, target - 500);
  ASSERT_TRUE(gui_test::waitUntil([&] { return player().position() >= heldAt + 300; }, 10000));
  EXPECT_EQ(bar->value(), target);
  EXPECT_EQ(labels(), held);

  // Release: the player seeks there at once.
  gui_test::sendMouseRelease(bar, QPoint(x, bar->height() / 2));
  EXPECT_NEAR(static_cast<double>(player().position()), target, 50.0);
  ASSERT_TRUE(gui_test::waitUntil([&] { return bar->value() >= target + 200; }, 10000));
  EXPECT_LT(bar->value(), kSongMs);
  pauseButton()->click();
  ASSERT_TRUE(gui_test::waitUntil([&] { return playButton()->isVisible(); }, 10000));

  // The labels, on the slider's own update.
  const struct {
    int maximum, value;
    const char* text;
  } times[] = {{5000, 1999, "0:01 -0:04"},
               {3665000, 0, "0:00 -1:01:05"},
               {5000, 5000, "0:05 -0:00"},
               {36000000, 35999999, "9:59:59 -0:01"}};
  for (const auto& t : times) {
    bar->setRange(0, t.maximum);
    bar->setValue(t.value);
    Q_EMIT bar->sliderUpdated();
    EXPECT_EQ(labels(), QString::fromLatin1(t.text));
  }
  // The labels are wide enough for ten hours: the seek bar does not move.
  EXPECT_GE(bar_->trackProgress()->elapsedLabel()->width(),
            bar_->trackProgress()->elapsedLabel()->fontMetrics().horizontalAdvance(
                QStringLiteral("9:59:59")));
}

// The sound device dies a second into the song (a pipe whose reader goes,
// as a headset unplugged or a crashed sound server), taking that second in
// real time or at once (before the bar's first tick): the bar shows Play,
// as after a pause, with the time where the sound stopped and the song's
// length; Play on a working device goes on from there. The bar had shown
// Pause and a clock standing still while nothing played, until a restart;
// and then "0:00 -0:00" when the device died before the bar's first tick.
class DeviceDeathTest : public TransportTest, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Pace, DeviceDeathTest, ::testing::Values(kRate * 4, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param > 0 ? "RealTime" : "AtOnce");
                         });

TEST_P(DeviceDeathTest, ADeviceThatDiesShowsPlayAndPlayGoesOn) {
  device_.use_dying(kRate * 4, GetParam());
  std::atomic<int> lost{0};
  boost::signals2::scoped_connection c = player().connect_output_lost([&] { ++lost; });
  playTheSong();
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return lost.load() == 1 && playButton()->isVisible() && !seekBar()->isTicking(); },
      10000));
  EXPECT_FALSE(pauseButton()->isVisible());
  EXPECT_FALSE(player().is_playing());
  const std::int64_t stoppedAt = player().position();
  ASSERT_GE(stoppedAt, 1000);
  ASSERT_LT(stoppedAt, kSongMs);
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return std::abs(seekBar()->value() - static_cast<int>(stoppedAt)) < 300; }, 10000))
      << seekBar()->value() << " " << stoppedAt;
  EXPECT_EQ(seekBar()->maximum(), kSongMs);
  const int stoppedSecond = static_cast<int>(stoppedAt / 1000);
  EXPECT_EQ(labels(), formatDuration(stoppedSecond) + QStringLiteral(" -") +
                          formatDuration(kSongMs / 1000 - stoppedSecond));
  gui_test::saveGrab(bar_.get(), QStringLiteral("bottom_bar_device_died"));

  device_.use_paced(kRate * 4);
  playButton()->click();
  ASSERT_TRUE(gui_test::waitUntil([&] { return pauseButton()->isVisible(); }, 10000));
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return player().is_playing() && seekBar()->value() >= stoppedAt + 200; }, 10000));
  EXPECT_EQ(lost.load(), 1);
  gui_test::saveGrab(bar_.get(), QStringLiteral("bottom_bar_device_back"));
}

}  // namespace
