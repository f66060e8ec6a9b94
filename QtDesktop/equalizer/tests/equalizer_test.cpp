// The equaliser panel offscreen against the real core and renderer 1 (the
// player's equaliser) on the headless ALSA file device: first start, a
// band moved to a custom setting and stored by Done, a preset change undone
// by Escape, and stored gains coming back (also odd ones).
#include "equalizer.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <map>
#include <memory>

#include "bottom_view.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "gui_test.h"
#include "main_window.h"
#include "music_player/music_player.h"
#include "music_player/player_equalizer.h"
#include "player_core.h"
#include "slider.h"
#include "state_button.h"
#include "title_bar.h"
#include "with_dark_theme.h"

namespace keys = core2::settings_keys;

namespace {

constexpr float k1000Hz = 1000.0f;

class EqualizerTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { gui_test::PlayerCore::stop(); }

  void SetUp() override {
    ASSERT_TRUE(gui_test::PlayerCore::get().isValid());
    ASSERT_TRUE(player().has_equalizer());
    // Every case starts as a first start: no stored keys, the player flat
    // and off.
    core2::settings_store& store = core2::settings_store::instance();
    for (const char* key : {keys::eq_enabled, keys::eq_preset_enabled, keys::eq_preset_index})
      store.set_string(key, "", true);
    for (const auto& band : gains()) {
      store.set_string(core2::player_equalizer::band_setting_key(band.first), "", true);
      player().set_band_gain(band.first, 0);
    }
    player().select_preset(equalizer_settings::kFlatPreset);
    player().set_enabled(false);
  }

  static core2::player_equalizer& player() { return core2::music_player::instance().equalizer(); }
  static std::map<float, float> gains() {
    std::map<float, float> out;
    player().band_gains(out);
    return out;
  }
  static std::string stored(const std::string& key) {
    return core2::settings_store::instance().get_string(key);
  }

  // The panel as the main window holds it: shown on demand, hidden when
  // the user is done.
  std::unique_ptr<equalizer> makePanel() {
    auto panel = std::make_unique<equalizer>();
    QObject::connect(panel.get(), &equalizer::edit_finished, panel.get(), &QWidget::hide);
    return panel;
  }
  static bool show(equalizer* panel) {
    if (!gui_test::showAndActivate(panel)) return false;
    panel->setFocus();
    return true;
  }
  static frequency_slider* band(equalizer* panel, float frequency) {
    for (frequency_slider* s : panel->sliders())
      if (s->frequency() == frequency) return s;
    return nullptr;
  }
  static std::vector<int> positions(equalizer* panel) {
    std::vector<int> out;
    for (frequency_slider* s : panel->sliders()) out.push_back(s->slider()->value());
    return out;
  }
  // Picks a preset box entry as the user does, through its popup list.
  static bool pick(equalizer* panel, int entry) {
    QComboBox* box = panel->presetBox();
    box->showPopup();
    if (!gui_test::waitUntil([box] { return box->view()->isVisible(); })) return false;
    return gui_test::clickRow(box->view(), entry);
  }

  WithDarkTheme theme_;
};

TEST_F(EqualizerTest, FirstStartIsFlatUncheckedWithTenBandsAtZero) {
  auto panel = makePanel();
  ASSERT_TRUE(show(panel.get()));
  EXPECT_EQ(panel->size(), QSize(356, 262));
  EXPECT_FALSE(panel->enableBox()->isChecked());
  EXPECT_EQ(panel->enableBox()->text(), QStringLiteral("Enable"));
  EXPECT_EQ(panel->presetBox()->currentText(), QStringLiteral("Flat"));
  EXPECT_EQ(panel->presetBox()->currentIndex(), 7);
  EXPECT_EQ(panel->presetBox()->findText(QStringLiteral("Custom")), -1);
  EXPECT_FALSE(panel->customEntryShown());
  EXPECT_EQ(positions(panel.get()), std::vector<int>(10, 0));
  QStringList labels;
  for (QLabel* label : panel->bandLabels()) labels << label->text();
  EXPECT_EQ(labels, QStringList({"32", "64", "125", "250", "500", "1K", "2K", "4K", "8K", "16K"}));
  // Each label sits centred under its slider (within a pixel).
  for (int i = 0; i < panel->sliders().size(); ++i) {
    const QRect slider = panel->sliders()[i]->slider()->geometry();
    const QRect label = panel->bandLabels()[i]->geometry();
    EXPECT_LE(std::abs(slider.center().x() - label.center().x()), 1) << i;
    EXPECT_GT(label.top(), slider.bottom()) << i;
  }
  EXPECT_LT(panel->doneButton()->geometry().bottom(), panel->height());
  EXPECT_FALSE(player().is_enabled());
  for (const auto& g : gains()) EXPECT_EQ(g.second, 0.0f) << g.first;
  gui_test::saveGrab(panel.get(), QStringLiteral("equalizer_first_start"));
}

