#include "json_rpc/signed_out_notice.h"

#include <mutex>

#include <boost/optional.hpp>
#include <boost/signals2/signal.hpp>

namespace core2 {
namespace signed_out_notice {
namespace {

// Never destroyed: a slot may be taken back while the process exits.
boost::signals2::signal<void(const std::string&)>& the_signal() {
  static auto* signal = new boost::signals2::signal<void(const std::string&)>;
  return *signal;
}

// The last notice not taken yet.
std::mutex g_lock;
boost::optional<std::string>& unshown() {
  static auto* kept = new boost::optional<std::string>;
  return *kept;
}

}  // namespace

boost::signals2::connection connect(std::function<void(const std::string& account)> slot) {
  return the_signal().connect(std::move(slot));
}

void notify(const std::string& account) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    unshown() = account;
  }
  the_signal()(account);
}

bool take_unshown(std::string& account) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!unshown()) return false;
  account = *unshown();
  unshown() = boost::none;
  return true;
}

}  // namespace signed_out_notice
}  // namespace core2
