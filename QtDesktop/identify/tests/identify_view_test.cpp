// Journeys through the identify tab against the real core: the fake
// microphone plays an excerpt of a song the stand-in web service knows (or
// noise), the user presses the button, the recording runs for its 8
// seconds, the fingerprinter asks the stand-in, and the tab shows the
// outcome: the recognised song's detail view with its artwork and a row in
// History, or the texts of the failures. Also the recording view's layout
// in small windows and the History row's date. Grabs go to
// <build>/gui_grabs.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QtTest>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audioplayer/testing/alsa_test_device.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_home.h"
#include "double_view.h"
#include "fingerprinter/testing/catalogue_song.h"
#include "gui_test.h"
#include "history_song_item.h"
#include "identify/fingerprinter.h"
#include "identify/recorder_factory.h"
#include "identify/recorder_holder.h"
#include "identify_mini_view.h"
#include "identify_view.h"
#include "list_model.h"
#include "list_view.h"
#include "navigation_bar.h"
#include "np_artwork.h"
#include "recording_view.h"
#include "text_widget.h"
#include "theme_manager.h"
#include "web_service.h"
#include "with_dark_theme.h"

namespace {

using core2::testing::catalogue_song;

// The artwork the stand-in serves for the song: an orange square.
const QColor kArtColour(230, 120, 30);

QByteArray artworkPng() {
  QImage image(300, 300, QImage::Format_RGB32);
  image.fill(kArtColour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

std::vector<std::int16_t> whiteNoise(double seconds) {
  std::mt19937 random(3);
  std::normal_distribution<double> white(0, 6000);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 11025));
  for (auto& s : samples)
    s = static_cast<std::int16_t>(std::clamp(white(random), -32768.0, 32767.0));
  return samples;
}

// Notes, as each message box shows, its title and the recording view's
// state at that moment.
class BoxWatcher : public QObject {
 public:
  explicit BoxWatcher(const RecordingView* view) : view_(view) { qApp->installEventFilter(this); }
  ~BoxWatcher() override { qApp->removeEventFilter(this); }
  QStringList titles;
  std::vector<int> states;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(object)) {
        titles << box->windowTitle();
        states.push_back(view_->state());
      }
    }
    return false;
  }

 private:
  const RecordingView* view_;
};

class IdentifyViewTest : public ::testing::Test {
 protected:
  void TearDown() override {
    view_.reset();
    core_.reset();
    home_.reset();
  }

  // The core in a new home with the fake microphone hearing `heard`, the
  // stand-in knowing the song and its artwork, and the tab shown.
  void start(const std::vector<std::int16_t>& heard) {
    home_ = std::make_unique<gui_test::TemporaryHome>();
    ASSERT_TRUE(home_->isValid());
    const std::string fixture = home_->path().toStdString() + "/microphone.raw";
    std::ofstream(fixture, std::ios::binary)
        .write(reinterpret_cast<const char*>(heard.data()),
               static_cast<std::streamsize>(heard.size() * 2));
    device_.use_microphone(fixture);
    core_ = std::make_unique<gui_test::StartedCore>(*home_);
    ASSERT_TRUE(core_->isValid());
    ASSERT_TRUE(core_->waitForImport());
    std::string error;
    ASSERT_TRUE(service().state().seed(song_.seed(), &error)) << error;
    picojson::object art, link;
    art["name"] = picojson::value("blue-hour.png");
    art["contentType"] = picojson::value("image/png");
    art["data"] = picojson::value(artworkPng().toStdString());
    link["serverId"] = picojson::value(catalogue_song::server_id);
    link["art"] = picojson::value("blue-hour.png");
    link["width"] = picojson::value(300.0);
    link["height"] = picojson::value(300.0);
    picojson::object seed;
    seed["art"] = picojson::value(picojson::array{picojson::value(art)});
    seed["artworks"] = picojson::value(picojson::array{picojson::value(link)});
    ASSERT_TRUE(service().state().seed(picojson::value(seed), &error)) << error;
    // As the program's core bridge does at start-up.
    core2::register_portaudio_recorder();
    core2::recorder_holder::instance().create_recorder(core2::portaudio_recorder_id);

    view_ = std::make_unique<IdentifyView>();
    view_->resize(1000, 600);
    ASSERT_TRUE(gui_test::showAndActivate(view_.get()));
  }

