#include "sync_device_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include "account_link.h"
#include "list_view.h"
#include "sync_control_widget.h"
#include "sync_device_item.h"
#include "sync_device_model.h"
#include "theme_manager.h"

namespace {

constexpr int kDeviceRowHeight = 56;

}  // namespace

SyncDeviceView::SyncDeviceView(QWidget* parent) : QFrame(parent) {
  model_ = new SyncDeviceModel(this);
  control_ = new SyncControlWidget(this);
  list_ = new ListView(this, kDeviceRowHeight);
  list_->changeModel(model_);
  // One device whole, however short the window: the panel's gaps give
  // way first.
  list_->setMinimumHeight(kDeviceRowHeight + 2 * list_->frameWidth());

  ThemeManager* themes = ThemeManager::instance();
  auto* header = new QLabel(QStringLiteral("Remote devices"), this);
  header->setObjectName(QStringLiteral("remoteDevices"));
  header->setFont(themes->font(QStringLiteral("syncTextBold")));
  header->setAlignment(Qt::AlignCenter);
  header->setStyleSheet(
      QStringLiteral("QLabel {   background-image: url(%1);   background-repeat: repeat-x;   "
                     "color: %2;   min-height: %3;}")
          .arg(themes->imagePath(QStringLiteral("sync_device_divider.png")))
          .arg(themes->color(QStringLiteral("syncText")).name())
          .arg(20));

  noOnline_ = new QLabel(QStringLiteral("No online devices to sync with."), this);
  noOnline_->setFont(themes->font(QStringLiteral("syncText")));
  noOnline_->setAlignment(Qt::AlignCenter);
  noOnline_->setWordWrap(true);
  noOnline_->setStyleSheet(
      QStringLiteral("QLabel {   color: %1;   background: %2;   padding: 8px 16px;}")
          .arg(themes->color(QStringLiteral("syncText")).name(),
               themes->color(QStringLiteral("syncBackground")).name()));
  noOnline_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(control_);
  layout->addWidget(header);
  layout->addWidget(noOnline_);
  // With a stretch the list takes what the panel leaves: in a short pane
  // it keeps its one row, and the panel's gaps give way before its rows.
  layout->addWidget(list_, 1);

  connectAccountChanges(model_, SLOT(updateContents()), SLOT(clearContents()));
  connectAccountChanges(this, nullptr, SLOT(hideNoOnlineDevices()));
  // A list with a device online or syncing ends the line.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    for (const SyncDeviceItem* row : model_->rows()) {
      if (row->state() != 0) hideNoOnlineDevices();
    }
  });
}

void SyncDeviceView::showNoOnlineDevices() { noOnline_->show(); }

bool SyncDeviceView::showsNoOnlineDevices() const { return !noOnline_->isHidden(); }

void SyncDeviceView::hideNoOnlineDevices() { noOnline_->hide(); }

void SyncDeviceView::refreshDevices() {
  if (auto* devices = qobject_cast<SyncDeviceModel*>(list_->model())) devices->updateContents();
}
