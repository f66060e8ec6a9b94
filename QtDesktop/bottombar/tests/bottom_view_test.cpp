// The bottom bar offscreen: the message queue's rotation on its own, the
// status line's slides and their pending cap, and the state toggles
// against the real player of a core started in a temporary home.
#include <gtest/gtest.h>

#include <QParallelAnimationGroup>
#include <QSignalSpy>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "bottom_most_widget.h"
#include "bottom_view.h"
#include "core_home.h"
#include "gui_test.h"
#include "message_queue.h"
#include "music_player/music_player.h"
#include "state_button.h"
#include "theme_manager.h"
#include "with_dark_theme.h"

namespace {

StatusMessage message(int count, const char* text) {
  StatusMessage m;
  m.count = count;
  m.text = QString::fromLatin1(text);
  return m;
}

// The texts of the queue in rotation order, the current one in brackets.
QString describe(const MessageQueue& queue) {
  QStringList parts;
  for (const auto& entry : queue.entries()) {
    parts.append(entry.first == queue.currentId() ? QLatin1Char('[') + entry.second.text + ']'
                                                  : entry.second.text);
  }
  return parts.join(QLatin1Char(' '));
}

// Each script runs on a fresh queue: "+Xn" adds message X with count n
// ("+X-" count -1), ">" advances, "-X" removes X (which must be queued);
// after every step the queue must read as `after`.
TEST(MessageQueue, RotationScripts) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> steps;  // step, queue after it
  } scripts[] = {
      {"count 1 shows once", {{"+A1", "[A]"}, {">", ""}, {">", ""}}},
      {"count 2 two rotations", {{"+A2", "[A]"}, {">", "[A]"}, {">", ""}}},
      {"count -1 until removed", {{"+A-", "[A]"}, {">", "[A]"}, {">", "[A]"}, {"-A", ""}}},
      {"a new message goes before the current one",
       {{"+A-", "[A]"}, {"+B-", "[B] A"}, {">", "B [A]"}, {"+C1", "B [C] A"}}},
      {"two rotate", {{"+A-", "[A]"}, {"+B-", "[B] A"}, {">", "B [A]"}, {">", "[B] A"}}},
      {"removing the current entry moves to the next",
       {{"+A-", "[A]"},
        {"+B-", "[B] A"},
        {"+C-", "[C] B A"},
        {"-C", "[B] A"},
        {">", "B [A]"},
        {"-A", "[B]"},
        {"-B", ""}}},
      {"removing another entry keeps the current one",
       {{"+A-", "[A]"}, {"+B-", "[B] A"}, {"-A", "[B]"}}},
      {"spent entries are dropped, the rest keep turning",
       {{"+A-", "[A]"},
        {"+B1", "[B] A"},
        {">", "[A]"},
        {"+C2", "[C] A"},
        {">", "C [A]"},
        {">", "[C] A"},
        {">", "[A]"}}},
  };
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.name);
    MessageQueue queue;
    std::map<QChar, int> ids;
    for (const auto& step : script.steps) {
      const QString op = QString::fromLatin1(step.first);
      if (op[0] == '+') {
        const int count = op[2] == '-' ? -1 : op.mid(2).toInt();
        ids[op[1]] = queue.add(message(count, QString(op[1]).toLatin1().constData()));
      } else if (op[0] == '-') {
        EXPECT_TRUE(queue.remove(ids[op[1]])) << step.first;
        EXPECT_FALSE(queue.remove(ids[op[1]])) << step.first;
      } else {
        queue.advance();
      }
      EXPECT_EQ(describe(queue), QString::fromLatin1(step.second)) << step.first;
    }
    if (queue.isEmpty()) {
      EXPECT_EQ(queue.currentId(), -1);
      EXPECT_TRUE(queue.current().isEmpty());
    }
  }
}

TEST(MessageQueue, IdsCountUpAndWrapAfterTheLastPositiveBelowTheMaximum) {
  MessageQueue queue;
  EXPECT_EQ(queue.add(message(1, "a")), 0);
  EXPECT_EQ(queue.add(message(1, "b")), 1);
  queue.setNextId(2147483645);
  EXPECT_EQ(queue.add(message(1, "c")), 2147483645);
  EXPECT_EQ(queue.add(message(1, "d")), 2147483646);
  EXPECT_EQ(queue.add(message(1, "e")), 0);
  EXPECT_FALSE(queue.remove(12345));
}

