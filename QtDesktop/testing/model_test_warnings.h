// ModelTestWarnings: collects what Qt's model tester (QAbstractItemModelTester
// in its Warning mode) reports while this object lives, so that a test can
// watch a model through a whole journey and then show every broken rule at
// once. Only the tester's own category ("qt.modeltest") is kept; other
// warnings go on to the handler that was installed before.
//
// Threads: made, read and destroyed on the GUI thread, where the tester
// runs; one collector at a time.
#ifndef HARMOVANTA_QTDESKTOP_TESTING_MODEL_TEST_WARNINGS_H_
#define HARMOVANTA_QTDESKTOP_TESTING_MODEL_TEST_WARNINGS_H_

#include <QStringList>
#include <QtGlobal>
#include <string>

namespace gui_test {

class ModelTestWarnings {
 public:
  ModelTestWarnings();
  ~ModelTestWarnings();
  ModelTestWarnings(const ModelTestWarnings&) = delete;
  ModelTestWarnings& operator=(const ModelTestWarnings&) = delete;

  const QStringList& warnings() const { return warnings_; }
  // The warnings, one a line, for a test's failure message.
  std::string text() const;

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

  QtMessageHandler previous_ = nullptr;
  QStringList warnings_;
};

}  // namespace gui_test

#endif  // HARMOVANTA_QTDESKTOP_TESTING_MODEL_TEST_WARNINGS_H_
