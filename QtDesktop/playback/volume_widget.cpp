/*
 * Turns slider moves into player volume and a matching icon. Both follow from valueChanged, so the
 * constructor connects the signal before it sets the start value; in the other order that value
 * would reach neither the player nor the icon.
 */
#include "volume_widget.h"

#include <QHBoxLayout>
#include <QLabel>

#include "music_player/music_player.h"
#include "resources_storage.h"
#include "slider.h"

namespace {

const QPixmap& volumeIcon(int index) {
  // Maps 0 to 3 onto the image constants without a range check, so callers must stay within what
  // iconForValue returns.
  const ResourcesStorage::Image images[] = {
      ResourcesStorage::k_volume_0, ResourcesStorage::k_volume_1, ResourcesStorage::k_volume_2,
      ResourcesStorage::k_volume_3};
  return ResourcesStorage::instance()->pixmap(images[index]);
}

}  // namespace

VolumeWidget::VolumeWidget(QWidget* parent) : QFrame(parent) {
  icon_ = new QLabel(this);
  icon_->setPixmap(volumeIcon(2));
  slider_ = new Slider(this);
  slider_->setOrientation(Qt::Horizontal);
  slider_->setRange(0, 100);
  slider_->setMouseTracking(true);
  QHBoxLayout* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(icon_);
  layout->addWidget(slider_);
  connect(slider_, &Slider::valueChanged, this, &VolumeWidget::onSliderValueChanged);
  // The slider starts at 0: this sends the start volume 0.5 to the player.
  slider_->setValue(50);
}

int VolumeWidget::iconForValue(int value, int maximum) {
  if (value == 0) return 0;
  // Both limits scale with `maximum` and are truncated: a maximum of 5 gives 1 and 3, so 2 is the
  // only value with icon 2.
  if (value <= static_cast<int>(maximum * 0.3)) return 1;
  if (value < static_cast<int>(maximum * 0.7)) return 2;
  return 3;
}

void VolumeWidget::onSliderValueChanged(int value) {
  const int range = slider_->maximum() - slider_->minimum();
  core2::music_player::instance().set_volume(range != 0 ? static_cast<double>(value) / range : 0.0);
  icon_->setPixmap(volumeIcon(iconForValue(value, slider_->maximum())));
}
