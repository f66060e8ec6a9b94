#include "model_test_warnings.h"

#include <QMessageLogContext>
#include <atomic>
#include <cstring>
#include <string>

namespace gui_test {

namespace {

std::atomic<ModelTestWarnings*> current{nullptr};
std::atomic<QtMessageHandler> previous{nullptr};

}  // namespace

ModelTestWarnings::ModelTestWarnings() {
  current.store(this);
  previous_ = qInstallMessageHandler(&ModelTestWarnings::handle);
  previous.store(previous_);
}

ModelTestWarnings::~ModelTestWarnings() {
  qInstallMessageHandler(previous_);
  current.store(nullptr);
}

std::string ModelTestWarnings::text() const { return warnings_.join('\n').toStdString(); }

void ModelTestWarnings::handle(QtMsgType type, const QMessageLogContext& context,
                               const QString& message) {
  // The tester reports from the thread of its model, the GUI thread; other
  // threads' messages are passed on untouched.
  if (type != QtDebugMsg && type != QtInfoMsg && context.category != nullptr &&
      std::strcmp(context.category, "qt.modeltest") == 0) {
    if (ModelTestWarnings* collector = current.load()) {
      collector->warnings_ << message;
      return;
    }
  }
  // Qt hands back its default handler when none was installed before.
  if (QtMessageHandler next = previous.load()) next(type, context, message);
}

}  // namespace gui_test
