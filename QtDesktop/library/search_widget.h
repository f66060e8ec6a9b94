// SearchWidget: the search field of the title bar. 240 ms after the last
// keystroke, or at once on Return, it runs the library's fuzzy search on
// the GUI thread and broadcasts the hits twice: all in one list and
// grouped by kind (two null pointers: no search is active). The search
// index is opened by the first search that finds it closed and closed
// again whenever editing finishes. A search that finds no usable index
// (none built yet, or one being repaired) broadcasts nothing and is run
// again once the build that swaps an index in has ended.
//
// While the index is being built and a search is typed, its hits may be
// incomplete: the widget announces it (indexingNoticeChanged, which the
// library view shows as a line above its lists), and when the build ends
// it runs the search again and withdraws the notice.
//
// Threads: GUI thread only; the index manager's announcements come on its
// threads, behind CoreHandlerGates (the widget's, and that of its
// SearchIndexStatus), and are only queued onto the GUI thread.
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
class SearchIndexStatus;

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
  // A search is typed while the index is being built.
  bool indexingNoticeShown() const { return noticeShown_; }
  SearchIndexStatus* indexStatus() const { return indexStatus_; }

 Q_SIGNALS:
  void search_executed(boost::shared_ptr<core2::search_result_t> hits,
                       boost::shared_ptr<core2::search_result_by_type_t> byKind);
  // A build swapped a new search index in.
  void searchIndexSwapped();
  // The typed search may miss hits because the index is being built
  // (true), or no longer (false).
  void indexingNoticeChanged(bool shown);

 public Q_SLOTS:
  void clear_search();
  void request_search();

 protected Q_SLOTS:
  void on_LineEdit_editingFinished();
  void on_LineEdit_textEdited(const QString& text);
  void on_searchIndexSwapped();
  void on_indexingChanged(bool indexing);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Runs the typed search again (after the index changed); closes the
  // index after it when the field has lost the focus.
  void searchAgain();
  // Emits indexingNoticeChanged when the notice's state changed.
  void updateNotice();

  QLineEdit* lineEdit_;
  QPushButton* clearButton_;
  QTimer* searchTimer_;
  SearchIndexStatus* indexStatus_;
  bool awaitsIndex_ = false;
  // The field holds a searched text (its hits are shown or awaited).
  bool searchActive_ = false;
  bool noticeShown_ = false;
  CoreHandlerGate gate_;  // the index manager's announcements pass it
  boost::signals2::scoped_connection indexSwapped_;
};

#endif  // HARMOVANTA_QTDESKTOP_LIBRARY_SEARCH_WIDGET_H_
