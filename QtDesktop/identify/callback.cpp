/*
 * Re-emits core completions as signals of one shared object, dropping the text that comes with
 * account results.
 */
#include "callback.h"

callback* callback::instance() {
  static callback relay;
  return &relay;
}

void callback::onIdentifyResult(int error, std::int64_t recognizedSongId, int counter) {
  // An id of 4294967298 (2^32 + 2) goes out as 2.
  Q_EMIT identifySongCallback(error, static_cast<int>(static_cast<std::uint32_t>(recognizedSongId)),
                              counter);
}

void callback::onLoginResult(int code, const std::string&) { Q_EMIT loginResponse(code); }

void callback::onCreateAccountResult(int code, const std::string&) {
  Q_EMIT createAccountResponse(code);
}