// A started core (the player reads its modes from the settings) and the
// bar in the dark theme.
class BottomViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core_.isValid());
    ASSERT_TRUE(core_.waitForImport());
    bar_ = std::make_unique<BottomView>();
    bar_->resize(900, bar_->sizeHint().height());
    ASSERT_TRUE(gui_test::showAndActivate(bar_.get()));
  }
  void TearDown() override {
    bar_.reset();
    core2::music_player::instance().shutdown();
  }

  int animationGroups() const {
    return bar_->statusLine()->findChildren<QParallelAnimationGroup*>().size();
  }

  WithDarkTheme theme_;
  gui_test::TemporaryHome home_;
  gui_test::StartedCore core_{home_};
  std::unique_ptr<BottomView> bar_;
};

TEST_F(BottomViewTest, ElevenMessagesDuringOneSlideLeaveTenPending) {
  gui_test::ShortAnimations shorter;
  BottomMostWidget* line = bar_->statusLine();
  EXPECT_FALSE(bar_->rotationTimer()->isActive());
  bar_->addMessage(1, QStringLiteral("first"), QPixmap());
  EXPECT_TRUE(line->isSliding());
  EXPECT_TRUE(bar_->rotationTimer()->isActive());
  for (int i = 0; i < 11; ++i) bar_->addMessage(1, QStringLiteral("message %1").arg(i), QPixmap());
  EXPECT_EQ(line->pendingCount(), BottomMostWidget::kMaxPending);
  EXPECT_EQ(bar_->messages().size(), 12);  // the queue keeps all of them
  // The pending ones slide in one after the other; every slide's group goes.
  // The line ends on the bar's current message, the last one added: the
  // oldest waiting one made room for it.
  ASSERT_TRUE(gui_test::waitUntil([&] { return !line->isSliding() && line->pendingCount() == 0; }));
  EXPECT_TRUE(gui_test::waitUntil([&] { return animationGroups() == 0; }));
  EXPECT_EQ(line->text(), QStringLiteral("message 10"));
  EXPECT_EQ(line->text(), bar_->shownMessage());

  // Each message shows once: advancing past the last shows the empty entry.
  // (The steps come 6 s apart in the program: each slide has ended.)
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(bar_->rotationTimer()->isActive()) << i;
    QMetaObject::invokeMethod(bar_.get(), "showNextMessage");
    ASSERT_TRUE(gui_test::waitUntil([&] { return !line->isSliding(); }));
    EXPECT_EQ(line->text(), bar_->shownMessage()) << i;
  }
  EXPECT_TRUE(bar_->messages().isEmpty());
  EXPECT_FALSE(bar_->rotationTimer()->isActive());
  ASSERT_TRUE(gui_test::waitUntil([&] { return !line->isSliding() && line->pendingCount() == 0; }));
  EXPECT_TRUE(line->text().isEmpty());
  EXPECT_TRUE(gui_test::waitUntil([&] { return animationGroups() == 0; }));
}

TEST_F(BottomViewTest, ProcessMessagesAlternateAndRemovingTheShownOneShowsTheOther) {
  gui_test::ShortAnimations shorter;
  const int importing = bar_->addMessage(-1, QStringLiteral("Importing Songs ..."), QPixmap());
  const int syncing = bar_->addMessage(
      -1, QStringLiteral("Synching ..."),
      QPixmap(ThemeManager::instance()->imagePath(QStringLiteral("status_sync_01.png"))));
  ASSERT_TRUE(gui_test::waitUntil([&] { return !bar_->statusLine()->isSliding(); }));
  gui_test::saveGrab(bar_.get(), QStringLiteral("bottom_bar_status_message"));
  EXPECT_EQ(bar_->shownMessage(), QStringLiteral("Synching ..."));
  QMetaObject::invokeMethod(bar_.get(), "showNextMessage");
  EXPECT_EQ(bar_->shownMessage(), QStringLiteral("Importing Songs ..."));
  QMetaObject::invokeMethod(bar_.get(), "showNextMessage");
  EXPECT_EQ(bar_->shownMessage(), QStringLiteral("Synching ..."));
  EXPECT_TRUE(bar_->removeMessage(syncing));
  EXPECT_FALSE(bar_->removeMessage(syncing));
  EXPECT_EQ(bar_->shownMessage(), QStringLiteral("Importing Songs ..."));
  ASSERT_TRUE(gui_test::waitUntil([&] {
    return bar_->statusLine()->text() == QStringLiteral("Importing Songs ...") &&
           !bar_->statusLine()->isSliding();
  }));
  EXPECT_TRUE(bar_->rotationTimer()->isActive());
  EXPECT_EQ(bar_->rotationTimer()->interval(), 6000);
  EXPECT_TRUE(bar_->removeMessage(importing));
  EXPECT_FALSE(bar_->rotationTimer()->isActive());
  EXPECT_TRUE(bar_->shownMessage().isEmpty());
}