  stand_in::web_service& service() { return core_->service(); }
  RecordingView* recording() const { return view_->recordingView(); }
  QString label() const { return recording()->label()->text(); }
  void press() { QTest::mouseClick(recording()->button(), Qt::LeftButton); }
  int historyRows() const { return view_->historyList()->model()->rowCount(); }
  // The detail view in the right pane; null when another view stands there.
  identify_mini_view* rightMiniView() const {
    return dynamic_cast<identify_mini_view*>(view_->doubleView()->nextWidget());
  }
  bool settled() const { return !view_->doubleView()->isSliding(); }

  // Presses the button and waits for the end of the 8 s recording.
  void recordEightSeconds() {
    press();
    ASSERT_EQ(RecordingView::kListening, recording()->state());
    ASSERT_TRUE(gui_test::waitUntil(
        [&] { return recording()->state() != RecordingView::kListening; }, 20000));
  }

  core2::testing::alsa_test_device device_;
  WithDarkTheme theme_;
  gui_test::ShortAnimations animations_;
  const catalogue_song song_;
  std::unique_ptr<gui_test::TemporaryHome> home_;
  std::unique_ptr<gui_test::StartedCore> core_;
  std::unique_ptr<IdentifyView> view_;
};

TEST_F(IdentifyViewTest, ASongPlayingInTheRoomIsRecognisedAndKeptInHistory) {
  start(song_.excerpt(5.3, 10));
  ASSERT_FALSE(HasFatalFailure());
  // The tab as the user first sees it.
  EXPECT_EQ(RecordingView::kIdle, recording()->state());
  EXPECT_EQ(QStringLiteral("Click to Sonquira"), label());
  EXPECT_FALSE(recording()->isAnimating());
  EXPECT_EQ(QStringLiteral("Sonquira"), view_->navigationBar()->leftText());
  EXPECT_EQ(QStringLiteral("History"), view_->navigationBar()->rightText());
  EXPECT_EQ(0, historyRows());
  gui_test::saveGrab(view_.get(), QStringLiteral("identify_idle"));

  press();
  EXPECT_EQ(RecordingView::kListening, recording()->state());
  EXPECT_EQ(QStringLiteral("Listening..."), label());
  EXPECT_TRUE(recording()->isAnimating());
  const QFileInfo file(QString::fromStdString(recording()->recordingPath()));
  EXPECT_EQ(QDir(core_->dataFolder() + QStringLiteral("/identify")).absolutePath(),
            file.absolutePath());
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\.raw$")).match(file.fileName()).hasMatch())
      << file.fileName().toStdString();
  // The ring turns while the microphone fills the file.
  const double angle = recording()->angle();
  ASSERT_TRUE(gui_test::waitUntil([&] { return QFileInfo(file.filePath()).size() > 20000; }));
  EXPECT_GT(recording()->angle(), angle);
  gui_test::saveGrab(view_.get(), QStringLiteral("identify_listening"));

  ASSERT_TRUE(gui_test::waitUntil([&] { return recording()->state() != RecordingView::kListening; },
                                  20000));
  ASSERT_TRUE(
      gui_test::waitUntil([&] { return recording()->state() == RecordingView::kSuccess; }, 30000))
      << "state " << recording()->state() << ", label " << label().toStdString();
  EXPECT_EQ(QStringLiteral("Success"), label());

  // The detail view slid in right of History, and History holds the row.
  ASSERT_TRUE(gui_test::waitUntil([&] { return settled() && rightMiniView() != nullptr; }));
  identify_mini_view* detail = rightMiniView();
  EXPECT_EQ(view_->historyList(), view_->doubleView()->currentWidget());
  EXPECT_EQ(QStringLiteral("Blue Hour"), detail->titleLine()->fullText());
  EXPECT_EQ(QStringLiteral("Test Band"), detail->artistLine()->fullText());
  EXPECT_EQ(QStringLiteral("Generated"), detail->albumLine()->fullText());
  EXPECT_EQ(QStringLiteral("History"), view_->navigationBar()->leftText());
  EXPECT_EQ(QStringLiteral("Blue Hour"), view_->navigationBar()->rightText());
  ASSERT_TRUE(gui_test::waitUntil([&] { return historyRows() == 1; }));
  {
    const std::shared_ptr<Item> row = itemAt(view_->historyList()->model()->index(0, 0));
    auto* history = qobject_cast<HistorySongItem*>(row.get());
    ASSERT_NE(nullptr, history);
    const QStringList lines = history->textLines();
    ASSERT_EQ(4, lines.size());
    EXPECT_EQ(QStringLiteral("Blue Hour"), lines[0]);
    EXPECT_EQ(QStringLiteral("Test Band"), lines[1]);
    EXPECT_EQ(QStringLiteral("Generated"), lines[2]);
    EXPECT_EQ(taggedOnText(std::time(nullptr)), lines[3]);
  }
  // The recording is gone once uploaded.
  EXPECT_TRUE(gui_test::waitUntil([&] { return !file.exists(); }));

  // The artwork the stand-in serves arrives in the open detail view and in
  // the History row.
  auto artColour = [](const QPixmap& picture) {
    return picture.isNull() ? QColor() : picture.toImage().pixelColor(picture.rect().center());
  };
  EXPECT_TRUE(gui_test::waitUntil(
      [&] { return artColour(detail->artwork()->pixmap()) == kArtColour; }, 20000));
  EXPECT_TRUE(gui_test::waitUntil([&] {
    const std::shared_ptr<Item> row = itemAt(view_->historyList()->model()->index(0, 0));
    auto* history = qobject_cast<HistorySongItem*>(row.get());
    return history != nullptr && artColour(history->artwork()) == kArtColour;
  }));
  gui_test::saveGrab(view_.get(), QStringLiteral("identify_recognised"));

  // A click on the History row shows the song again in a new detail view.
  QPointer<identify_mini_view> first(detail);
  ASSERT_TRUE(gui_test::clickRow(view_->historyList(), 0));
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return settled() && rightMiniView() != nullptr && rightMiniView() != first; }));
  EXPECT_EQ(QStringLiteral("Blue Hour"), rightMiniView()->titleLine()->fullText());
  EXPECT_EQ(view_->historyList(), view_->doubleView()->currentWidget());
  EXPECT_TRUE(gui_test::waitUntil(
      [&] { return artColour(rightMiniView()->artwork()->pixmap()) == kArtColour; }));

  // A song read before its artwork was assigned, opened after the report
  // went out, still shows the artwork.
  {
    core2::recognized_song_metadata stale = rightMiniView()->song();
    stale.artwork_file_name.clear();
    identify_mini_view late;
    late.resize(500, 568);
    late.fill(stale);
    EXPECT_EQ(kArtColour, artColour(late.artwork()->pixmap()));
  }

  // Home goes back to the recording view; a click there starts over.
  QTest::mouseClick(view_->navigationBar()->homeButton(), Qt::LeftButton);
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return settled() && view_->doubleView()->currentWidget() == recording(); }));
  const int counter = recording()->counter();
  press();
  EXPECT_EQ(RecordingView::kIdle, recording()->state());
  EXPECT_EQ(QStringLiteral("Click to Sonquira"), label());
  EXPECT_EQ(counter + 1, recording()->counter());

  // From there a History row slides History to the left and opens the song
  // right of it.
  ASSERT_TRUE(gui_test::clickRow(view_->historyList(), 0));
  ASSERT_TRUE(gui_test::waitUntil([&] {
    return settled() && view_->doubleView()->currentWidget() == view_->historyList() &&
           rightMiniView() != nullptr;
  }));
  EXPECT_EQ(QStringLiteral("Blue Hour"), rightMiniView()->titleLine()->fullText());
}

