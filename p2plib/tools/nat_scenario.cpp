// p2p_nat_scenario: one transfer between two devices that live in network
// namespaces prepared by scripts/netns-nat-test. The rendezvous stand-in
// runs on a thread inside the WAN namespace, each device on a thread inside
// its own namespace (a thread's sockets belong to the namespace it is in,
// and the loop thread it starts inherits it).
//
//   p2p_nat_scenario WAN_NS SERVER_IP REQUESTER_NS SERVING_NS EXPECT_RESULT
//                    EXPECT_SYMMETRIC
//
// Exits 0 when the requester's resource ended with EXPECT_RESULT (0 for a
// complete transfer) and its symmetric-NAT flag read EXPECT_SYMMETRIC; 1
// otherwise, after printing every log line of both devices (DEBUG level,
// each with the milliseconds since start and the side that wrote it).
// Every wait is bounded.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "../tests/p2p_test_support.h"
#include "content_feeder.h"
#include "p2p.h"
#include "p2p_log.h"
#include "p2p_testing.h"
#include "rendezvous_server.h"

namespace {

using p2p_test::bytes;
using p2p_test::id32;
using p2p_tools::feed_content;
using p2p_tools::served_content;

using namespace std::chrono_literals;

std::mutex lock;
std::condition_variable changed;
int result = -1;
int symmetric = -1;
std::string received;
std::string log_text;
// Every line of both devices, with the time and the side that wrote it,
// printed when the run fails.
std::string trace;
const auto trace_start = std::chrono::steady_clock::now();
std::atomic<ino_t> requester_net{0}, serving_net{0};

ino_t own_net() {
  struct stat st;
  return stat("/proc/thread-self/ns/net", &st) == 0 ? st.st_ino : 0;
}

bool enter(const std::string& ns, std::atomic<ino_t>* net = nullptr) {
  int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  if (ok && net != nullptr) *net = own_net();
  return ok;
}

void saver(const unsigned char*, unsigned char, const char*, const unsigned char* data,
           uint32_t offset, uint32_t length, void*) {
  std::lock_guard<std::mutex> guard(lock);
  if (received.size() < offset + length) received.resize(offset + length);
  std::memcpy(&received[offset], data, length);
}

void saver_finished(const unsigned char*, unsigned char, const char*, unsigned char code, void*) {
  {
    std::lock_guard<std::mutex> guard(lock);
    result = code;
  }
  changed.notify_all();
}

void status(uint32_t, uint32_t, unsigned char symmetric_nat, unsigned char) {
  {
    std::lock_guard<std::mutex> guard(lock);
    symmetric = symmetric_nat;
  }
  changed.notify_all();
}

void log_sink(int, const char* line, void*) {
  const ino_t net = own_net();
  const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - trace_start)
                                        .count());
  std::lock_guard<std::mutex> guard(lock);
  const char* side = net == requester_net ? "requester"
                     : net == serving_net ? "serving  "
                                          : "other    ";
  char head[48];
  std::snprintf(head, sizeof head, "%6ld ms %s ", ms, side);
  const char* message = std::strstr(line, ": ");
  trace += head;
  trace += message != nullptr ? message + 2 : line;
  if (std::strstr(line, "Initiating connection") != nullptr ||
      std::strstr(line, "Processing disconnect") != nullptr ||
      std::strstr(line, "waits for the connection") != nullptr ||
      std::strstr(line, "Giving up hole-punch target") != nullptr) {
    log_text += line;
    changed.notify_all();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: %s WAN_NS SERVER_IP REQUESTER_NS SERVING_NS EXPECT_RESULT "
                 "EXPECT_SYMMETRIC\n",
                 argv[0]);
    return 2;
  }
  const std::string wan = argv[1], requester_ns = argv[3], serving_ns = argv[4];
  const uint32_t server_ip = inet_addr(argv[2]);
  const int expect_result = std::atoi(argv[5]), expect_symmetric = std::atoi(argv[6]);
  p2p_set_intervals(200, 200, 300);
  p2p_set_log_sink(log_sink, nullptr);
  p2p_set_log_level(P2P_LOG_DEBUG);
  served_content().resize(300000);
  for (size_t i = 0; i < served_content().size(); ++i)
    served_content()[i] = static_cast<char>(i * 7 + i / 251);

  stand_in::rendezvous_options options;
  options.bind_ip = server_ip;
  stand_in::rendezvous_server server(options);
  bool server_up = false;
  std::thread([&] { server_up = enter(wan) && server.start(); }).join();
  if (!server_up) {
    std::fprintf(stderr, "cannot start the rendezvous stand-in in %s\n", wan.c_str());
    return 1;
  }
  const auto deadline = std::chrono::steady_clock::now() + 40s;
  bool ok = false;
  std::thread serving([&] {
    if (!enter(serving_ns, &serving_net)) return;
    int error = 0;
    p2p_context* ctx = p2p_init(argv[2], server.port1(), 0, 0, 8, 0, 0, feed_content, nullptr,
                                bytes(id32("serving-device")), &error, nullptr);
    if (ctx == nullptr) return;
    p2p_start(ctx);
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_until(guard, deadline, [] { return result >= 0; });
    // Let the requester's closing reach us before the context goes.
    changed.wait_for(guard, 2s,
                     [] { return log_text.find("Processing disconnect") != std::string::npos; });
    guard.unlock();
    p2p_stop(ctx);
    p2p_free(ctx);
  });
  std::thread requesting([&] {
    if (!enter(requester_ns, &requester_net)) return;
    int error = 0;
    p2p_context* ctx = p2p_init(argv[2], server.port1(), 0, 0, 8, 0, 0, nullptr, nullptr,
                                bytes(id32("requesting-device")), &error, status);
    if (ctx == nullptr) return;
    p2p_start(ctx);
    {
      // The first status report comes after three pings; by then both
      // devices have registered.
      std::unique_lock<std::mutex> guard(lock);
      changed.wait_until(guard, deadline, [] { return symmetric >= 0; });
    }
    while (std::chrono::steady_clock::now() < deadline &&
           (!server.find(id32("serving-device")) || !server.find(id32("requesting-device"))))
      std::this_thread::yield();
    stand_in::rendezvous_session session = server.open_session(id32("requesting-device"));
    if (session.peers.size() == 1) {
      const stand_in::rendezvous_peer& peer = session.peers[0];
      p2p_request_record r;
      std::memset(&r, 0, sizeof r);
      std::memcpy(r.session_id, session.id.data(), P2P_ID_SIZE);
      r.saver = saver;
      r.saver_finished = saver_finished;
      std::memcpy(r.resources[0].id, "track", 5);
      r.resources[0].id_length = 5;
      r.resource_count = 1;
      r.peers[0].public_ip = peer.public_ip;
      r.peers[0].public_port = htons(peer.public_port);
      for (int i = 0; i < 4; ++i) r.peers[0].local_ips[i] = peer.local_ips[i];
      r.peers[0].private_port = htons(peer.private_port);
      std::memcpy(r.peers[0].hole_punch_id, peer.id.data(), P2P_ID_SIZE);
      r.peer_count = 1;
      p2p_post_request(ctx, &r);
      std::unique_lock<std::mutex> guard(lock);
      changed.wait_until(guard, deadline, [] { return result >= 0; });
    }
    p2p_stop(ctx);
    p2p_free(ctx);
  });
  requesting.join();
  serving.join();
  std::lock_guard<std::mutex> guard(lock);
  ok = result == expect_result && symmetric == expect_symmetric &&
       (expect_result != 0 || received == served_content());
  std::printf("%s", log_text.c_str());
  if (!ok) std::printf("-- every line of the run:\n%s", trace.c_str());
  std::printf("result %d (expected %d), symmetric flag %d (expected %d), %zu bytes%s: %s\n", result,
              expect_result, symmetric, expect_symmetric, received.size(),
              expect_result == 0 ? (received == served_content() ? " intact" : " damaged") : "",
              ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
