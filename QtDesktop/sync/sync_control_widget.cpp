#include "sync_control_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "account/account_manager.h"
#include "account_link.h"
#include "core/cache_volume.h"
#include "default_device_name.h"
#include "gui_hand_over.h"
#include "item.h"
#include "memory_status_bar.h"
#include "painting.h"
#include "resources_storage.h"
#include "sync_line_edit.h"
#include "synchronization/synchronization_manager.h"
#include "theme_manager.h"

namespace {

// The legend's gaps between entries and its right margin, and what they
// give way to in a narrow pane before the captions go.
constexpr int kLegendGap = 14;
constexpr int kLeastLegendGap = 10;
constexpr int kLegendMargin = 20;
constexpr int kLeastLegendMargin = 8;

// The panel's labels: the theme's "syncText" font and colour, no frame.
void styleLabel(QLabel* label) {
  ThemeManager* themes = ThemeManager::instance();
  label->setFont(themes->font(QStringLiteral("syncText")));
  label->setStyleSheet(
      QStringLiteral("QLabel {   color: %3;   margin: 0px;   border: none;   padding: 0px;}")
          .arg(themes->color(QStringLiteral("syncText")).name()));
}

QLabel* textLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  styleLabel(label);
  return label;
}

// A label as wide as its text, for the captions of the rows.
QLabel* captionLabel(const QString& text, QWidget* parent) {
  QLabel* label = textLabel(text, parent);
  label->setFixedWidth(textWidth(text, label->font()));
  return label;
}

QHBoxLayout* rowLayout(int strut) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addStrut(strut);
  return row;
}

