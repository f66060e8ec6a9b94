// core2::signed_out_notice: tells whoever listens (the main window) that the
// web service no longer knew this device (error 1001) while a user account
// was logged in on it: the account was forgotten, the device logs in anew
// and registers its library again, and the user has to sign in again.
//
//   boost::signals2::scoped_connection c = signed_out_notice::connect(
//       [](const std::string& account) { ... });  // on a communication worker
//
// A notice is also kept until a window shows it (take_unshown): one given
// before the window exists (the 1001 of the start's first calls) is shown
// once the window is made, not lost with the signal nobody heard.
//
//   std::string account;
//   if (signed_out_notice::take_unshown(account)) show(account);
//
// Threads: connect, notify and take_unshown from any thread; the slots run
// on the notifying thread (a communication worker), so a GUI slot queues
// its work.
#ifndef HARMOVANTA_CORE2_JSON_RPC_SIGNED_OUT_NOTICE_H_
#define HARMOVANTA_CORE2_JSON_RPC_SIGNED_OUT_NOTICE_H_

#include <functional>
#include <string>

#include <boost/signals2/connection.hpp>

namespace core2 {
namespace signed_out_notice {

// `slot` receives the name of the account that was signed out.
boost::signals2::connection connect(std::function<void(const std::string& account)> slot);
void notify(const std::string& account);
// The account of the last notice that no one has taken since: true, and
// the notice taken, when there is one.
bool take_unshown(std::string& account);

}  // namespace signed_out_notice
}  // namespace core2

#endif  // HARMOVANTA_CORE2_JSON_RPC_SIGNED_OUT_NOTICE_H_
