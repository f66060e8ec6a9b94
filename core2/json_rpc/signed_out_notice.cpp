#include "json_rpc/signed_out_notice.h"

#include <boost/signals2/signal.hpp>

namespace core2 {
namespace signed_out_notice {
namespace {

// Never destroyed: a slot may be taken back while the process exits.
boost::signals2::signal<void(const std::string&)>& the_signal() {
  static auto* signal = new boost::signals2::signal<void(const std::string&)>;
  return *signal;
}

}  // namespace

boost::signals2::connection connect(std::function<void(const std::string& account)> slot) {
  return the_signal().connect(std::move(slot));
}

void notify(const std::string& account) { the_signal()(account); }

}  // namespace signed_out_notice
}  // namespace core2
