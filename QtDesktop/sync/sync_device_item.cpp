/*
 * Draws a device row from a name and a state number. The layout works from both ends: the computer
 * icon and the name start at fixed x positions, the state icon and its words are placed back from
 * the row's right edge, and the name gets what is left between them. Selection and state together
 * pick the pictures and the text colour.
 */
#include "sync_device_item.h"

#include <QFont>
#include <QPainter>

#include "painting.h"
#include "resources_storage.h"
#include "theme_manager.h"

namespace {

// Built at the first call rather than at program load, when no application object exists yet for a
// QFont to rely on.
QFont& nameFont() {
  static QFont font;
  return font;
}

// The left edge of the name column: the computer icon's width + 70.
int nameColumn() {
  // Measured once, at the first paint, and kept for the program's life; a 32-pixel icon gives 102.
  static const int left = ResourcesStorage::instance()->pc().width() + 70;
  return left;
}

// `pixmap`'s rectangle with its left edge at `left`, centred in `row`.
QRect centredIn(const QRect& row, int left, const QPixmap& pixmap) {
  // A 20-pixel picture in a 50-pixel row starts 15 pixels below the row's top.
  return QRect(left, row.top() + (row.height() - pixmap.height()) / 2, pixmap.width(),
               pixmap.height());
}

// The name is elided to its rectangle as measured in the item font; the
// state's rectangle is as wide as its words in that font, which Qt's
// eliding may still find a fraction too narrow, so the words are drawn
// whole.
void drawRowText(QPainter* painter, const QRect& rect, const QString& text, const QColor& pen,
                 bool elide) {
  painter->save();
  painter->setPen(pen);
  painter->setFont(nameFont());
  painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                    elide ? elideRight(rect.width(), text, Item::mainFont()) : text);
  painter->restore();
}

}  // namespace

SyncDeviceItem::SyncDeviceItem(const std::string& name, int state) : name_(name), state_(state) {
  nameFont() = ThemeManager::instance()->font(QStringLiteral("libraryItemSingleLine"));
}

// A QObject base cannot be copied, so the copy is a fresh item built from the same name and state.
SyncDeviceItem::SyncDeviceItem(const SyncDeviceItem& other)
    : SyncDeviceItem(other.name_, other.state_) {}

QVariant SyncDeviceItem::roleData(int role) const {
  if (role == Qt::DisplayRole) return QString::fromStdString(name_);
  return Item::roleData(role);
}

// Values other than offline and syncing read as online. The icon switch in paint has the same
// default, so words and picture agree; a new state needs a case in both.
QString SyncDeviceItem::stateText(int state) {
  switch (state) {
    case kOffline:
      return QStringLiteral("Offline");
    case kSyncing:
      return QStringLiteral("Syncing");
    default:
      return QStringLiteral("Online");
  }
}

void SyncDeviceItem::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index, bool viewHasFocus) {
  paintBackground(painter, option, index, viewHasFocus);
  const bool selected = option.state & QStyle::State_Selected;
  const QRect& row = option.rect;
  const ResourcesStorage* store = ResourcesStorage::instance();

  const QPixmap& pc = selected ? store->pc_selected() : store->pc();
  const QRect pcRect = centredIn(row, 31, pc);

  const QPixmap* stateIcon = nullptr;
  switch (state_) {
    case kOffline:
      stateIcon = selected ? &store->device_offline_selected() : &store->device_offline();
      break;
    case kSyncing:
      stateIcon = selected ? &store->sync_action_selected() : &store->sync_action();
      break;
    default:
      stateIcon = selected ? &store->device_online_selected() : &store->device_online();
      break;
  }
  const QRect iconRect =
      centredIn(row, row.left() + row.width() - 34 - stateIcon->width(), *stateIcon);

  const QString words = stateText(state_);
  const int wordsWidth = textWidth(words, mainFont());
  // In a row 400 wide from x 0, a 16-pixel icon starts at 350 and 50-pixel words at 268. The
  // name's last column is then 257, as the two-point QRect includes its right edge, which leaves
  // 10 free pixels before the words.
  const QRect wordsRect(iconRect.left() - 32 - wordsWidth, row.top(), wordsWidth, row.height());
  const QRect nameRect(QPoint(nameColumn(), row.top()),
                       QPoint(wordsRect.left() - 11, row.bottom()));

  ThemeManager* themes = ThemeManager::instance();
  // Only offline has colours of its own; syncing and online rows share theirs.
  const QColor pen =
      themes->color(selected ? (state_ == kOffline ? QStringLiteral("inactiveListItemHighlight")
                                                   : QStringLiteral("libraryItemSelected"))
                             : (state_ == kOffline ? QStringLiteral("inactiveListItem")
                                                   : QStringLiteral("libraryItem")));
  painter->save();
  drawCenteredPixmap(painter, pcRect, pc);
  drawRowText(painter, nameRect, fromUtf8(name_), pen, true);
  drawRowText(painter, wordsRect, words, pen, false);
  drawCenteredPixmap(painter, iconRect, *stateIcon);
  painter->restore();
}