// Identifications that end without a song: what the user is told.
struct FailureCase {
  const char* name;
  bool noise;         // the microphone hears noise rather than the song
  bool dropQuestion;  // the stand-in hangs up on the recognition question
  int failCode;       // the stand-in answers the question with this error
  int state;          // where the view ends
  const char* label;
  const char* box;  // the message box's text; null: none
};

class IdentifyFailureTest : public IdentifyViewTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(IdentifyFailureTest, TheOutcomeIsShown) {
  const FailureCase& c = GetParam();
  start(c.noise ? whiteNoise(10) : song_.excerpt(5.3, 10));
  ASSERT_FALSE(HasFatalFailure());
  if (c.failCode != 0) {
    stand_in::scripted_failure failure;
    failure.method = "song_recognize";
    failure.code = c.failCode;
    failure.message = "refused";
    failure.times = 0;
    ASSERT_TRUE(service().fail(failure));
  }
  gui_test::ModalBoxAnswerer answerer;
  BoxWatcher watcher(recording());
  recordEightSeconds();
  ASSERT_FALSE(HasFatalFailure());
  if (c.dropQuestion) {
    // The upload goes through; the question after it gets no reply.
    stand_in::scripted_reply dropped;
    dropped.path = "/service.php";
    dropped.drop = true;
    ASSERT_TRUE(service().script(dropped));
  }
  EXPECT_EQ(RecordingView::kFingerprinting, recording()->state());
  EXPECT_EQ(QStringLiteral("Fingerprinting..."), label());
  ASSERT_TRUE(gui_test::waitUntil([&] { return recording()->state() == c.state; }, 30000))
      << "state " << recording()->state() << ", label " << label().toStdString();
  EXPECT_EQ(QString::fromLatin1(c.label), label());
  if (c.box != nullptr) {
    EXPECT_EQ(QStringList{QString::fromLatin1(c.box)}, answerer.texts());
    EXPECT_EQ(QStringList{QStringLiteral("Sonquira")}, watcher.titles);
    // The box shows before the ring turns red.
    EXPECT_EQ(std::vector<int>{RecordingView::kFingerprinting}, watcher.states);
  } else {
    EXPECT_EQ(0, answerer.count());
  }
  EXPECT_EQ(view_->historyList(), view_->doubleView()->nextWidget());
  EXPECT_EQ(0, historyRows());
  gui_test::saveGrab(view_.get(), QStringLiteral("identify_") + QLatin1String(c.name));
  press();
  EXPECT_EQ(RecordingView::kIdle, recording()->state());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, IdentifyFailureTest,
    ::testing::Values(FailureCase{"not_recognised", true, false, 0, RecordingView::kFailed,
                                  "Sonquira Failed", nullptr},
                      FailureCase{"no_reply", false, true, 0, RecordingView::kError,
                                  "Error Occured", "Internet connection failed. Try again later."},
                      FailureCase{"server_error", false, false, 5001, RecordingView::kError,
                                  "Error Occured", "Server error (-5001)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A click while listening stops the recording at once; a click while the
// recording is being identified returns to idle, and the outcome that
// still arrives is kept in History without taking the tab to "Success".
// An input far faster than real time (ALSA's null device as the
// microphone) once filled 2 GB in the 8 s and then fingerprinted for
// minutes: the tab gives up at once with its error state, and the file
// holds at most 8 s.
TEST_F(IdentifyViewTest, AnInputFasterThanRealTimeEndsInTheErrorStateAtOnce) {
  start(song_.excerpt(5.3, 10));
  ASSERT_FALSE(HasFatalFailure());
  device_.use_null_microphone();
  core2::recorder_holder::instance().create_recorder(core2::portaudio_recorder_id);
  QElapsedTimer clock;
  clock.start();
  press();
  ASSERT_TRUE(gui_test::waitUntil([&] { return recording()->state() != RecordingView::kListening; },
                                  20000));
  EXPECT_EQ(RecordingView::kError, recording()->state());
  EXPECT_LT(clock.elapsed(), 5000) << "it listened the whole 8 s";
  EXPECT_FALSE(core2::recorder_holder::instance().is_recording());
  const QDir folder(QString::fromStdString(
      core2::settings_store::instance().get_string(core2::settings_keys::identify_path)));
  for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("*.raw")}, QDir::Files))
    EXPECT_LE(file.size(), 88200 * 2) << file.fileName().toStdString();
}

