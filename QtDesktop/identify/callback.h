// callback: the process-wide relay that carries core completions into the
// GUI. Its members fit the core's completion types and only emit a Qt
// signal; a receiver on the GUI thread connects with an automatic
// connection, so an emission on a core worker reaches its slot queued.
//
//   identify: onIdentifyResult is the completion the recording view hands
//             to the fingerprinter; it emits identifySongCallback(error,
//             the low 32 bits of the recognised-song id, counter).
//   account:  onLoginResult and onCreateAccountResult fit the account
//             manager's completions and emit loginResponse(code) and
//             createAccountResponse(code).
//
// Threads: instance() is made on first use (make it on the GUI thread:
// it lives there); the completions may run on any thread.
#ifndef HARMOVANTA_QTDESKTOP_IDENTIFY_CALLBACK_H_
#define HARMOVANTA_QTDESKTOP_IDENTIFY_CALLBACK_H_

#include <QObject>
#include <cstdint>
#include <string>

class callback : public QObject {
  Q_OBJECT

 public:
  static callback* instance();

  void onIdentifyResult(int error, std::int64_t recognizedSongId, int counter);
  void onLoginResult(int code, const std::string& text);
  void onCreateAccountResult(int code, const std::string& text);

 Q_SIGNALS:
  void loginResponse(int code);
  void createAccountResponse(int code);
  void identifySongCallback(int error, int recognizedSongId, int counter);

 private:
  callback() : QObject(nullptr) {}
};

#endif  // HARMOVANTA_QTDESKTOP_IDENTIFY_CALLBACK_H_
