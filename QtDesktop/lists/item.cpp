/*
 * Draws the pieces that list rows are made of and answers the roles a library row is painted from.
 * Building a row loads the shared row fonts, which the text and duration helpers then measure and
 * draw with, so a row must have been built, or loadFonts() have run, before those static helpers
 * are used. A library row hands its roles to the row painter and keeps the indicator rectangle it
 * gets back. Button rectangles depend on a process-wide flag, and the hit test works from the same
 * rectangles.
 */
#include "item.h"

#include <QPainter>
#include <QPixmapCache>

#include "bounded_image.h"
#include "duration_text.h"
#include "painting.h"
#include "resources_storage.h"
#include "row_item_source.h"
#include "row_painter.h"
#include "theme_manager.h"

namespace {

QFont g_mainFont;
QFont g_smallInfoFont;
QFont g_singleLineFont;
int g_pressedRowAction = -1;
bool g_rowActionsVisible = false;
long long g_createdCount = 0;
int g_liveItems = 0;

QColor themeColor(const char* key) { return ThemeManager::instance()->color(QLatin1String(key)); }

}  // namespace

Item::Item() {
  ++g_createdCount;
  ++g_liveItems;
  // Loading with each row lets a changed theme font reach the next row built.
  loadFonts();
}

Item::~Item() { --g_liveItems; }

int Item::liveCount() { return g_liveItems; }

QVariant Item::roleData(int role) const {
  // An id of 0 means no record, so the role stays invalid. The cast picks QVariant's 64-bit
  // constructor, whatever type int64_t is an alias of.
  if (role == kIdRole && rowId() != 0) return static_cast<qlonglong>(rowId());
  return QVariant();
}

void Item::loadFonts() {
  ThemeManager* themes = ThemeManager::instance();
  g_mainFont = themes->font(QStringLiteral("libraryItem"));
  g_smallInfoFont = themes->font(QStringLiteral("libraryItemSmallInfo"));
  g_singleLineFont = themes->font(QStringLiteral("libraryItemSingleLine"));
}

const QFont& Item::mainFont() { return g_mainFont; }
const QFont& Item::smallInfoFont() { return g_smallInfoFont; }
const QFont& Item::singleLineFont() { return g_singleLineFont; }
long long Item::createdCount() { return g_createdCount; }

void Item::paintBackground(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index, bool viewHasFocus) {
  const char* key;
  if (option.state & QStyle::State_Selected)
    key = viewHasFocus ? "selectedCell" : "selectedCellWithNoFocus";
  else
    key = index.row() % 2 == 0 ? "evenCell" : "oddCell";
  painter->fillRect(option.rect, themeColor(key));
}

void Item::drawCenteredPixmap(QPainter* painter, const QRect& rect, const QPixmap& pixmap) {
  if (pixmap.isNull()) return;
  // A pixmap larger than the rectangle gets a negative offset and sticks out evenly on both sides;
  // nothing clips it here.
  painter->drawPixmap(rect.x() + (rect.width() - pixmap.width()) / 2,
                      rect.y() + (rect.height() - pixmap.height()) / 2, pixmap);
}

void Item::drawTextLines(QPainter* painter, const QRect& rect, const QStringList& lines,
                         bool selected, int alignment) {
  const int n = lines.size();
  if (n == 0) return;
  const int h1 = fontHeight(g_mainFont);
  const int h2 = fontHeight(g_smallInfoFont);
  // The gaps add up to 2n - 1: 3 pixels under the main line and 2 between info lines. With h1 =
  // 20, h2 = 15 and three lines the block is 20 + 30 + 5 = 55, which in a 90 pixel cell starts 17
  // down. Change this sum together with the steps of y below.
  const int block = n == 1 ? h1 : h1 + (n - 1) * h2 + 2 * n - 1;
  const int top = rect.top() + (rect.height() - block) / 2;
  const int width = rect.width();

  painter->setFont(g_mainFont);
  painter->setPen(themeColor(selected ? "libraryItemSelected" : "libraryItem"));
  // This rectangle is as tall as the whole block, so the alignment must keep the text at the top
  // or the main line slides over the info lines.
  painter->drawText(QRect(rect.left(), top, width, block), alignment,
                    elideRight(width, lines.at(0), g_mainFont));

  painter->setFont(g_smallInfoFont);
  painter->setPen(themeColor(selected ? "libraryItemInfoSelected" : "libraryItemSmallInfo"));
  int y = top + h1 + 3;
  for (int i = 1; i < n; ++i) {
    painter->drawText(QRect(rect.left(), y, width, h2), alignment,
                      elideRight(width, lines.at(i), g_smallInfoFont));
    y += 2 + h2;
  }
}

// Cuts from right to left: the duration first, then the indicator slot; what is left of
// `remaining` becomes the text area.
void Item::splitDurationRects(const QRect& rect, const QString& durationText, QRect* textArea,
                              QRect* indicator, QRect* duration) {
  QRect remaining = rect;
  // Measured in the font it is drawn in, so that no digit is cut off.
  placeAtRightEdge(QSize(textWidth(durationText, g_singleLineFont), fontHeight(g_singleLineFont)),
                   remaining, *duration);
  const QSize indicatorSize = ResourcesStorage::instance()->now_playing_indicator().size();
  QRect slot;
  // The slot is 20 wider than the indicator, which sits 5 from its left: a 16 pixel indicator
  // leaves 15 free before the duration.
  placeAtRightEdge(QSize(indicatorSize.width() + 20, indicatorSize.height()), remaining, slot);
  *indicator = QRect(slot.topLeft() + QPoint(5, 0), indicatorSize);
  *textArea = remaining;
}

