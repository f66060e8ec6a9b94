// VolumeWidget: a volume icon and a 0-100 slider that sets the player's
// volume (value / 100). The volume is not stored: every start sends 0.5.
// The icon shows the band of the value: 0, 1-30, 31-69, 70-100.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_PLAYBACK_VOLUME_WIDGET_H_
#define HARMOVANTA_QTDESKTOP_PLAYBACK_VOLUME_WIDGET_H_

#include <QFrame>

class QLabel;
class Slider;

class VolumeWidget : public QFrame {
  Q_OBJECT

 public:
  explicit VolumeWidget(QWidget* parent = nullptr);

  // The icon's number (0 .. 3) for `value` of a 0 .. `maximum` slider.
  static int iconForValue(int value, int maximum);

  QLabel* iconLabel() const { return icon_; }
  Slider* slider() const { return slider_; }

 protected Q_SLOTS:
  void onSliderValueChanged(int value);

 private:
  QLabel* icon_;
  Slider* slider_;
};

#endif  // HARMOVANTA_QTDESKTOP_PLAYBACK_VOLUME_WIDGET_H_
