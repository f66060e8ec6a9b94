// Test helper: how many datagrams the kernel dropped for the UDP socket
// bound to a port (its receive buffer was full), as /proc/net/udp counts
// them.
//
//   const std::uint64_t before = testing::udp_drops(port);
#ifndef HARMOVANTA_CORE2_UTILS_TESTING_UDP_DROPS_H_
#define HARMOVANTA_CORE2_UTILS_TESTING_UDP_DROPS_H_

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace core2 {
namespace testing {

// The drops of the IPv4 UDP socket bound to `port` (the last column of
// its row); 0 when no such socket is listed.
inline std::uint64_t udp_drops(std::uint16_t port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the heading
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, field, last;
    fields >> slot >> local;
    if (local.size() < 5 || local.compare(local.size() - 5, 5, wanted) != 0) continue;
    while (fields >> field) last = field;
    return last.empty() ? 0 : std::stoull(last);
  }
  return 0;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_TESTING_UDP_DROPS_H_
