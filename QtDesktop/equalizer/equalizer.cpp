/*
 * Builds the equaliser panel and keeps three things in step: its controls, the player's equaliser
 * and two copies of the settings. The constructor lays out the rows, then loads the stored
 * settings, applies them to the player and shows them, and connects the signals last. From then on
 * a user's change goes straight to the player and into editSettings_, while savedSettings_ holds
 * what a hide returns to. showEvent refreshes that snapshot, "Done" replaces it with the edits,
 * and hideEvent applies it again in either case. Code that sets controls itself blocks their
 * signals, so that it is not taken for a user's edit.
 */
#include "equalizer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "music_player/music_player.h"
#include "music_player/player_equalizer.h"
#include "painting.h"
#include "slider.h"
#include "theme_manager.h"

namespace {

// Used by all the rows; createLabelRow also starts its arithmetic from it, so the slider row has
// to begin with the same space.
constexpr int kSideSpacing = 34;
// createLabelRow counts on this distance, while in the slider row it is the divider that fills it;
// a change to the divider's width or margins has to be matched here.
constexpr int kSliderPitch = 22;  // between neighbouring sliders, beside their width
constexpr int kMaxPosition = 1200;

// The object name in the selector keeps these rules to the panel itself, so its child widgets do
// not take on the padding.
const char kPanelStyle[] =
    "QWidget#%1 {   border: none;   background-color: transparent;   padding-top: %2px;  "
    " padding-left: %3px;   padding-right: %3px;   padding-bottom: %4px;}";
const char kCheckBoxStyle[] =
    "QCheckBox {   spacing: 5px;   color: %3;   border: none;   background-color: "
    "transparent;}QCheckBox:indicator:unchecked {   image: "
    "url(%1);}QCheckBox:indicator:checked {   image: url(%2);}";
// Chained arg() calls each fill the lowest-numbered marker left, so the calls must follow the
// marker numbers: colour, padding, then the three images together.
const char kPresetBoxStyle[] =
    "QComboBox {   color: %1;   padding-left: %2px;   border: none;   background-color: "
    "transparent;   background-image: url(%3);   background-repeat: no-repeat;}QComboBox:on {  "
    " border: none;   background-image: url(%4);}QComboBox:drop-down {   border: none;   "
    "background: transparent;}QComboBox:down-arrow {   image: url(%5);}";
// The open preset list and the frame Qt puts around it: light text on the
// menus' dark ground, the hovered entry on the menus' selection colour.
const char kPresetListStyle[] =
    "QListView {   background: %1;   color: %2;   border: 1px solid %3;   outline: none;}"
    "QListView::item {   padding-left: 10px;   min-height: 20px;   color: %2;}"
    "QListView::item:selected {   background: %3;   color: %2;}";
const char kPresetFrameStyle[] = "QFrame {   background: %1;   border: none;}";
const char kDividerStyle[] =
    "QFrame {   border: none;   background-origin: padding;   background-color:  transparent;  "
    " background-image: url(%1);   background-repeat: no-repeat;   margin-top: %2px;   "
    "margin-left: %3px;   margin-right: %3px;   margin-bottom: %2px;}";
const char kLabelStyle[] =
    "QLabel {   border: none;   background-color: transparent;   color: %1;}";
const char kDoneStyle[] =
    "QPushButton {   width: %1px;   height: %2px;   color: %3;   border: none;   "
    "background-color: transparent;   background-repeat: no-repeat;   background-image: "
    "url(%4);}QPushButton:pressed {   background-image: url(%5);}";

// Matched to the bands by position, not by frequency: the first label goes to the lowest band, and
// so on upward.
const char* const kBandLabels[] = {"32", "64", "125", "250", "500", "1K", "2K", "4K", "8K", "16K"};
// createSliderRow stops at this many bands, which keeps the index into kBandLabels in range.
constexpr int kMaxBands = sizeof kBandLabels / sizeof kBandLabels[0];

QString imagePath(const char* name) {
  return ThemeManager::instance()->imagePath(QString::fromLatin1(name));
}

// Loads the image just to measure it, so the widgets sized by it follow the theme's artwork.
QSize imageSize(const char* name) { return QPixmap(imagePath(name)).size(); }

// The colour in the "#rrggbb" form that style sheets read; an alpha value is dropped.
QString colorName(const char* key) {
  return ThemeManager::instance()->color(QString::fromLatin1(key)).name();
}

QFont themeFont(const char* key) {
  return ThemeManager::instance()->font(QString::fromLatin1(key));
}

// Zero margins and spacing, because the rows place their widgets with explicit pixel gaps that a
// style's default spacing would shift.
QHBoxLayout* newRow() {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  return row;
}

// A gain in dB as a slider position, truncated toward zero and kept in
// the slider's range (a stored gain may be anything).
int positionOf(float gainDb) {
  // For example 3.456 dB gives 345, and 15 dB gives 1500, which is clamped to 1200.
  const double position = std::trunc(static_cast<double>(gainDb) * 100.0);
  // NaN would pass through the clamp and has no defined conversion to int; it and the infinities
  // become 0, the flat position.
  if (!std::isfinite(position)) return 0;
  return static_cast<int>(std::clamp(position, -double(kMaxPosition), double(kMaxPosition)));
}

}  // namespace

