// SearchWidget: the search field of the title bar. 240 ms after the last
// keystroke, or at once on Return, it runs the library's fuzzy search on
// the GUI thread and broadcasts the hits twice: all in one list and
// grouped by kind (two null pointers: no search is active). The search
// index is opened by the first search that finds it closed and closed
// again whenever editing finishes.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_LIBRARY_SEARCH_WIDGET_H_
#define HARMOVANTA_QTDESKTOP_LIBRARY_SEARCH_WIDGET_H_

#include <QFrame>
#include <QMetaType>
#include <QString>
#include <boost/shared_ptr.hpp>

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

  QLineEdit* lineEdit() const { return lineEdit_; }
  QPushButton* clearButton() const { return clearButton_; }
  QTimer* searchTimer() const { return searchTimer_; }

 Q_SIGNALS:
  void search_executed(boost::shared_ptr<core2::search_result_t> hits,
                       boost::shared_ptr<core2::search_result_by_type_t> byKind);

 public Q_SLOTS:
  void clear_search();
  void request_search();

 protected Q_SLOTS:
  void on_LineEdit_editingFinished();
  void on_LineEdit_textEdited(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLineEdit* lineEdit_;
  QPushButton* clearButton_;
  QTimer* searchTimer_;
};

#endif  // HARMOVANTA_QTDESKTOP_LIBRARY_SEARCH_WIDGET_H_
