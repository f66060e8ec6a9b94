#include "callback.h"

#include <QCoreApplication>

#include "gui_hand_over.h"

callback* callback::instance() {
  static callback* relay = [] {
    callback* made = new callback;
    // Made by a late first completion on a worker: it still belongs to the
    // GUI thread, so that its receivers get its signals queued.
    if (QCoreApplication* app = QCoreApplication::instance()) made->moveToThread(app->thread());
    return made;
  }();
  return relay;
}

void callback::onLoginResult(int code, const std::string&) {
  handOverToGui([&] { Q_EMIT loginResponse(code); });
}

void callback::onCreateAccountResult(int code, const std::string&) {
  handOverToGui([&] { Q_EMIT createAccountResponse(code); });
}

void callback::onIdentifyResult(int code, std::int64_t id, int counter) {
  const int song = static_cast<int>(static_cast<std::uint32_t>(id));
  handOverToGui([&] { Q_EMIT identifySongCallback(code, song, counter); });
}
