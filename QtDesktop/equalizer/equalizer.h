// equalizer: the equaliser panel that floats over the views under the title
// bar: an "Enable" box, the player's presets (with a "Custom" entry on top
// while the gains are the user's own), one vertical slider per band with
// its label, and "Done".
//
// Every change goes to the player's equaliser at once. Showing the panel
// snapshots the live state; Done keeps the edits and stores them; any
// other hide (Escape, the bottom bar's toggle, another view) puts the
// player and the controls back to that snapshot. Construction already
// applies the stored settings, so the equaliser is set up at start-up
// without the panel ever being shown.
//
// (The labelled knob the panel could use for preamp, bass and treble has
// no place in it: no view shows those controls.)
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_EQUALIZER_EQUALIZER_H_
#define HARMOVANTA_QTDESKTOP_EQUALIZER_EQUALIZER_H_

#include <QFrame>
#include <QList>
#include <QObject>
#include <QPixmap>

#include "equalizer_settings.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class Slider;

namespace core2 {
class player_equalizer;
}

// One band's slider: positions are the gain in hundredths of a dB
// (-1200 to 1200); a move reports (frequency, gain in dB).
class frequency_slider : public QObject {
  Q_OBJECT

 public:
  frequency_slider(float frequency, QWidget* panel);

  Slider* slider() const { return slider_; }
  float frequency() const { return frequency_; }
  // Without value_changed.
  void setGain(float gainDb);

 Q_SIGNALS:
  void value_changed(float frequency, float gainDb);

 protected Q_SLOTS:
  void notify_for_value_change(int position);

 private:
  Slider* slider_;
  float frequency_;
};

class equalizer : public QFrame {
  Q_OBJECT

 public:
  explicit equalizer(QWidget* parent = nullptr);
  ~equalizer() override;

  QCheckBox* enableBox() const { return enableBox_; }
  QComboBox* presetBox() const { return presetBox_; }
  QPushButton* doneButton() const { return doneButton_; }
  const QList<frequency_slider*>& sliders() const { return sliders_; }
  const QList<QLabel*>& bandLabels() const { return labels_; }
  bool customEntryShown() const { return customEntryShown_; }

 Q_SIGNALS:
  // Done or Escape: the owner hides the panel.
  void edit_finished();

 protected Q_SLOTS:
  void change_enable_state(int state);
  void choose_preset(int entry);
  void update_frequency_value(float frequency, float gainDb);
  void finilize_settings_edit();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QHBoxLayout* createHeaderRow();
  QHBoxLayout* createSliderRow();
  QHBoxLayout* createLabelRow();
  QHBoxLayout* createDoneRow();
  QFrame* createDivider();
  QLabel* createFrequencyLabel(const QString& text);

  void showSettings(const equalizer_settings& settings);
  void addCustomEntry();
  void removeCustomEntry();
  void updateSliders(const equalizer_settings& settings);

  core2::player_equalizer& player_;
  bool customEntryShown_ = false;
  QCheckBox* enableBox_ = nullptr;
  QComboBox* presetBox_ = nullptr;
  QPushButton* doneButton_ = nullptr;
  QList<frequency_slider*> sliders_;
  QList<QLabel*> labels_;
  equalizer_settings savedSettings_;
  equalizer_settings editSettings_;
  // The panel's base, drawn under the widgets: loaded through the theme,
  // which keeps its decoded format, where a style sheet's image would be
  // converted on Qt's global thread pool.
  QPixmap base_;
};

#endif  // HARMOVANTA_QTDESKTOP_EQUALIZER_EQUALIZER_H_
