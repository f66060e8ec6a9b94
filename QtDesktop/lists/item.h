// Row items: throw-away objects that draw one row of a list. The list
// model builds one for a row when its delegate or a view asks through
// itemAt() (row_item_source.h); the asker owns it. The model's data() asks
// a transient one for the row's roles. Item is the base of all
// rows; BasicItem is the common layout of the library rows: artwork, type
// icon, text lines, a duration for songs and three action buttons on the
// selected row, painted from its roles by the one row painter
// (row_painter.h).
//
// The row fonts and the two action states (the pressed button, whether a
// selected row has shown its buttons) are process-wide, because the items
// themselves never outlive one paint or one mouse event.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_LISTS_ITEM_H_
#define HARMOVANTA_QTDESKTOP_LISTS_ITEM_H_

#include <QFont>
#include <QModelIndex>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QStyleOptionViewItem>
#include <QVariant>
#include <cstdint>
#include <string>

class QPainter;

// Row actions, numbered as the buttons are (0 is the rightmost).
enum RowAction { kAddToPlayQueue = 0, kAddToPlaylist = 1, kEditMetadata = 2 };

class Item : public QObject {
  Q_OBJECT

 public:
  Item();
  ~Item() override;

  virtual void paint(QPainter* painter, const QStyleOptionViewItem& option,
                     const QModelIndex& index, bool viewHasFocus) = 0;
  // Re-reads the row's record from the library; nothing here.
  virtual void refresh() {}

  // The row's value of Qt::DisplayRole or a RowRole (row_item_source.h);
  // invalid for a role the row does not have. Here only the id.
  virtual QVariant roleData(int role) const;
  // The library id of the row's record; 0 when it has none.
  virtual std::int64_t rowId() const { return 0; }
  // Row items alive now: a measure for leak tests.
  static int liveCount();

  // Reloads the three row fonts from the current theme.
  static void loadFonts();
  static const QFont& mainFont();
  static const QFont& smallInfoFont();
  static const QFont& singleLineFont();

  // Items built since the program started (a measure for the benchmarks:
  // what builds no item costs no artwork either).
  static long long createdCount();

  // Fills the row: the selected colours by focus, else even and odd bands.
  static void paintBackground(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index, bool viewHasFocus);
  // `pixmap` at its own size centred in `rect`; nothing for a null one.
  static void drawCenteredPixmap(QPainter* painter, const QRect& rect, const QPixmap& pixmap);
  // The main line, then the small-info lines under it, the block centred
  // vertically in `rect`, each line elided to the width.
  static void drawTextLines(QPainter* painter, const QRect& rect, const QStringList& lines,
                            bool selected, int alignment);
  // The lines with the duration at the right edge and, between them, the
  // slot of the now-playing indicator, whose rectangle is returned.
  static QRect drawTextLinesWithDuration(QPainter* painter, const QRect& rect,
                                         const QStringList& lines, int seconds, bool selected);
  // The three pieces drawTextLinesWithDuration lays out in `rect`.
  static void splitDurationRects(const QRect& rect, const QString& durationText, QRect* textArea,
                                 QRect* indicator, QRect* duration);
};

// The size artworks are scaled to in a row.
QSize itemArtworkSize();

// The row artwork of `fileName` (UTF-8 path) scaled to itemArtworkSize()
// keeping its aspect ratio, or the theme's "blank_artwork.png" when it does
// not load. Scaled artworks are kept in the pixmap cache by path and size,
// so a repaint decodes nothing it has decoded before.
QPixmap loadItemArtwork(const std::string& fileName);

// UTF-8 bytes of the library as a QString.
QString fromUtf8(const std::string& text);

class BasicItem : public Item {
  Q_OBJECT

 public:
  // Rows narrower than this draw no type icon: the text needs its room.
  static constexpr int kNarrowRowWidth = 480;

  BasicItem();
  BasicItem(const BasicItem& other);

  // Paints the row's roles with the one library row painter (row_painter.h).
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
             bool viewHasFocus) override;

  virtual QPixmap artwork() const { return artwork_; }
  virtual QPixmap typeIcon() const { return QPixmap(); }
  virtual QPixmap selectedTypeIcon() const { return QPixmap(); }
  virtual QStringList textLines() const { return lines_; }
  virtual bool showsDuration() const { return false; }
  virtual int durationMs() const { return 0; }

  // The first text line, every line, the artwork, the duration, the type
  // icons and the offered actions.
  QVariant roleData(int role) const override;

  bool hasAction(int n) const { return (actions_ & (1 << n)) != 0; }
  void setAction(int n, bool on);
  // Offers none of the row actions: the row paints no buttons.
  void offerNoActions() { actions_ = 0; }

  // Button n's rectangle in the cell `rect`; null until a selected row has
  // shown its buttons.
  static QRect actionButtonRect(const QRect& rect, int n);
  // The first offered action whose button strictly contains `pos`; -1.
  int hitTestAction(const QRect& rect, const QPoint& pos) const;

  // The action whose button is held (-1 when none).
  static int pressedRowAction();
  static void setPressedRowAction(int action);
  // Whether a selected row has drawn its buttons.
  static bool rowActionsVisible();
  static void setRowActionsVisible(bool visible);

  const QRect& indicatorRect() const { return indicatorRect_; }

 protected:
  // The row's artwork and text lines, set by the record's row.
  QPixmap artwork_;
  QStringList lines_;

 private:
  int actions_ = 3;
  QRect indicatorRect_;
};

#endif  // HARMOVANTA_QTDESKTOP_LISTS_ITEM_H_
