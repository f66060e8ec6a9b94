// SearchIndexStatus: whether the library's search index is being built,
// as the GUI thread sees it. While it is, a search may find too little (a
// first start with a big library, an import, a rebuild), and the library
// view says so; when the build ends, the search field runs its search
// again. indexingChanged(bool) follows every change.
//
// The core announces each change of the build's state on the thread that
// made it; the announcement passes the object's CoreHandlerGate and is
// only handed over to the GUI thread, which reads the state there (a
// brief lock of the index, no database). A change made before the object
// existed is read once by the constructor, after it has connected.
//
// Threads: GUI thread only (construct, read, destroy there).
#ifndef HARMOVANTA_QTDESKTOP_LIBRARY_SEARCH_INDEX_STATUS_H_
#define HARMOVANTA_QTDESKTOP_LIBRARY_SEARCH_INDEX_STATUS_H_

#include <QObject>
#include <boost/signals2/connection.hpp>

#include "core_handler_gate.h"

class SearchIndexStatus : public QObject {
  Q_OBJECT

 public:
  explicit SearchIndexStatus(QObject* parent = nullptr);
  ~SearchIndexStatus() override;

  bool indexing() const { return indexing_; }

 Q_SIGNALS:
  void indexingChanged(bool indexing);
  // The core's announcement, queued onto the GUI thread.
  void coreChanged();

 private Q_SLOTS:
  void onCoreChanged();

 private:
  bool indexing_ = false;
  CoreHandlerGate gate_;  // the core's announcements pass it
  boost::signals2::scoped_connection changed_;
};

#endif  // HARMOVANTA_QTDESKTOP_LIBRARY_SEARCH_INDEX_STATUS_H_