// The slider belongs to the panel, but this object has no parent, so whoever creates it must
// delete it.
frequency_slider::frequency_slider(float frequency, QWidget* panel)
    : QObject(nullptr), slider_(new Slider(panel)), frequency_(frequency) {
  slider_->setOrientation(Qt::Vertical);
  slider_->setRange(-kMaxPosition, kMaxPosition);
  connect(slider_, &QSlider::valueChanged, this, &frequency_slider::notify_for_value_change);
}

void frequency_slider::setGain(float gainDb) {
  // Blocks this object's signals, not the slider's: the slider still moves and reports to
  // notify_for_value_change, but the value_changed sent from there is dropped. Otherwise showing a
  // preset would reach update_frequency_value and turn it into "Custom".
  QSignalBlocker block(this);
  slider_->setValue(positionOf(gainDb));
}

// The reverse of positionOf: position 345 is reported as 3.45 dB.
void frequency_slider::notify_for_value_change(int position) {
  Q_EMIT value_changed(frequency_, static_cast<float>(position / 100.0));
}

equalizer::equalizer(QWidget* parent)
    : QFrame(parent), player_(core2::music_player::instance().equalizer()) {
  setObjectName(QStringLiteral("equalizer"));
  setStyleSheet(QString::fromLatin1(kPanelStyle).arg(objectName()).arg(28).arg(0).arg(11));
  base_ = ThemeManager::instance()->pixmap(QStringLiteral("eq_base.png"));
  // paintEvent draws the base unscaled from the top left corner, so the panel has exactly its
  // size.
  setFixedSize(base_.size());

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(createHeaderRow());
  layout->addSpacing(15);
  // Must come before the label row, which reads sliders_ for the number of labels and their
  // places.
  layout->addLayout(createSliderRow());
  layout->addLayout(createLabelRow());
  layout->addLayout(createDoneRow());

  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(10);
  shadow->setOffset(0, 0);
  shadow->setColor(Qt::black);
  setGraphicsEffect(shadow);

  savedSettings_ = loadEqualizerSettings(player_);
  applyEqualizerSettings(player_, savedSettings_);
  showSettings(savedSettings_);

  // Made after the controls show the settings, so that setting them up
  // triggers none of these.
  connect(enableBox_, &QCheckBox::stateChanged, this, &equalizer::change_enable_state);
  // activated comes only from the user's choice, not from setCurrentIndex, and also when the
  // current entry is picked again.
  connect(presetBox_, QOverload<int>::of(&QComboBox::activated), this, &equalizer::choose_preset);
  for (frequency_slider* band : sliders_)
    connect(band, &frequency_slider::value_changed, this, &equalizer::update_frequency_value);
  connect(doneButton_, &QPushButton::clicked, this, &equalizer::finilize_settings_edit);
}

// The band objects have no parent (their sliders are the panel's children).
equalizer::~equalizer() { qDeleteAll(sliders_); }

QHBoxLayout* equalizer::createHeaderRow() {
  QHBoxLayout* row = newRow();

  enableBox_ = new QCheckBox(this);
  enableBox_->setFont(themeFont("equalizer"));
  // "eq_checkbox_off.png" is the image with the tick.
  enableBox_->setStyleSheet(QString::fromLatin1(kCheckBoxStyle)
                                .arg(imagePath("eq_checkbox_on.png"),
                                     imagePath("eq_checkbox_off.png"), colorName("equalizer")));

  presetBox_ = new QComboBox(this);
  presetBox_->setObjectName(QStringLiteral("presets"));
  presetBox_->setFont(themeFont("equalizer"));
  presetBox_->setStyleSheet(QString::fromLatin1(kPresetBoxStyle)
                                .arg(colorName("equalizer"))
                                .arg(10)
                                .arg(imagePath("eq_preset_button.png"),
                                     imagePath("eq_preset_button_pressed.png"),
                                     imagePath("eq_preset_button_arrows.png")));
  presetBox_->setFrame(false);
  // A list view of our own, so that the item rules of the style apply.
  auto* presetList = new QListView(presetBox_);
  // The combo box moves the view into its popup's frame here, so the parent read below is that
  // frame only after this call.
  presetBox_->setView(presetList);
  presetList->setStyleSheet(
      QString::fromLatin1(kPresetListStyle)
          .arg(colorName("menuBackground"), colorName("menuText"), colorName("menuSelected")));
  if (QWidget* frame = presetList->parentWidget())
    frame->setStyleSheet(QString::fromLatin1(kPresetFrameStyle).arg(colorName("menuBackground")));
  presetBox_->setIconSize(QSize(10, 1));
  presetBox_->setFixedSize(imageSize("eq_preset_button.png"));
  std::vector<std::string> names;
  player_.preset_names(names);
  for (const std::string& name : names) presetBox_->addItem(QString::fromStdString(name));
  // The whole list opens without scrolling; at least 1 is kept in case the player has no presets.
  presetBox_->setMaxVisibleItems(std::max(1, static_cast<int>(names.size())));

  row->addSpacing(kSideSpacing);
  row->addWidget(enableBox_);
  row->addStretch();
  row->addWidget(presetBox_);
  row->addSpacing(kSideSpacing);
  return row;
}