TEST_F(IdentifyViewTest, AClickCancelsTheIdentificationInProgress) {
  start(song_.excerpt(5.3, 10));
  ASSERT_FALSE(HasFatalFailure());
  press();
  ASSERT_EQ(RecordingView::kListening, recording()->state());
  ASSERT_TRUE(core2::recorder_holder::instance().is_recording());
  press();
  EXPECT_EQ(RecordingView::kIdle, recording()->state());
  EXPECT_FALSE(recording()->isAnimating());
  EXPECT_FALSE(core2::recorder_holder::instance().is_recording());

  recordEightSeconds();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(RecordingView::kFingerprinting, recording()->state());
  press();
  EXPECT_EQ(RecordingView::kIdle, recording()->state());
  ASSERT_TRUE(gui_test::waitUntil([&] { return historyRows() == 1; }, 30000));
  // Let the dropped outcome's queued signal arrive.
  gui_test::waitUntil([] { return false; }, 200);
  EXPECT_EQ(RecordingView::kIdle, recording()->state());
  EXPECT_EQ(view_->historyList(), view_->doubleView()->nextWidget());
}

// A recording that cannot start (here: no identify folder) turns the ring
// red at once, without a box.
TEST_F(IdentifyViewTest, ARecordingThatCannotStartEndsInError) {
  start(song_.excerpt(5.3, 10));
  ASSERT_FALSE(HasFatalFailure());
  core2::settings_store::instance().set_string(
      core2::settings_keys::identify_path, home_->path().toStdString() + "/no-such-folder", false);
  gui_test::ModalBoxAnswerer answerer;
  press();
  EXPECT_EQ(RecordingView::kError, recording()->state());
  EXPECT_EQ(QStringLiteral("Error Occured"), label());
  EXPECT_FALSE(core2::recorder_holder::instance().is_recording());
  gui_test::waitUntil([] { return false; }, 100);
  EXPECT_EQ(0, answerer.count());
  press();
  EXPECT_EQ(RecordingView::kIdle, recording()->state());
}

