/*
 * Draws a list with fixed-height rows and turns its input into signals. The delegate sets the row
 * height, which the bands, the empty text and the scroll knob all depend on, so it is changed only
 * together with the delegate. Painting goes through viewportEvent(), which adds its own drawing
 * before and after Qt's. The double-view variant adds a click handler that asks its parent to move
 * forward.
 */
#include "list_view.h"

#include <QKeyEvent>
#include <QPainter>

#include "delegate.h"
#include "double_view.h"
#include "theme_manager.h"

ListView::ListView(QWidget* parent, int rowHeight) : QListView(parent), rowHeight_(rowHeight) {
  setObjectName(QStringLiteral("listView"));
  setStyleSheet(QStringLiteral("QListView {  border: none;  background: %1;}")
                    .arg(ThemeManager::instance()->color(QStringLiteral("evenCell")).name()));
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  // Lets Qt measure one row and use its size for the rest, which would otherwise build an item for
  // every row.
  setUniformItemSizes(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  changeDelegate(new Delegate(this, rowHeight));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setScrollArea(this);
}

void ListView::keyboardSearch(const QString&) {}

void ListView::setVisible(bool visible) {
  // The signal follows every call, even one that leaves the visibility as it was.
  QListView::setVisible(visible);
  Q_EMIT visibleStatus(visible);
}

void ListView::changeModel(QAbstractItemModel* model) {
  // Qt makes a new selection model here, so connections to the previous one no longer report
  // anything. The view does not take ownership of the model.
  setModel(model);
  reset();
}

void ListView::changeDelegate(Delegate* delegate) {
  // Views do not own their delegates, so the previous one is removed here. Deletion waits for the
  // event loop in case the delegate is still at work further up the call stack. Passing the
  // current delegate again would delete the one in use.
  if (QAbstractItemDelegate* current = itemDelegate()) current->deleteLater();
  setItemDelegate(delegate);
  rowHeight_ = delegate->rowHeight();
}

void ListView::selectionChanged(const QItemSelection& selected, const QItemSelection&) {
  if (!selected.isEmpty() && !selected.indexes().isEmpty())
    Q_EMIT indexSelected(selected.indexes().first());
  // The highlight follows the mouse at once.
  viewport()->update();
}

void ListView::keyPressEvent(QKeyEvent* event) {
  // Return acts as a double click on the selected row, and the event then still goes to Qt.
  if (event->key() == Qt::Key_Return && selectionModel() != nullptr) {
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
      Q_EMIT doubleClicked(index);
  }
  QListView::keyPressEvent(event);
}

void ListView::keyReleaseEvent(QKeyEvent* event) {
  QListView::keyReleaseEvent(event);
  viewport()->repaint();
}

bool ListView::viewportEvent(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Paint && model() != nullptr && rowHeight_ > 0) {
    const int rows = model()->rowCount();
    const int height = viewport()->height();
    // Bands are needed only when the rows leave space below them. The list is then not scrolled,
    // so bands counted from the top line up with the rows. The wide type keeps the product from
    // overflowing in long lists.
    if (static_cast<long long>(rows) * rowHeight_ < height) {
      ThemeManager* themes = ThemeManager::instance();
      const QColor even = themes->color(QStringLiteral("evenCell"));
      const QColor odd = themes->color(QStringLiteral("oddCell"));
      QPainter painter(viewport());
      // Rounded up so that the last, partial band is drawn too: a height of 250 with rows of 100
      // gives 349 / 100 = 3 bands.
      const int stripes = (height + rowHeight_ - 1) / rowHeight_;
      for (int i = 0; i < stripes; ++i)
        painter.fillRect(0, i * rowHeight_, viewport()->width(), rowHeight_,
                         i % 2 == 0 ? even : odd);
    }
  }
  // Qt paints the rows over the bands. The painter above has gone out of scope by now, as two
  // painters cannot be active on one widget.
  const bool result = QListView::viewportEvent(event);
  if (type == QEvent::Paint && model() != nullptr && model()->rowCount() == 0 &&
      !emptyText_.isEmpty()) {
    ThemeManager* themes = ThemeManager::instance();
    QPainter painter(viewport());
    painter.setFont(themes->font(QStringLiteral("welcomeText")));
    painter.setPen(themes->color(QStringLiteral("libraryItemSmallInfo")));
    // Without a usable row height the text still gets a band of 100 pixels.
    const int band = rowHeight_ > 0 ? rowHeight_ : 100;
    painter.drawText(QRect(10, 0, viewport()->width() - 20, band),
                     Qt::AlignCenter | Qt::TextWordWrap, emptyText_);
  }
  if ((type == QEvent::Paint || type == QEvent::Resize || type == QEvent::Show ||
       type == QEvent::Hide) &&
      model() != nullptr)
    updateKnob(model()->rowCount() * rowHeight_);
  return result;
}

void ListView::setEmptyText(const QString& text) {
  emptyText_ = text;
  viewport()->update();
}

ListViewForDoubleView::ListViewForDoubleView(QWidget* parent, int rowHeight)
    : ListView(parent, rowHeight) {
  connect(this, &QAbstractItemView::clicked, this, &ListViewForDoubleView::processClick);
}

// Works only when the direct parent is a DoubleView; elsewhere the click has no further effect.
// The test for the next pane keeps a click in the current pane from moving the pages.
void ListViewForDoubleView::processClick(const QModelIndex&) {
  auto* doubleView = qobject_cast<DoubleView*>(parentWidget());
  if (doubleView == nullptr) return;
  if (doubleView->nextWidget() == this) doubleView->forward();
}
