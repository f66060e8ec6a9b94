// SearchWidget: the search field of the title bar. 240 ms after the last
// keystroke, or at once on Return, it runs the library's fuzzy search on
// the GUI thread and broadcasts the hits twice: all in one list and
// grouped by kind (two null pointers: no search is active). The search
// index is opened by the first search that finds it closed and closed
// again whenever editing finishes. A search that finds no usable index
// (none built yet, or one being repaired) broadcasts nothing and is run
// again as soon as a build swaps an index in.
//
// Threads: GUI thread only; the index manager's announcement of a new
// index comes on its build thread, behind the widget's CoreHandlerGate,
// and only emits searchIndexSwapped, queued onto the GUI thread.
#ifndef HARMOVANTA_QTDESKTOP_LIBRARY_SEARCH_WIDGET_H_
#define HARMOVANTA_QTDESKTOP_LIBRARY_SEARCH_WIDGET_H_

#include <QFrame>
#include <QMetaType>
#include <QString>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>

#include "core_handler_gate.h"
#include "fuzzy/search_result.h"

class QLineEdit;
class QPushButton;
class QTimer;

Q_DECLARE_METATYPE(boost::shared_ptr<core2::search_result_t>)
Q_DECLARE_METATYPE(boost::shared_ptr<core2::search_result_by_type_t>)

class SearchWidget : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kDebounceMs = 240;
  // Every kind but album artists.
  static constexpr int kKindMask = 47;
  // The Everything list fetches one record per painted hit: it gets the
  // best 47. The lists of the four categories (and their counts) get every
  // hit of their kind.
  static constexpr int kHitLimit = 47;

  explicit SearchWidget(QWidget* parent = nullptr);
  ~SearchWidget() override;

  QLineEdit* lineEdit() const { return lineEdit_; }
  QPushButton* clearButton() const { return clearButton_; }
  QTimer* searchTimer() const { return searchTimer_; }
  // The last search found no usable index: it runs again when one is built.
  bool awaitsIndex() const { return awaitsIndex_; }

 Q_SIGNALS:
  void search_executed(boost::shared_ptr<core2::search_result_t> hits,
                       boost::shared_ptr<core2::search_result_by_type_t> byKind);
  // A build swapped a new search index in.
  void searchIndexSwapped();

 public Q_SLOTS:
  void clear_search();
  void request_search();

 protected Q_SLOTS:
  void on_LineEdit_editingFinished();
  void on_LineEdit_textEdited(const QString& text);
  void on_searchIndexSwapped();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLineEdit* lineEdit_;
  QPushButton* clearButton_;
  QTimer* searchTimer_;
  bool awaitsIndex_ = false;
  CoreHandlerGate gate_;  // the index manager's announcements pass it
  boost::signals2::scoped_connection indexSwapped_;
};

#endif  // HARMOVANTA_QTDESKTOP_LIBRARY_SEARCH_WIDGET_H_