// Takes seconds, while kDurationRole carries milliseconds. The indicator itself is not drawn here;
// the caller gets its place.
QRect Item::drawTextLinesWithDuration(QPainter* painter, const QRect& rect,
                                      const QStringList& lines, int seconds, bool selected) {
  const QString text = formatDuration(seconds);
  QRect textArea, indicator, duration;
  splitDurationRects(rect, text, &textArea, &indicator, &duration);
  if (!lines.isEmpty())
    drawTextLines(painter, textArea, lines, selected, Qt::AlignLeft | Qt::AlignTop);
  // drawTextLines() leaves its own font and pen on the painter, so both are set again.
  painter->setFont(g_singleLineFont);
  painter->setPen(themeColor(selected ? "libraryItemSelected" : "libraryItem"));
  painter->drawText(duration, 0, text);
  return indicator;
}

QSize itemArtworkSize() { return QSize(90, 90); }

// A file that fails to load is not cached, so the next call tries it again; an empty name goes
// straight to the blank picture.
QPixmap loadItemArtwork(const std::string& fileName) {
  const QSize size = itemArtworkSize();
  QPixmap pixmap;
  if (!fileName.empty()) {
    const QString path = QString::fromStdString(fileName);
    // The pixmap cache is shared by the whole application; the prefix keeps these entries apart
    // from others.
    const QString key =
        QStringLiteral("row-artwork:%1x%2:").arg(size.width()).arg(size.height()) + path;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    const QImage image = loadBoundedImage(path, size);
    if (!image.isNull()) {
      pixmap = QPixmap::fromImage(image);
      // Shrinks, never enlarges: a 120x80 picture is scaled, a 60x60 one stays. It comes before
      // the insert, so the cache holds the small picture.
      if (pixmap.width() > size.width() || pixmap.height() > size.height())
        pixmap = smoothScaled(pixmap, size);
      QPixmapCache::insert(key, pixmap);
      return pixmap;
    }
  }
  return ThemeManager::instance()->pixmap(QStringLiteral("blank_artwork.png"));
}

QString fromUtf8(const std::string& text) {
  // The explicit length keeps embedded zero bytes and needs no terminator.
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// ---- BasicItem

BasicItem::BasicItem() = default;

// QObject cannot be copied, so the base starts afresh and the copy counts as a new item.
// indicatorRect_ is left out: it stays null until the copy is painted.
BasicItem::BasicItem(const BasicItem& other)
    : Item(), artwork_(other.artwork_), lines_(other.lines_), actions_(other.actions_) {}

// Asks the virtual getters, so a subclass that overrides one of them changes its role without
// overriding this.
QVariant BasicItem::roleData(int role) const {
  switch (role) {
    case Qt::DisplayRole:
      // value(0) gives an empty string for a row without lines, where at(0) would be out of range.
      return textLines().value(0);
    case kLinesRole:
      return textLines();
    case kArtworkRole:
      return artwork();
    case kDurationRole:
      return showsDuration() ? QVariant(durationMs()) : QVariant();
    case kTypeIconRole:
      return typeIcon();
    case kSelectedTypeIconRole:
      return selectedTypeIcon();
    case kActionsRole:
      return actions_;
    default:
      return Item::roleData(role);
  }
}

// Bit n stands for action n. The initial mask 3 offers actions 0 and 1; setAction(2, true) makes
// it 7, setAction(0, false) makes 3 into 2.
void BasicItem::setAction(int n, bool on) {
  if (on)
    actions_ |= 1 << n;
  else
    actions_ &= ~(1 << n);
}

int BasicItem::pressedRowAction() { return g_pressedRowAction; }
void BasicItem::setPressedRowAction(int action) { g_pressedRowAction = action; }
bool BasicItem::rowActionsVisible() { return g_rowActionsVisible; }
void BasicItem::setRowActionsVisible(bool visible) { g_rowActionsVisible = visible; }

// QRect edges are inclusive, hence the + 1. In a 500x100 cell at the origin with 24x24 icons,
// button 0 spans x 435 to 458 and y 64 to 87, button 1 x 411 to 434, button 2 x 387 to 410. All
// three take the size of the queue icon.
QRect BasicItem::actionButtonRect(const QRect& rect, int n) {
  if (!g_rowActionsVisible) return QRect();
  const ResourcesStorage* store = ResourcesStorage::instance();
  const QSize p = store->song_add_to_queue().size();
  QRect button;
  button.setRight(rect.right() - 41);
  button.setLeft(button.right() - p.width() + 1);
  button.setBottom(rect.bottom() - rect.height() / 8);
  button.setTop(button.bottom() - p.height() + 1);
  if (n == 1) button.translate(-store->song_add_to_playlist().width(), 0);
  if (n == 2)
    button.translate(-(store->song_edit_metadata().width() + store->song_add_to_playlist().width()),
                     0);
  return button;
}

// Strict containment leaves out the edge pixels: a button from 435 to 458 is hit from 436 to 457.
// Selection is not checked here; that is up to the caller.
int BasicItem::hitTestAction(const QRect& rect, const QPoint& pos) const {
  for (int n = 0; n < 3; ++n)
    if (hasAction(n) && actionButtonRect(rect, n).contains(pos, true)) return n;
  return -1;
}

void BasicItem::paint(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index, bool viewHasFocus) {
  const RowValues values = rowValues([this](int role) { return roleData(role); }, index);
  // indicatorRect() is meaningful only on an item that has been painted, for the cell of its last
  // paint.
  indicatorRect_ = paintLibraryRow(painter, option, index, viewHasFocus, values);
}