QFrame* equalizer::createDivider() {
  auto* divider = new QFrame(this);
  divider->setStyleSheet(
      QString::fromLatin1(kDividerStyle).arg(imagePath("eq_divider_lines.png")).arg(7).arg(2));
  divider->show();
  return divider;
}

QHBoxLayout* equalizer::createSliderRow() {
  QHBoxLayout* row = newRow();
  row->addSpacing(kSideSpacing);
  std::map<float, float> gains;
  player_.band_gains(gains);
  // The map is ordered by frequency, so the sliders run from the lowest band on the left to the
  // highest.
  for (const auto& band : gains) {
    if (sliders_.size() == kMaxBands) break;
    if (!sliders_.isEmpty()) row->addWidget(createDivider());
    auto* slider = new frequency_slider(band.first, this);
    slider->setGain(band.second);
    sliders_.append(slider);
    row->addWidget(slider->slider());
  }
  row->addSpacing(kSideSpacing);
  return row;
}

QLabel* equalizer::createFrequencyLabel(const QString& text) {
  auto* label = new QLabel(text, this);
  label->setStyleSheet(QString::fromLatin1(kLabelStyle).arg(colorName("equalizer")));
  label->setFont(themeFont("equalizer_frequences"));
  label->setAlignment(Qt::AlignCenter);
  // createLabelRow takes this maximum as the width the label fills, so it must be the exact width
  // of the text.
  label->setMaximumWidth(textWidth(text, label->font()));
  return label;
}

// Places each label by the gap before it, worked out from absolute positions. With sliders 20 wide
// and labels 14 wide, the first gap is 34 + 10 - 7 = 37, which ends the label at 51. The next
// slider starts at 34 + 20 + 22 = 76, so the second gap is 76 + 10 - 7 - 51 = 28, and that label
// is centred on 86, as its slider is.
QHBoxLayout* equalizer::createLabelRow() {
  QHBoxLayout* row = newRow();
  // Keeps the row at least 30 pixels high, even with no bands.
  row->addStrut(30);
  // The first slider's width stands for all of them, and it is read before the layout has run.
  if (!sliders_.isEmpty()) {
    // Each label centred under its slider.
    const int w = sliders_.first()->slider()->width();
    int x = kSideSpacing;
    int used = 0;
    for (int i = 0; i < sliders_.size(); ++i) {
      QLabel* label = createFrequencyLabel(QString::fromLatin1(kBandLabels[i]));
      const int labelWidth = label->maximumWidth();
      const int spacing = x + w / 2 - labelWidth / 2 - used;
      row->addSpacing(spacing);
      row->addWidget(label);
      labels_.append(label);
      used += spacing + labelWidth;
      x += w + kSliderPitch;
    }
  }
  row->addStretch();
  return row;
}

QHBoxLayout* equalizer::createDoneRow() {
  QHBoxLayout* row = newRow();
  doneButton_ = new QPushButton(this);
  const QSize size = imageSize("eq_done_button.png");
  doneButton_->setStyleSheet(QString::fromLatin1(kDoneStyle)
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(colorName("equalizer"), imagePath("eq_done_button.png"),
                                      imagePath("eq_done_button_pressed.png")));
  doneButton_->setFont(themeFont("equalizer"));
  doneButton_->setText(QStringLiteral("Done"));
  row->addSpacing(kSideSpacing);
  row->addStretch();
  row->addWidget(doneButton_);
  row->addSpacing(kSideSpacing);
  return row;
}

