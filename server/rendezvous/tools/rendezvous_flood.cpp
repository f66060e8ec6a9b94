// rendezvous_flood: floods the rendezvous stand-in (run in this process on
// 127.0.0.1) with random datagrams - PINGs under made-up ids, and junk -
// for a time, and prints the process's resident memory and the stand-in's
// registry size once a minute, so that its memory can be seen to stay
// bounded.
//
//   rendezvous_flood [SECONDS [DATAGRAMS_PER_SECOND]]   (600 and 20000)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "p2p_datagrams.h"
#include "rendezvous_server.h"

namespace {

// Resident memory in KiB, taken from the VmRSS line of Linux's /proc/self/status; -1 when the file
// cannot be read or has no such line.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  // atol turns text that is no number into 0: a time of 0 ends the loop on its first pass, and a
  // rate of 0 sends nothing until the time is up.
  const long seconds = argc > 1 ? std::atol(argv[1]) : 600;
  const long rate = argc > 2 ? std::atol(argv[2]) : 20000;
  // The default options apply: free ports, at most 4096 devices and a 30 s online window.
  stand_in::rendezvous_server server;
  if (!server.start()) {
    std::fprintf(stderr, "rendezvous_flood: cannot start the stand-in\n");
    return 1;
  }
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The fixed seed makes each run draw the same sequence of ids and junk.
  std::mt19937 random(2026);
  const auto start = std::chrono::steady_clock::now();
  std::printf("start: %ld KiB resident\n", resident_kib());
  std::fflush(stdout);
  long sent = 0, minute = 0;
  for (;;) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed >= std::chrono::seconds(seconds)) break;
    if (elapsed >= std::chrono::minutes(minute + 1)) {
      ++minute;
      std::printf("minute %ld: %ld KiB resident, %zu devices, %zu datagrams read, %zu refused\n",
                  minute, resident_kib(), server.registry_size(), server.datagrams_received(),
                  server.refused());
      std::fflush(stdout);
    }
    // Paced in batches of 100.
    const long due = static_cast<long>(std::chrono::duration<double>(elapsed).count() *
                                       static_cast<double>(rate));
    // Catches up with the clock: at 20000 a second, 200 are due after 10 ms, so with 100 sent
    // another batch goes out. A batch overshoots by less than 100.
    if (sent >= due) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    for (int i = 0; i < 100; ++i, ++sent) {
      // The 32 spare bytes let junk be longer than a PING as well as shorter or empty.
      unsigned char d[P2P_PING_SIZE + 32];
      size_t length;
      // About nine in ten are well-formed PINGs, whose random ids practically never repeat, so
      // nearly each one asks for a new registry entry.
      if (random() % 10 != 0) {
        p2p_ping ping{};
        for (unsigned char& byte : ping.sender_id) byte = static_cast<unsigned char>(random());
        for (uint32_t& ip : ping.local_ips) ip = random();
        p2p_build_ping(d, &ping);
        length = P2P_PING_SIZE;
      } else {
        length = random() % sizeof d;
        for (size_t k = 0; k < length; ++k) d[k] = static_cast<unsigned char>(random());
      }
      to.sin_port = htons(random() % 2 == 0 ? server.port1() : server.port2());
      sendto(fd, d, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
  }
  // Fewer may be read than sent, since UDP drops datagrams when the receiving socket's buffer is
  // full.
  std::printf("end after %ld s: %ld KiB resident, %zu devices, %ld datagrams sent, %zu read\n",
              seconds, resident_kib(), server.registry_size(), sent, server.datagrams_received());
  close(fd);
  return 0;
}