TEST_F(BottomViewTest, RepeatAndShuffleCycleThePlayersModes) {
  core2::music_player& player = core2::music_player::instance();
  EXPECT_EQ(bar_->repeatButton()->state(), player.repeat_mode());
  EXPECT_EQ(bar_->shuffleButton()->state(), player.shuffle_mode());
  EXPECT_EQ(bar_->repeatButton()->toolTip(), QStringLiteral("Repeat Off"));
  EXPECT_EQ(bar_->shuffleButton()->toolTip(), QStringLiteral("Shuffle Off"));
  const struct {
    StateButton* button;
    std::function<int()> mode;
    std::vector<std::pair<int, const char*>> clicks;  // mode and tooltip after each click
  } cases[] = {
      {bar_->repeatButton(),
       [&] { return player.repeat_mode(); },
       {{1, "Repeat One"}, {2, "Repeat All"}, {0, "Repeat Off"}}},
      {bar_->shuffleButton(),
       [&] { return player.shuffle_mode(); },
       {{1, "Random Shuffle"},
        {2, "Seeded Shuffle"},
        {3, "Harmovanta Shuffle"},
        {0, "Shuffle Off"}}},
  };
  for (const auto& c : cases) {
    for (const auto& click : c.clicks) {
      c.button->click();
      EXPECT_EQ(c.button->state(), click.first);
      EXPECT_EQ(c.button->toolTip(), QString::fromLatin1(click.second));
      // The mode is set by a command on the player's thread.
      EXPECT_TRUE(gui_test::waitUntil([&] { return c.mode() == click.first; }))
          << "mode " << c.mode() << " expected " << click.first;
    }
  }
}

TEST_F(BottomViewTest, TogglesAskTheWindowAndNowPlayingNeedsASong) {
  QSignalSpy equalizer(bar_.get(), &BottomView::showHideEqualizer);
  QSignalSpy queue(bar_.get(), &BottomView::showHidePlayQueue);
  QSignalSpy nowPlaying(bar_.get(), &BottomView::showHideNowPlaying);
  bar_->equalizerButton()->click();
  bar_->playQueueButton()->click();
  ASSERT_EQ(equalizer.size(), 1);
  EXPECT_TRUE(equalizer[0][0].toBool());
  EXPECT_EQ(bar_->equalizerButton()->toolTip(), QStringLiteral("Hide Equalizer"));
  ASSERT_EQ(queue.size(), 1);
  EXPECT_TRUE(queue[0][0].toBool());
  EXPECT_EQ(bar_->playQueueButton()->toolTip(), QStringLiteral("Hide Play Queue"));
  bar_->equalizerButton()->click();
  ASSERT_EQ(equalizer.size(), 2);
  EXPECT_FALSE(equalizer[1][0].toBool());
  EXPECT_EQ(bar_->equalizerButton()->toolTip(), QStringLiteral("Show Equalizer"));

  // The main window's calls change the state only.
  bar_->setPlayQueueOff();
  EXPECT_EQ(bar_->playQueueButton()->state(), 0);
  EXPECT_EQ(bar_->playQueueButton()->toolTip(), QStringLiteral("Hide Play Queue"));
  bar_->setNowPlayingOn();
  EXPECT_EQ(bar_->nowPlayingButton()->state(), 1);
  bar_->setNowPlayingOff();
  bar_->equalizerButton()->click();
  bar_->setEqualizerOff();
  EXPECT_EQ(bar_->equalizerButton()->state(), 0);
  EXPECT_EQ(queue.size(), 1);
  EXPECT_EQ(equalizer.size(), 3);

  // Nothing has played: the now-playing toggle stays off and asks nothing.
  ASSERT_EQ(core2::music_player::instance().current_song().id, 0);
  bar_->nowPlayingButton()->click();
  EXPECT_EQ(bar_->nowPlayingButton()->state(), 0);
  EXPECT_EQ(bar_->nowPlayingButton()->toolTip(), QStringLiteral("Show Now Playing"));
  EXPECT_EQ(nowPlaying.size(), 0);
}

}  // namespace