// The recording ends while another identification is still being
// fingerprinted: the fingerprinter refuses it at once and the ring turns
// red, the GUI thread never waiting for the other one.
TEST_F(IdentifyViewTest, ARecordingEndingWhileAnotherIsIdentifiedEndsInErrorAtOnce) {
  start(song_.excerpt(5.3, 10));
  ASSERT_FALSE(HasFatalFailure());
  // The other identification: too short for a fingerprint, it ends on its
  // own thread, where its completion holds it until released (by the test,
  // or after 10 s by the watchdog, should the view wait for it).
  const std::string other = home_->path().toStdString() + "/other.raw";
  std::ofstream(other, std::ios::binary).write(std::string(2000, '\0').data(), 2000);
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(core2::fingerprinter::instance().identify_recording(
      other, 11025, 1, false,
      [&entered, released](int, std::int64_t, int) {
        entered.set_value();
        released.wait_for(std::chrono::seconds(10));
      },
      -1, 0));
  ASSERT_EQ(std::future_status::ready, entered.get_future().wait_for(std::chrono::seconds(30)));

  press();
  ASSERT_EQ(RecordingView::kListening, recording()->state());
  QElapsedTimer clock;
  clock.start();
  recording()->identifyRecording();  // what the 8 s timer calls
  const qint64 took = clock.elapsed();
  release.set_value();
  EXPECT_LT(took, 5000) << "the GUI thread waited for the other identification";
  EXPECT_EQ(RecordingView::kError, recording()->state());
  EXPECT_EQ(QStringLiteral("Error Occured"), label());
  EXPECT_FALSE(core2::recorder_holder::instance().is_recording());
  gui_test::saveGrab(view_.get(), QStringLiteral("identify_refused_while_another_runs"));
}

