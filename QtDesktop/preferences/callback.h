// callback: the process-wide relay that carries core completions into the
// GUI. Its handlers fit the completions of the account manager's log-in
// and account creation and of the fingerprinter's identification; each
// only emits the matching Qt signal, on the thread that completes. A view
// connects that signal to its own slot (an automatic connection), so the
// slot runs queued on the GUI thread.
//
//   connect(callback::instance(), &callback::loginResponse, view, &View::onLoginResponse);
//   accounts.login(name, password, device, [](int code, const std::string& text) {
//     callback::instance()->onLoginResult(code, text);
//   });
//
// Threads: the handlers may run on any thread; the object lives on the GUI
// thread until the program ends.
#ifndef HARMOVANTA_QTDESKTOP_PREFERENCES_CALLBACK_H_
#define HARMOVANTA_QTDESKTOP_PREFERENCES_CALLBACK_H_

#include <QObject>
#include <cstdint>
#include <string>

class callback : public QObject {
  Q_OBJECT

 public:
  static callback* instance();

  void onLoginResult(int code, const std::string& text);
  void onCreateAccountResult(int code, const std::string& text);
  // Passes on the result code, the low 32 bits of the recognised song's id
  // and the counter.
  void onIdentifyResult(int code, std::int64_t id, int counter);

 Q_SIGNALS:
  void loginResponse(int code);
  void createAccountResponse(int code);
  void identifySongCallback(int code, int id, int counter);

 private:
  callback() = default;
};

#endif  // HARMOVANTA_QTDESKTOP_PREFERENCES_CALLBACK_H_
