// ListView: the styled single-selection list every list of the program
// uses, with the overlay scroll knob and alternating bands below the last
// row. ListViewForDoubleView is the one placed in a DoubleView page: a
// click in the right-hand pane slides that page to the left.
//
// Typing in a list selects nothing by text: Qt's keyboard search would
// build a row item (and decode its artwork) for every row until a match
// that our rows never give.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_LISTS_LIST_VIEW_H_
#define HARMOVANTA_QTDESKTOP_LISTS_LIST_VIEW_H_

#include <QListView>

#include "scroll_area_knob_enabler.h"
#include "view_base.h"

class Delegate;

class ListView : public QListView, public view_base, public ScrollAreaKnobEnabler {
  Q_OBJECT

 public:
  ListView(QWidget* parent, int rowHeight);

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }
  int rowHeight() const { return rowHeight_; }

  void keyboardSearch(const QString& search) override;
  void setVisible(bool visible) override;

  // A line drawn centred over the first rows while the model has none (a
  // search without hits), so the pane never stands blank. Empty: none.
  void setEmptyText(const QString& text);
  const QString& emptyText() const { return emptyText_; }

 Q_SIGNALS:
  void visibleStatus(bool visible);
  void indexSelected(const QModelIndex& index);

 public Q_SLOTS:
  void changeModel(QAbstractItemModel* model);
  void changeDelegate(Delegate* delegate);

 protected Q_SLOTS:
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  int rowHeight_;
  QString emptyText_;
};

class ListViewForDoubleView : public ListView {
  Q_OBJECT

 public:
  ListViewForDoubleView(QWidget* parent, int rowHeight);

 protected Q_SLOTS:
  void processClick(const QModelIndex& index);
};

#endif  // HARMOVANTA_QTDESKTOP_LISTS_LIST_VIEW_H_