// Space of `preferred` pixels in a row that gives way down to `least`.
void addYieldingSpace(QHBoxLayout* row, int preferred, int least) {
  row->addSpacing(least);
  row->addSpacerItem(
      new QSpacerItem(preferred - least, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
}

// A gap of `preferred` pixels between rows that gives way entirely.
void addYieldingGap(QVBoxLayout* column, int preferred) {
  column->addSpacerItem(
      new QSpacerItem(0, preferred, QSizePolicy::Minimum, QSizePolicy::Preferred));
}

QString buttonSheet(const QString& normal, const QString& pressed, const QSize& size) {
  return QStringLiteral(
             "QPushButton {\tborder: none;\tbackground-image: url(%1);   min-height: %3px;   "
             "max-height: %4px;   min-width: %5px;   max-width: %6px;}QPushButton:pressed "
             "{\tborder: "
             "none;\tbackground-image: url(%2);   min-height: %3px;   max-height: %4px;   "
             "min-width: %5px;   max-width: %6px;}")
      .arg(normal, pressed)
      .arg(size.height())
      .arg(size.height())
      .arg(size.width())
      .arg(size.width());
}

}  // namespace

// ---- MemoryLegendItem

SyncControlWidget::MemoryLegendItem::MemoryLegendItem(const QString& picture,
                                                      const QString& caption, QWidget* parent)
    : QWidget(parent) {
  auto* icon = new QLabel(this);
  icon->setPixmap(ThemeManager::instance()->pixmap(picture));
  value_ = textLabel(QString(), this);
  QHBoxLayout* row = rowLayout(23);
  row->addWidget(icon);
  row->addSpacing(7);
  caption_ = textLabel(caption, this);
  row->addWidget(caption_);
  row->addWidget(value_);
  row->addWidget(textLabel(QStringLiteral("gb"), this));
  setLayout(row);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void SyncControlWidget::MemoryLegendItem::setValue(int value) {
  value_->setText(QString::number(value));
  // Never squeezed below its text by its neighbours.
  setMinimumWidth(sizeHint().width());
}

QString SyncControlWidget::MemoryLegendItem::valueText() const { return value_->text(); }

int SyncControlWidget::MemoryLegendItem::fullWidth() const {
  return sizeHint().width() + (compact_ ? caption_->sizeHint().width() : 0);
}

void SyncControlWidget::MemoryLegendItem::setCompact(bool compact) {
  if (compact == compact_) return;
  compact_ = compact;
  caption_->setVisible(!compact);
  setToolTip(compact ? caption_->text().trimmed() : QString());
  layout()->activate();
  setMinimumWidth(sizeHint().width());
}

// ---- SyncControlWidget

SyncControlWidget::SyncControlWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("syncControl"));
  ThemeManager* themes = ThemeManager::instance();
  core2::account_manager& accounts = core2::account_manager::instance();

  // Name row: computer icon, name field, account button.
  auto* pc = new QLabel(this);
  pc->setPixmap(ResourcesStorage::instance()->pc());
  pc->setFixedSize(ResourcesStorage::instance()->pc().size());
  name_ = new SyncLineEdit(this);
  name_->setPlaceholder(QStringLiteral("Enter Device Name"));
  name_->setText(fromUtf8(accounts.device_name()));
  connect(name_, &QLineEdit::textEdited, this, &SyncControlWidget::onDeviceNameChanged);
  account_ = new QPushButton(this);
  const QSize buttonSize = QPixmap(themes->imagePath(QStringLiteral("logout.png"))).size();
  account_->setFixedSize(buttonSize);
  loginSheet_ = buttonSheet(themes->imagePath(QStringLiteral("login.png")),
                            themes->imagePath(QStringLiteral("login_pressed.png")), buttonSize);
  logoutSheet_ = buttonSheet(themes->imagePath(QStringLiteral("logout.png")),
                             themes->imagePath(QStringLiteral("logout_pressed.png")), buttonSize);
  connect(account_, &QPushButton::pressed, this, [this] { openAccountView(window()); });
  // In a narrow pane (a 640-pixel window's half) the margins give way
  // before the name is scrolled out of its field.
  QHBoxLayout* nameRow = rowLayout(50);
  addYieldingSpace(nameRow, 31, 12);
  nameRow->addWidget(pc, 0, Qt::AlignTop);
  addYieldingSpace(nameRow, 93 - 31 - pc->width(), 8);
  nameRow->addWidget(name_, 1, Qt::AlignTop);
  nameRow->addSpacing(11);
  nameRow->addWidget(account_, 0, Qt::AlignTop);
  addYieldingSpace(nameRow, 20, 12);
  connect(name_, &QLineEdit::textChanged, this, &SyncControlWidget::fitNameField);

  // Network row.
  QLabel* network = captionLabel(QStringLiteral("Network:"), this);
  networkIcon_ = new QLabel(this);
  networkIcon_->setPixmap(themes->pixmap(QStringLiteral("network_status_down.png")));
  networkText_ = textLabel(QStringLiteral("Not connected"), this);
  QHBoxLayout* networkRow = rowLayout(23);
  networkRow->addSpacing(16);
  networkRow->addWidget(network);
  networkRow->addSpacing(77 - network->width());
  networkRow->addWidget(networkIcon_);
  networkRow->addSpacing(12);
  networkRow->addWidget(networkText_);
  networkRow->addStretch();
  networkRow->addSpacing(20);

  // Status row: the disk bar.
  QLabel* status = captionLabel(QStringLiteral("Status:"), this);
  memoryBar_ = new MemoryStatusBar(this);
  QHBoxLayout* statusRow = rowLayout(23);
  statusRow->addSpacing(16);
  statusRow->addWidget(status);
  statusRow->addSpacing(77 - status->width());
  statusRow->addWidget(memoryBar_, 1);
  statusRow->addSpacing(20);

  // Legend row.
  legend_[0] =
      new MemoryLegendItem(QStringLiteral("sync_space_total.png"), QStringLiteral("Total: "), this);
  legend_[1] =
      new MemoryLegendItem(QStringLiteral("sync_space_taken.png"), QStringLiteral("Used: "), this);
  legend_[2] =
      new MemoryLegendItem(QStringLiteral("sync_space_free.png"), QStringLiteral("Free: "), this);
  QHBoxLayout* legendRow = rowLayout(23);
  // Under the bar; in a narrow pane the indent gives way before the
  // entries are squeezed over each other.
  legendRow->addSpacerItem(new QSpacerItem(93, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
  // The entries keep a gap between one's value and the next one's icon.
  legendRow->addWidget(legend_[0], 0, Qt::AlignLeft);
  addYieldingSpace(legendRow, kLegendGap, kLeastLegendGap);
  legendRow->addWidget(legend_[1], 0, Qt::AlignCenter);
  addYieldingSpace(legendRow, kLegendGap, kLeastLegendGap);
  legendRow->addWidget(legend_[2], 0, Qt::AlignRight);
  addYieldingSpace(legendRow, kLegendMargin, kLeastLegendMargin);

  // 194 pixels high where there is room; in a short pane (a 480-pixel
  // window) the gaps between the rows give way, never the rows.
  auto* panel = new QVBoxLayout(this);
  panel->setContentsMargins(0, 0, 0, 0);
  panel->setSpacing(0);
  addYieldingGap(panel, 20);
  panel->addLayout(nameRow);
  panel->addLayout(networkRow);
  addYieldingGap(panel, 23);
  panel->addLayout(statusRow);
  addYieldingGap(panel, 16);
  panel->addLayout(legendRow);
  addYieldingGap(panel, 16);

  applyTimer_ = new QTimer(this);
  applyTimer_->setSingleShot(true);
  applyTimer_->setInterval(kApplyDelayMs);
  connect(applyTimer_, &QTimer::timeout, this, &SyncControlWidget::applyDeviceName);

  updateAccountState();
  updateMemoryStatus();

  connect(this, &SyncControlWidget::p2pStatusUpdated, this, &SyncControlWidget::p2pStatusUpdate);
  connectAccountChanges(this, SLOT(updateAccountState()), SLOT(updateAccountState()));
  statusConnection_ = core2::synchronization_manager::instance().connect_p2p_status(
      gate_.wrap([this](unsigned pings, unsigned responses, bool symmetricNat, bool udp) {
        const int sent = static_cast<int>(pings);
        const int answered = static_cast<int>(responses);
        handOverToGui([&] { Q_EMIT p2pStatusUpdated(sent, answered, symmetricNat, udp); });
      }));
}

SyncControlWidget::~SyncControlWidget() {
  gate_.close();
  statusConnection_.disconnect();
  applyTimer_->disconnect(this);
}

void SyncControlWidget::onDeviceNameChanged(const QString& text) {
  if (text.isEmpty()) {
    pendingName_ = QString::fromLatin1(kDefaultDeviceName);
    return;
  }
  // The field's real text: while the placeholder shows, the first typed
  // character arrives together with the placeholder's text.
  pendingName_ = name_->hasText() ? name_->realText() : text;
  applyTimer_->start();
}

void SyncControlWidget::applyDeviceName() {
  core2::account_manager::instance().set_device_name(pendingName_.toUtf8().toStdString());
}

void SyncControlWidget::updateMemoryStatus() {
  const std::uint64_t capacity = core2::get_cache_volume_capacity();
  if (capacity == 0) return;
  showDiskFigures(capacity, core2::get_cache_volume_available());
}

bool SyncControlWidget::diskFigures(std::uint64_t capacity, std::uint64_t available,
                                    double* usedRatio, int* total, int* used, int* free) {
  if (capacity == 0) return false;
  // A volume reporting more free than total bytes is read as full-free.
  if (available > capacity) available = capacity;
  *usedRatio = static_cast<double>(capacity - available) / static_cast<double>(capacity);
  *total = static_cast<int>(capacity >> 30);
  *free = static_cast<int>(available >> 30);
  *used = *total - *free;
  return true;
}

void SyncControlWidget::showDiskFigures(std::uint64_t capacity, std::uint64_t available) {
  double ratio = 0;
  int total = 0;
  int used = 0;
  int free = 0;
  if (!diskFigures(capacity, available, &ratio, &total, &used, &free)) return;
  memoryBar_->setUsedRatio(ratio);
  memoryBar_->update();
  legend_[0]->setValue(total);
  legend_[1]->setValue(used);
  legend_[2]->setValue(free);
}

void SyncControlWidget::updateAccountState() {
  const QString stored = fromUtf8(core2::account_manager::instance().device_name());
  if (isAccountLoggedIn()) {
    name_->setPlaceholder(stored);
    name_->setEnabled(false);
    account_->setStyleSheet(logoutSheet_);
  } else {
    name_->setPlaceholder(QStringLiteral("Enter Device Name"));
    name_->setText(stored);
    name_->setEnabled(true);
    account_->setStyleSheet(loginSheet_);
  }
  // A name longer than its field shows its beginning, not its end.
  name_->setCursorPosition(0);
  fitNameField();
}

void SyncControlWidget::fitNameField() {
  // The whole name and the field's padding (10 on each side) and cursor,
  // up to what a 320-pixel pane leaves it beside the icon and the button.
  constexpr int kPadding = 2 * 10 + 4;
  constexpr int kWidest = 150;
  const QFont font = ThemeManager::instance()->font(QStringLiteral("syncText"));
  name_->setMinimumWidth(std::min(kWidest, textWidth(name_->text(), font) + kPadding));
}

void SyncControlWidget::p2pStatusUpdate(int, int, bool, bool udp) {
  connected_ = udp;
  networkText_->setText(udp ? QStringLiteral("Connected") : QStringLiteral("Not connected"));
  networkIcon_->setPixmap(ThemeManager::instance()->pixmap(
      udp ? QStringLiteral("network_status_ok.png") : QStringLiteral("network_status_down.png")));
}

void SyncControlWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(),
                   ThemeManager::instance()->color(QStringLiteral("syncBackground")));
  painter.end();
  QWidget::paintEvent(event);
}

void SyncControlWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The entries with their captions, their least gaps and right margin;
  // the indent before them and the gaps give way first.
  int needed = 2 * kLeastLegendGap + kLeastLegendMargin;
  for (MemoryLegendItem* item : legend_) needed += item->fullWidth();
  const bool compact = needed > width();
  for (MemoryLegendItem* item : legend_) item->setCompact(compact);
}