// The open preset list was near-white text on light grey (about 1.1:1):
// its entries must stand out from their ground by the contrast ratio of
// readable text (4.5:1), measured between the lightest and the darkest
// pixels of an entry that is not hovered.
TEST_F(EqualizerTest, TheOpenPresetListIsReadable) {
  auto panel = makePanel();
  ASSERT_TRUE(show(panel.get()));
  QComboBox* box = panel->presetBox();
  box->showPopup();
  ASSERT_TRUE(gui_test::waitUntil([box] { return box->view()->isVisible(); }));
  QAbstractItemView* list = box->view();
  const int row = box->currentIndex() == 0 ? 1 : 0;
  const QImage image = list->viewport()->grab().toImage();
  const QRect cell = list->visualRect(list->model()->index(row, 0)).intersected(image.rect());
  ASSERT_FALSE(cell.isEmpty());
  auto luminance = [](QRgb rgb) {
    auto channel = [](int v) {
      const double c = v / 255.0;
      return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
  };
  double lightest = 0, darkest = 1;
  for (int y = cell.top(); y <= cell.bottom(); ++y) {
    for (int x = cell.left(); x <= cell.right(); ++x) {
      const double l = luminance(image.pixel(x, y));
      lightest = std::max(lightest, l);
      darkest = std::min(darkest, l);
    }
  }
  EXPECT_GE((lightest + 0.05) / (darkest + 0.05), 4.5);
  // The ground is the dark one, as everywhere in the program.
  EXPECT_LT(qGray(image.pixel(cell.right() - 2, cell.center().y())), 80);
  gui_test::saveGrab(list->window(), QStringLiteral("equalizer_preset_list"));
  box->hidePopup();
}

TEST_F(EqualizerTest, MovedBandIsCustomAndDoneStoresIt) {
  auto panel = makePanel();
  ASSERT_TRUE(show(panel.get()));
  frequency_slider* k1 = band(panel.get(), k1000Hz);
  ASSERT_NE(k1, nullptr);

  // A press on the 1 kHz track moves the band in the player at once.
  Slider* slider = k1->slider();
  gui_test::sendMousePress(slider, QPoint(slider->width() / 2, slider->height() / 4));
  gui_test::sendMouseRelease(slider, QPoint(slider->width() / 2, slider->height() / 4));
  EXPECT_GT(slider->value(), 0);
  EXPECT_FLOAT_EQ(gains()[k1000Hz], slider->value() / 100.0f);

  slider->setValue(350);
  EXPECT_FLOAT_EQ(gains()[k1000Hz], 3.5f);
  EXPECT_EQ(panel->presetBox()->itemText(0), QStringLiteral("Custom"));
  EXPECT_EQ(panel->presetBox()->currentIndex(), 0);
  EXPECT_TRUE(panel->customEntryShown());

  // Enable goes to the player too.
  QTest::mouseClick(panel->enableBox(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
  EXPECT_TRUE(panel->enableBox()->isChecked());
  EXPECT_TRUE(player().is_enabled());
  gui_test::saveGrab(panel.get(), QStringLiteral("equalizer_custom"));

  QSignalSpy finished(panel.get(), &equalizer::edit_finished);
  QTest::mouseClick(panel->doneButton(), Qt::LeftButton);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(stored("eq_slider_1000.00"), "3.500000");
  EXPECT_EQ(stored(keys::eq_preset_enabled), "true");
  EXPECT_EQ(stored(keys::eq_enabled), "true");
  EXPECT_EQ(stored("eq_slider_31.25"), "0.000000");
  // The hide after Done keeps what was done.
  EXPECT_FLOAT_EQ(gains()[k1000Hz], 3.5f);
  EXPECT_TRUE(player().is_enabled());

  // A new panel (the next start) restores them, in the player as well.
  panel.reset();
  player().set_band_gain(k1000Hz, 0);
  player().set_enabled(false);
  panel = makePanel();
  EXPECT_FLOAT_EQ(gains()[k1000Hz], 3.5f);
  EXPECT_TRUE(player().is_enabled());
  EXPECT_EQ(band(panel.get(), k1000Hz)->slider()->value(), 350);
  EXPECT_EQ(panel->presetBox()->currentText(), QStringLiteral("Custom"));
  EXPECT_TRUE(panel->enableBox()->isChecked());
}

TEST_F(EqualizerTest, PresetChangeThenEscapeRestoresThePlayerAndTheControls) {
  auto panel = makePanel();
  ASSERT_TRUE(show(panel.get()));
  const int rock = panel->presetBox()->findText(QStringLiteral("Rock"));
  ASSERT_GE(rock, 0);
  ASSERT_TRUE(pick(panel.get(), rock));
  EXPECT_EQ(panel->presetBox()->currentText(), QStringLiteral("Rock"));
  EXPECT_FLOAT_EQ(gains().begin()->second, 5.0f);  // Rock's 32 Hz band
  EXPECT_EQ(panel->sliders().first()->slider()->value(), 500);

  QTest::keyClick(panel.get(), Qt::Key_Escape);
  EXPECT_FALSE(panel->isVisible());
  for (const auto& g : gains()) EXPECT_EQ(g.second, 0.0f) << g.first;
  EXPECT_EQ(panel->presetBox()->currentText(), QStringLiteral("Flat"));
  EXPECT_EQ(positions(panel.get()), std::vector<int>(10, 0));
  EXPECT_EQ(stored(keys::eq_preset_index), "");  // nothing stored

  // Within one showing: "Custom" again changes nothing; the entry of
  // preset 3 (entry 4 after "Custom") selects preset 3 and drops "Custom";
  // Escape goes back to the state at the show, flat without "Custom".
  ASSERT_TRUE(show(panel.get()));
  band(panel.get(), k1000Hz)->slider()->setValue(-250);
  ASSERT_TRUE(panel->customEntryShown());
  ASSERT_TRUE(pick(panel.get(), 0));
  EXPECT_TRUE(panel->customEntryShown());
  EXPECT_EQ(panel->presetBox()->currentIndex(), 0);
  EXPECT_FLOAT_EQ(gains()[k1000Hz], -2.5f);
  ASSERT_TRUE(pick(panel.get(), 4));
  EXPECT_FALSE(panel->customEntryShown());
  EXPECT_EQ(panel->presetBox()->currentText(), QStringLiteral("Classical"));
  EXPECT_FLOAT_EQ(gains().begin()->second, 4.75f);
  EXPECT_EQ(panel->sliders().first()->slider()->value(), 475);
  QTest::keyClick(panel.get(), Qt::Key_Escape);
  for (const auto& g : gains()) EXPECT_EQ(g.second, 0.0f) << g.first;
  EXPECT_EQ(panel->presetBox()->currentText(), QStringLiteral("Flat"));
  EXPECT_FALSE(panel->customEntryShown());
  EXPECT_EQ(positions(panel.get()), std::vector<int>(10, 0));
}

TEST_F(EqualizerTest, StoredGainsComeBackAsSliderPositions) {
  core2::settings_store& store = core2::settings_store::instance();
  store.set_bool(keys::eq_preset_enabled, true, true);
  // stored text -> slider position, gain in the player
  const struct {
    const char* key;
    const char* text;
    int position;
    float gain;
  } cases[] = {{"eq_slider_1000.00", "-0.750000", -75, -0.75f},
               {"eq_slider_31.25", "1e30", 1200, 12.0f},
               {"eq_slider_62.50", "-nan", 0, 0.0f},
               {"eq_slider_125.00", "loud", 0, 0.0f},
               {"eq_slider_250.00", "-12.5", -1200, -12.0f}};
  for (const auto& c : cases) store.set_string(c.key, c.text, true);
  auto panel = makePanel();
  const std::map<float, float> now = gains();
  for (const auto& c : cases) {
    const float frequency = std::stof(std::string(c.key).substr(10));
    ASSERT_NE(band(panel.get(), frequency), nullptr) << c.key;
    EXPECT_EQ(band(panel.get(), frequency)->slider()->value(), c.position) << c.key;
    EXPECT_FLOAT_EQ(now.at(frequency), c.gain) << c.key;
  }
  ASSERT_TRUE(show(panel.get()));
  gui_test::saveGrab(panel.get(), QStringLiteral("equalizer_stored_gains"));
}

// In the window: the bottom bar's toggle shows the panel centred under the
// title bar over the library; Escape hides it, turns the toggle off and
// puts the player back.
TEST_F(EqualizerTest, BottomBarToggleShowsThePanelOverTheLibrary) {
  gui_test::ModalBoxAnswerer boxes;  // the first-run greeting
  MainWindow* window = MainWindow::instance();
  ASSERT_TRUE(gui_test::showAndActivate(window));
  equalizer* panel = window->equalizerPanel();
  StateButton* toggle = window->bottomView()->equalizerButton();
  EXPECT_FALSE(panel->isVisible());

  QTest::mouseClick(toggle, Qt::LeftButton);
  ASSERT_TRUE(gui_test::waitUntil([panel] { return panel->isVisible(); }));
  EXPECT_EQ(panel->x(), (window->width() - panel->width()) / 2);
  EXPECT_EQ(panel->y(), window->titleBar()->height() - 1);
  EXPECT_TRUE(gui_test::waitUntil([panel] { return panel->hasFocus(); }));
  band(panel, k1000Hz)->slider()->setValue(600);
  EXPECT_FLOAT_EQ(gains()[k1000Hz], 6.0f);
  gui_test::saveGrab(window, QStringLiteral("equalizer_over_the_library"));

  ASSERT_EQ(QApplication::focusWidget(), panel);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(toggle->state(), 0);
  EXPECT_FLOAT_EQ(gains()[k1000Hz], 0.0f);
  deleteMainWindow();
}

}  // namespace
