// Block transfer throughput on loopback: 10 MiB through the library from
// 1, 2 and 3 serving devices at 0%, 1% and 5% datagram loss, beside a bare
// ENet reliable transfer of the same bytes through the same impairment
// shim in the same run. Prints MB/s, the process CPU time, and the
// library's figure as a share of bare ENet's at the same loss.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../tests/p2p_test_support.h"
#include "../tools/content_feeder.h"
#include "p2p.h"
#include "p2p_log.h"
#include "p2p_shim.h"
#include "p2p_testing.h"

namespace {

using p2p_test::bytes;
using p2p_test::id32;
using p2p_tools::feed_content;
using p2p_tools::served_content;

constexpr size_t kSize = 10 * 1024 * 1024;
constexpr auto kLimit = std::chrono::seconds(120);

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct result {
  bool done = false;
  double seconds = 0, cpu = 0;
  double mbps() const { return done ? kSize / 1e6 / seconds : 0; }
};

// The library's side.
std::mutex lock;
std::condition_variable changed;
size_t saved = 0;
bool finished = false;

void saver(const unsigned char*, unsigned char, const char*, const unsigned char*, uint32_t,
           uint32_t length, void*) {
  std::lock_guard<std::mutex> guard(lock);
  saved += length;
}

void saver_finished(const unsigned char*, unsigned char, const char*, unsigned char, void*) {
  {
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
  }
  changed.notify_all();
}

p2p_context* make(const std::string& id) {
  int error = 0;
  return p2p_init("127.0.0.1", 9, 0, 0, 64, 0, 0, feed_content, nullptr, bytes(id32(id)), &error,
                  nullptr);
}

p2p_peer_slot slot_for(const std::string& id, uint16_t port) {
  p2p_peer_slot slot{};
  slot.public_ip = inet_addr("127.0.0.1");
  slot.public_port = htons(port);
  std::memcpy(slot.hole_punch_id, bytes(id32(id)), P2P_ID_SIZE);
  return slot;
}

result library_run(unsigned peers, unsigned loss, uint32_t seed) {
  p2p_impairment impairment{seed, loss, 0, 0};
  p2p_set_impairment(&impairment);
  {
    std::lock_guard<std::mutex> guard(lock);
    saved = 0;
    finished = false;
  }
  const std::string session = id32("bench-session");
  std::vector<p2p_context*> serving;
  for (unsigned i = 0; i < peers; ++i) serving.push_back(make("serving-" + std::to_string(i)));
  p2p_context* requesting = make("requesting");
  for (p2p_context* s : serving) {
    p2p_request_record r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.session_id, bytes(session), P2P_ID_SIZE);
    r.peers[0] = slot_for("requesting", p2p_local_port(requesting));
    r.peer_count = 1;
    p2p_post_request(s, &r);
  }
  p2p_request_record r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.session_id, bytes(session), P2P_ID_SIZE);
  r.saver = saver;
  r.saver_finished = saver_finished;
  std::memcpy(r.resources[0].id, "bench", 5);
  r.resources[0].id_length = 5;
  r.resource_count = 1;
  for (unsigned i = 0; i < peers; ++i)
    r.peers[r.peer_count++] = slot_for("serving-" + std::to_string(i), p2p_local_port(serving[i]));
  p2p_post_request(requesting, &r);

  result out;
  const double cpu = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  for (p2p_context* s : serving) p2p_start(s);
  p2p_start(requesting);
  {
    std::unique_lock<std::mutex> guard(lock);
    out.done = changed.wait_for(guard, kLimit, [] { return finished; }) && saved == kSize;
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.cpu = cpu_seconds() - cpu;
  p2p_stop(requesting);
  p2p_free(requesting);
  for (p2p_context* s : serving) {
    p2p_stop(s);
    p2p_free(s);
  }
  p2p_set_impairment(nullptr);
  return out;
}

// Bare ENet: one host sends the bytes as reliable 1200-byte packets, the
// other counts them; each host's received datagrams go through a shim.
thread_local p2p_shim* shim_of_thread;

