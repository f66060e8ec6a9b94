#include "sync_device_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include "account_link.h"
#include "list_view.h"
#include "sync_control_widget.h"
#include "sync_device_model.h"
#include "theme_manager.h"

SyncDeviceView::SyncDeviceView(QWidget* parent) : QFrame(parent) {
  model_ = new SyncDeviceModel(this);
  control_ = new SyncControlWidget(this);
  list_ = new ListView(this, 56);
  list_->changeModel(model_);

  ThemeManager* themes = ThemeManager::instance();
  auto* header = new QLabel(QStringLiteral("Remote devices"), this);
  header->setFont(themes->font(QStringLiteral("syncTextBold")));
  header->setAlignment(Qt::AlignCenter);
  header->setStyleSheet(
      QStringLiteral("QLabel {   background-image: url(%1);   background-repeat: repeat-x;   "
                     "color: %2;   min-height: %3;}")
          .arg(themes->imagePath(QStringLiteral("sync_device_divider.png")))
          .arg(themes->color(QStringLiteral("syncText")).name())
          .arg(20));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(control_);
  layout->addWidget(header);
  layout->addWidget(list_);

  connectAccountChanges(model_, SLOT(updateContents()), SLOT(clearContents()));
}

void SyncDeviceView::refreshDevices() {
  if (auto* devices = qobject_cast<SyncDeviceModel*>(list_->model())) devices->updateContents();
}