// Brings the controls and the player's on/off state to the given settings. It does not send the
// gains to the player; applyEqualizerSettings is called before it for that.
void equalizer::showSettings(const equalizer_settings& settings) {
  {
    QSignalBlocker block(enableBox_);
    enableBox_->setCheckState(settings.enabled ? Qt::Checked : Qt::Unchecked);
    enableBox_->setText(QStringLiteral("Enable"));
  }
  editSettings_.enabled = settings.enabled;
  player_.set_enabled(settings.enabled);
  // The "Custom" entry is settled before the index is set: presetIndex counts the presets alone,
  // so it equals the list row only once that entry is gone.
  if (customEntryShown_ && !settings.custom) {
    removeCustomEntry();
  } else if (!customEntryShown_ && settings.custom) {
    addCustomEntry();
  }
  if (!settings.custom) {
    QSignalBlocker block(presetBox_);
    presetBox_->setCurrentIndex(settings.presetIndex);
  }
  updateSliders(settings);
}

// The presets all move down one row, and entryOffset records this for choose_preset. Call it only
// while the entry is not shown, or a second "Custom" would appear.
void equalizer::addCustomEntry() {
  {
    QSignalBlocker block(presetBox_);
    presetBox_->insertItem(0, QStringLiteral("Custom"));
    presetBox_->setMaxVisibleItems(presetBox_->count());
    presetBox_->setCurrentIndex(0);
  }
  editSettings_.entryOffset += 1;
  customEntryShown_ = true;
}

// Removes row 0 unconditionally, so it must run only while "Custom" is there; otherwise a preset
// would be lost from the list.
void equalizer::removeCustomEntry() {
  {
    QSignalBlocker block(presetBox_);
    presetBox_->removeItem(0);
  }
  editSettings_.entryOffset -= 1;
  customEntryShown_ = false;
}

void equalizer::updateSliders(const equalizer_settings& settings) {
  for (frequency_slider* band : sliders_) {
    // Looks the band up by its exact float frequency; a band the settings do not mention keeps its
    // position.
    const auto gain = settings.gains.find(band->frequency());
    if (gain != settings.gains.end()) band->setGain(gain->second);
  }
}

void equalizer::change_enable_state(int state) {
  if (state == Qt::PartiallyChecked) return;
  editSettings_.enabled = state == Qt::Checked;
  player_.set_enabled(editSettings_.enabled);
}

void equalizer::choose_preset(int entry) {
  // Worked out before removeCustomEntry lowers the offset: with "Custom" shown, entry 3 is preset
  // 3 - 1 = 2, but after the removal the same sum would give 3.
  const int preset = entry - editSettings_.entryOffset;
  if (editSettings_.custom) {
    if (entry == 0 && customEntryShown_) return;  // "Custom" itself
    if (customEntryShown_) removeCustomEntry();
  }
  player_.select_preset(preset);
  // The on/off state and the gains are read back from the player after the switch, so the edits
  // hold what it really uses and the sliders can follow.
  editSettings_.enabled = player_.is_enabled();
  player_.band_gains(editSettings_.gains);
  updateSliders(editSettings_);
  editSettings_.custom = false;
  editSettings_.presetIndex = preset;
}

void equalizer::update_frequency_value(float frequency, float gainDb) {
  player_.set_band_gain(frequency, gainDb);
  editSettings_.gains[frequency] = gainDb;
  // Only the first move away from a preset adds the entry; the flag set below stops the further
  // moves of a drag from adding more.
  if (!editSettings_.custom) addCustomEntry();
  editSettings_.custom = true;
}

void equalizer::finilize_settings_edit() {
  // Has to happen before edit_finished: the owner hides the panel on that signal, and hideEvent
  // would otherwise put the old settings back over the edits.
  savedSettings_ = editSettings_;
  saveEqualizerSettings(savedSettings_);
  Q_EMIT edit_finished();
}

void equalizer::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // savedSettings_ is left as it was, so the hide that follows undoes the edits. Returning here
    // also keeps the key from passing on to the parent widget.
    Q_EMIT edit_finished();
    return;
  }
  QFrame::keyPressEvent(event);
}

void equalizer::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  // Drawn in the panel's own paint event, which comes before those of its children, so the
  // controls appear on top.
  QPainter(this).drawPixmap(0, 0, base_);
}

void equalizer::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // Only the on/off state and the gains come from the player; the preset index and the custom flag
  // stay those last loaded or saved.
  savedSettings_.enabled = player_.is_enabled();
  player_.band_gains(savedSettings_.gains);
  editSettings_ = savedSettings_;
}

void equalizer::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  // The gains go back to the player first, then the controls follow. After "Done" the snapshot
  // already equals the edits, so this changes nothing the user chose.
  applyEqualizerSettings(player_, savedSettings_);
  showSettings(savedSettings_);
}