int ENET_CALLBACK impair(ENetHost* host, ENetEvent* event) {
  if (shim_of_thread == nullptr || !p2p_shim_filter(shim_of_thread, host)) return 0;
  if (event != nullptr) event->type = ENET_EVENT_TYPE_NONE;
  return 1;
}

result enet_run(unsigned loss, uint32_t seed) {
  p2p_impairment impairment{seed, loss, 0, 0};
  ENetAddress any{};
  enet_address_set_host_ip(&any, "127.0.0.1");
  any.port = 0;
  ENetHost* receiver = enet_host_create(&any, 1, 1, 0, 0);
  ENetHost* sender = enet_host_create(nullptr, 1, 1, 0, 0);
  ENetAddress receiver_address;
  enet_socket_get_address(receiver->socket, &receiver_address);
  ENetAddress sender_address;
  enet_socket_get_address(sender->socket, &sender_address);
  receiver->intercept = impair;
  sender->intercept = impair;
  std::atomic<bool> stop{false};
  std::atomic<size_t> received{0};

  result out;
  const double cpu = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  std::thread receiving([&] {
    shim_of_thread = p2p_shim_create(&impairment, receiver_address.port);
    ENetEvent event;
    while (!stop && received < kSize) {
      if (enet_host_service(receiver, &event, 5) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
        received += event.packet->dataLength;
        enet_packet_destroy(event.packet);
      }
    }
    enet_host_flush(receiver);
    p2p_shim_free(shim_of_thread);
  });
  shim_of_thread = p2p_shim_create(&impairment, sender_address.port);
  ENetPeer* peer = enet_host_connect(sender, &receiver_address, 1, 0);
  ENetEvent event;
  bool connected = false;
  while (!connected && std::chrono::steady_clock::now() - start < kLimit)
    connected = enet_host_service(sender, &event, 5) > 0 && event.type == ENET_EVENT_TYPE_CONNECT;
  for (size_t offset = 0; connected && offset < kSize; offset += 1200) {
    size_t n = std::min<size_t>(1200, kSize - offset);
    enet_peer_send(
        peer, 0,
        enet_packet_create(served_content().data() + offset, n, ENET_PACKET_FLAG_RELIABLE));
  }
  while (received < kSize && std::chrono::steady_clock::now() - start < kLimit)
    enet_host_service(sender, &event, 5);
  out.done = received == kSize;
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.cpu = cpu_seconds() - cpu;
  stop = true;
  receiving.join();
  p2p_shim_free(shim_of_thread);
  shim_of_thread = nullptr;
  enet_host_destroy(sender);
  enet_host_destroy(receiver);
  return out;
}

void print(const char* what, unsigned loss, const result& r, double bare_mbps) {
  if (!r.done) {
    std::printf("%-22s loss %u%%: did not finish within %lld s\n", what, loss,
                static_cast<long long>(kLimit.count()));
    return;
  }
  std::printf("%-22s loss %u%%: %7.2f MB/s  %6.2f s  CPU %6.2f s", what, loss, r.mbps(), r.seconds,
              r.cpu);
  if (bare_mbps > 0) std::printf("  %5.0f%% of bare ENet", 100 * r.mbps() / bare_mbps);
  std::printf("\n");
}

}  // namespace

int main() {
  p2p_set_log_level(P2P_LOG_WARNING);
  p2p_set_log_sink([](int, const char*, void*) {}, nullptr);
  p2p_confine_to_loopback(1);
  uint32_t loopback = inet_addr("127.0.0.1");
  p2p_set_local_addresses(&loopback, 1);
  p2p_set_intervals(60000, 100, 0);
  enet_initialize();
  served_content().resize(kSize);
  uint32_t x = 47;
  for (char& c : served_content()) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  std::printf("10 MiB over loopback (shared machine: figures are noisy)\n");
  for (unsigned loss : {0u, 1u, 5u}) {
    result bare = enet_run(loss, 100 + loss);
    print("bare ENet reliable", loss, bare, 0);
    for (unsigned peers = 1; peers <= 3; ++peers) {
      std::string what = "p2p from " + std::to_string(peers) + " peer" + (peers > 1 ? "s" : "");
      print(what.c_str(), loss, library_run(peers, loss, 200 + loss), bare.mbps());
    }
  }
  enet_deinitialize();
  return 0;
}