// The recording view alone, in windows of several sizes: the ring never
// above the top edge, the label 36 px under the button or on the bottom
// edge when there is no room for that.
struct LayoutCase {
  int width;
  int height;
  bool labelOnBottomEdge;
};

class RecordingLayoutTest : public ::testing::TestWithParam<LayoutCase> {
 protected:
  WithDarkTheme theme_;
};

TEST_P(RecordingLayoutTest, RingAndLabelStayInside) {
  const LayoutCase& c = GetParam();
  RecordingView view;
  view.resize(c.width, c.height);
  ASSERT_TRUE(gui_test::showAndActivate(&view));
  const int ringHalf =
      ThemeManager::instance()->pixmap(QStringLiteral("sonquira_ring_default.png")).height() / 2;
  EXPECT_GE(view.ringCenter().y() - ringHalf, 0);
  const QRect button = view.button()->geometry();
  EXPECT_EQ(view.ringCenter(), button.topLeft() + QPoint(button.width() / 2, button.height() / 2));
  const QRect label = view.label()->geometry();
  EXPECT_EQ((view.width() - label.width()) / 2, label.x());
  if (c.labelOnBottomEdge) {
    EXPECT_EQ(view.height(), label.bottom() + 1);
  } else {
    EXPECT_EQ(view.button()->geometry().bottom() + 36, label.top());
  }
  EXPECT_LE(label.bottom(), view.height() - 1);
  gui_test::saveGrab(&view, QStringLiteral("identify_recording_%1x%2").arg(c.width).arg(c.height));
}

INSTANTIATE_TEST_SUITE_P(Sizes, RecordingLayoutTest,
                         ::testing::Values(LayoutCase{500, 540, false}, LayoutCase{400, 250, true},
                                           LayoutCase{300, 180, true}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// Threads of Qt's global pool in this process, by the name Qt gives them.
int qtPoolThreads() {
  int count = 0;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Thread (pooled)") ++count;
  }
  return count;
}

// The button's faces, idle and pressed, are drawn without Qt's thread pool:
// its threads would free what they were handed behind ThreadSanitizer's
// back, and outlive the view.
TEST(RecordingViewFaces, DrawnWithoutQtsThreadPool) {
  WithDarkTheme theme;
  ASSERT_EQ(0, qtPoolThreads());
  RecordingView view;
  view.resize(500, 540);
  ASSERT_TRUE(gui_test::showAndActivate(&view));
  const QPoint centre = view.button()->geometry().center();
  const QColor idle = view.grab().toImage().pixelColor(centre);
  QTest::mousePress(view.button(), Qt::LeftButton);
  ASSERT_TRUE(view.button()->isDown());
  const QColor pressed = view.grab().toImage().pixelColor(centre);
  gui_test::saveGrab(&view, QStringLiteral("identify_button_pressed"));
  view.button()->setDown(false);  // let go without a click, which would record
  EXPECT_NE(idle, pressed);
  EXPECT_EQ(0, qtPoolThreads());
}

// The History row's date is the local day: late on the last day of a month
// in UTC is already the next month in a zone east of it.
TEST(HistorySongItemTest, TheDateIsTheLocalDay) {
  struct {
    const char* zone;
    const char* text;
  } const cases[] = {{"UTC0", "Tagged on 31.01.2026"},
                     {"JST-9", "Tagged on 01.02.2026"},
                     {"EST5", "Tagged on 31.01.2026"}};
  const QByteArray saved = qgetenv("TZ");
  const std::int64_t lateOnTheLastDay = 1769902200;  // 2026-01-31 23:30 UTC
  for (const auto& c : cases) {
    qputenv("TZ", c.zone);
    tzset();
    core2::recognized_song_metadata song;
    song.title = "Blue Hour";
    song.date = lateOnTheLastDay;
    EXPECT_EQ(QString::fromLatin1(c.text), HistorySongItem(song).textLines().value(3)) << c.zone;
  }
  if (saved.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", saved);
  tzset();
}

}  // namespace
