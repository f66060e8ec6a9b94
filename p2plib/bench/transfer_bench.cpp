// Block transfer throughput: 10 MiB through the library beside a bare ENet
// reliable transfer of the same bytes over the same path in the same run,
// at 0%, 1% and 5% datagram loss.
//   - loopback: from 1, 2 and 3 serving devices, loss by the impairment
//     shim on every receiving host;
//   - a relay: one serving device behind a UDP relay on loopback that holds
//     every datagram 50 ms in each direction (a 100 ms round trip, as this
//     machine has no network emulator) and drops the lost share itself.
// Prints MB/s, the process CPU time, and the library's figure as a share of
// bare ENet's at the same loss.
//
//   p2p_transfer_bench [loopback|relay]   (both when not named)
#include <arpa/inet.h>
#include <enet/enet.h>
#include <time.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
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

// The runs on both sides count as done only when exactly this many bytes arrived. Rates divide by
// 1e6, so 10,485,760 bytes in 0.5 s print as 20.97 MB/s.
constexpr size_t kSize = 10 * 1024 * 1024;
constexpr auto kLimit = std::chrono::seconds(120);

// CPU time of the whole process, summed over its threads, so only the difference of two readings
// means anything. It takes in both ends of a transfer and the relay, and can exceed the elapsed
// time.
double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct result {
  bool done = false;
  double seconds = 0, cpu = 0;
  // An unfinished run rates 0, which print also takes as "no figure to compare with".
  double mbps() const { return done ? kSize / 1e6 / seconds : 0; }
};

// The library's side.
std::mutex lock;
std::condition_variable changed;
// Guarded by `lock`, like `finished`: the callbacks write both, and library_run resets them before
// each run and waits on them.
size_t saved = 0;
bool finished = false;

// Only counts bytes and does not compare them. A block handed over twice would push the sum past
// kSize, and library_run would then report the run as not done.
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
  // Notified after the guard is gone, so the woken waiter does not run straight into a held mutex.
  changed.notify_all();
}

// Local port 0 lets the system pick a free port, and HTTP port 0 makes p2p_init search for one, so
// several contexts can live in this process. The id must come from the same name that slot_for is
// given for this device.
p2p_context* make(const std::string& id) {
  int error = 0;
  return p2p_init("127.0.0.1", 9, 0, 0, 64, 0, 0, feed_content, nullptr, bytes(id32(id)), &error,
                  nullptr);
}

// A UDP relay on 127.0.0.1 between two ports: what one sends to the relay
// reaches the other `delay` later, from the relay's address, unless it is
// one of the `loss_percent` dropped.
class delay_relay {
 public:
  delay_relay(std::chrono::milliseconds delay, unsigned loss_percent, uint32_t seed)
      : _delay(delay), _loss(loss_percent), _random(seed) {
    _fd = socket(AF_INET, SOCK_DGRAM, 0);
    // Both directions of the transfer pass through this one socket. A burst that overflowed its
    // buffer would be lost on top of the chosen share, hence the request for 8 MiB each way; the
    // system may grant less.
    int size = 8 << 20;
    setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(_fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    socklen_t length = sizeof a;
    bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The bind asked for port 0, so the port really assigned has to be read back.
    getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &length);
    _port = ntohs(a.sin_port);
    // run() drains the socket until a read fails. On a blocking socket that last read would hold
    // the thread while queued datagrams fall due.
    fcntl(_fd, F_SETFL, O_NONBLOCK);
  }
  ~delay_relay() {
    // Stop, join, close, in this order, because the thread uses the socket until it ends. It
    // checks the flag once per pass, so the join takes about one delay at most; what is still
    // queued is discarded.
    _stop = true;
    if (_thread.joinable()) _thread.join();
    close(_fd);
  }
  uint16_t port() const { return _port; }
  // Relays between `left` and `right` from now on.
  void start(uint16_t left, uint16_t right) {
    // Both ports, in host order, are set before the thread exists, so run() reads them without a
    // lock. Call start once only: assigning over a running std::thread ends the process.
    _left = left;
    _right = right;
    _thread = std::thread([this] { run(); });
  }

 private:
  struct held {
    std::chrono::steady_clock::time_point due;
    uint16_t to;
    std::string bytes;
  };
  void run() {
    // Each datagram waits equally long on a steady clock, so due times rise from front to back and
    // only the front needs checking.
    std::deque<held> queue;
    char buffer[4096];
    while (!_stop) {
      auto now = std::chrono::steady_clock::now();
      int wait = 1;
      // Rounded up to whole milliseconds: with 0.4 ms left, truncation would give a wait of 0 and
      // the loop would spin. A front that is already due keeps the 1 ms wait.
      if (!queue.empty() && queue.front().due > now)
        wait = static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(queue.front().due - now).count());
      if (queue.empty()) wait = 5;
      pollfd p{_fd, POLLIN, 0};
      poll(&p, 1, wait);
      for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n =
            recvfrom(_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) break;
        uint16_t port = ntohs(from.sin_port);
        // The source port decides the direction. Anything from a port other than these two gets 0
        // and is discarded below.
        uint16_t to = port == _left ? _right : port == _right ? _left : 0;
        // The remainder runs from 0 to 99, so a loss of 5 drops on 0 to 4 and a loss of 0 drops
        // nothing. Both directions draw from the same seeded generator.
        if (to == 0 || _random() % 100 < _loss) continue;
        // Reads the clock again, since `now` dates from before the poll and would shorten the
        // delay by the time spent waiting there.
        queue.push_back(held{std::chrono::steady_clock::now() + _delay, to,
                             std::string(buffer, static_cast<size_t>(n))});
      }
      now = std::chrono::steady_clock::now();
      while (!queue.empty() && queue.front().due <= now) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = inet_addr("127.0.0.1");
        to.sin_port = htons(queue.front().to);
        // Sent from the relay's own socket, so the receiver sees the relay's port as the source
        // and its answers come back through here.
        sendto(_fd, queue.front().bytes.data(), queue.front().bytes.size(), 0,
               reinterpret_cast<sockaddr*>(&to), sizeof to);
        queue.pop_front();
      }
    }
  }

  std::chrono::milliseconds _delay;
  unsigned _loss;
  std::mt19937 _random;
  int _fd = -1;
  uint16_t _port = 0;
  uint16_t _left = 0, _right = 0;
  std::atomic<bool> _stop{false};
  std::thread _thread;
};

constexpr auto kRelayDelay = std::chrono::milliseconds(50);

// The slot holds address and port in network order, while p2p_local_port and the relay give ports
// in host order, hence the htons.
p2p_peer_slot slot_for(const std::string& id, uint16_t port) {
  p2p_peer_slot slot{};
  slot.public_ip = inet_addr("127.0.0.1");
  slot.public_port = htons(port);
  std::memcpy(slot.hole_punch_id, bytes(id32(id)), P2P_ID_SIZE);
  return slot;
}

// With `relayed`, one serving device behind a delay relay that drops the
// lost share; otherwise every host's shim drops it.
result library_run(unsigned peers, unsigned loss, uint32_t seed, bool relayed = false) {
  // With a relay the shim's loss is 0, or datagrams would be dropped twice over. This must be set
  // before the contexts are made, because p2p_init creates each shim from it.
  p2p_impairment impairment{seed, relayed ? 0 : loss, 0, 0, 0, 0, 0};
  p2p_set_impairment(&impairment);
  std::unique_ptr<delay_relay> relay;
  if (relayed) relay = std::make_unique<delay_relay>(kRelayDelay, loss, seed);
  {
    std::lock_guard<std::mutex> guard(lock);
    saved = 0;
    finished = false;
  }
  const std::string session = id32("bench-session");
  std::vector<p2p_context*> serving;
  for (unsigned i = 0; i < peers; ++i) serving.push_back(make("serving-" + std::to_string(i)));
  p2p_context* requesting = make("requesting");
  // The ports are known only once p2p_init has bound the sockets, and the relay must run before
  // the loops start sending. It joins just two ports, so only serving[0] can sit behind it.
  if (relay) relay->start(p2p_local_port(requesting), p2p_local_port(serving[0]));
  // Through the relay each side knows the other by the relay's port.
  auto port_of = [&](p2p_context* ctx) { return relay ? relay->port() : p2p_local_port(ctx); };
  // A serving device gets a record with the requesting device as its one peer and no resource or
  // saver. Posting before p2p_start works because the inbox keeps the session until the loop runs.
  for (p2p_context* s : serving) {
    p2p_request_record r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.session_id, bytes(session), P2P_ID_SIZE);
    r.peers[0] = slot_for("requesting", port_of(requesting));
    r.peer_count = 1;
    p2p_post_request(s, &r);
  }
  p2p_request_record r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.session_id, bytes(session), P2P_ID_SIZE);
  r.saver = saver;
  r.saver_finished = saver_finished;
  // The id is counted by its length, so no terminating zero is copied.
  std::memcpy(r.resources[0].id, "bench", 5);
  r.resources[0].id_length = 5;
  r.resource_count = 1;
  for (unsigned i = 0; i < peers; ++i)
    r.peers[r.peer_count++] = slot_for("serving-" + std::to_string(i), port_of(serving[i]));
  p2p_post_request(requesting, &r);

  result out;
  // Measured from here, the figures include connecting but not the creation of the contexts.
  const double cpu = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  for (p2p_context* s : serving) p2p_start(s);
  p2p_start(requesting);
  {
    std::unique_lock<std::mutex> guard(lock);
    // Success takes both the finish callback within the limit and the exact byte count; a finish
    // with fewer bytes saved counts as not done.
    out.done = changed.wait_for(guard, kLimit, [] { return finished; }) && saved == kSize;
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.cpu = cpu_seconds() - cpu;
  // p2p_stop waits for the loop to end before p2p_free releases the context. The relay is
  // destroyed only on return, after the contexts.
  p2p_stop(requesting);
  p2p_free(requesting);
  for (p2p_context* s : serving) {
    p2p_stop(s);
    p2p_free(s);
  }
  p2p_set_impairment(nullptr);
  return out;
}

result relayed_library_run(unsigned loss, uint32_t seed) {
  return library_run(1, loss, seed, true);
}

// Bare ENet: one host sends the bytes as reliable 1200-byte packets, the
// other counts them; each host's received datagrams go through a shim.
thread_local p2p_shim* shim_of_thread;

// Called by ENet for each received datagram, on the thread servicing the host, so the thread-local
// pointer selects that host's own shim. Returning 1 tells ENet the datagram has been dealt with; 0
// lets ENet process it.
int ENET_CALLBACK impair(ENetHost* host, ENetEvent* event) {
  if (shim_of_thread == nullptr || !p2p_shim_filter(shim_of_thread, host)) return 0;
  // When an intercept returns 1, ENet hands the event to the caller unless its type is NONE; with
  // NONE it goes on to the next datagram.
  if (event != nullptr) event->type = ENET_EVENT_TYPE_NONE;
  return 1;
}

result enet_run(unsigned loss, uint32_t seed, bool relayed = false) {
  p2p_impairment impairment{seed, relayed ? 0 : loss, 0, 0, 0, 0, 0};
  std::unique_ptr<delay_relay> relay;
  if (relayed) relay = std::make_unique<delay_relay>(kRelayDelay, loss, seed);
  ENetAddress any{};
  enet_address_set_host_ip(&any, "127.0.0.1");
  any.port = 0;
  ENetHost* receiver = enet_host_create(&any, 1, 1, 0, 0);
  ENetHost* sender = enet_host_create(&any, 1, 1, 0, 0);
  ENetAddress receiver_address;
  enet_socket_get_address(receiver->socket, &receiver_address);
  ENetAddress sender_address;
  enet_socket_get_address(sender->socket, &sender_address);
  ENetAddress target = receiver_address;
  // The sender connects to the relay instead, and the receiver sees the connection coming from the
  // relay's port.
  if (relay) {
    relay->start(sender_address.port, receiver_address.port);
    target.port = relay->port();
  }
  receiver->intercept = impair;
  sender->intercept = impair;
  std::atomic<bool> stop{false};
  std::atomic<size_t> received{0};

  result out;
  const double cpu = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  // An ENet host must not be used by two threads at once, so until the join only this thread
  // touches `receiver`; the two atomics are all it shares with the sending side.
  std::thread receiving([&] {
    shim_of_thread = p2p_shim_create(&impairment, receiver_address.port);
    ENetEvent event;
    while (!stop && received < kSize) {
      if (enet_host_service(receiver, &event, 5) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
        received += event.packet->dataLength;
        enet_packet_destroy(event.packet);
      }
    }
    // Sends acknowledgements that may still be queued, as nothing services this host afterwards.
    enet_host_flush(receiver);
    p2p_shim_free(shim_of_thread);
  });
  shim_of_thread = p2p_shim_create(&impairment, sender_address.port);
  ENetPeer* peer = enet_host_connect(sender, &target, 1, 0);
  ENetEvent event;
  bool connected = false;
  // enet_host_connect only queues the request; servicing the host carries out the handshake.
  while (!connected && std::chrono::steady_clock::now() - start < kLimit)
    connected = enet_host_service(sender, &event, 5) > 0 && event.type == ENET_EVENT_TYPE_CONNECT;
  // Queues the whole content at once: 8738 packets of 1200 bytes and a last one of 160. Without a
  // connection nothing is queued.
  for (size_t offset = 0; connected && offset < kSize; offset += 1200) {
    size_t n = std::min<size_t>(1200, kSize - offset);
    enet_peer_send(
        peer, 0,
        enet_packet_create(served_content().data() + offset, n, ENET_PACKET_FLAG_RELIABLE));
  }
  // Servicing the host is what sends the queued packets, takes in acknowledgements and re-sends
  // lost ones, so this loop must go on until the receiver has everything.
  while (received < kSize && std::chrono::steady_clock::now() - start < kLimit)
    enet_host_service(sender, &event, 5);
  out.done = received == kSize;
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.cpu = cpu_seconds() - cpu;
  // The receiving thread has to end before its host is destroyed. If the run timed out, this flag
  // is what ends it, within about one 5 ms service call.
  stop = true;
  receiving.join();
  p2p_shim_free(shim_of_thread);
  // The main thread outlives the run, so its pointer must not keep naming the freed shim.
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
  // Left out for the bare ENet row, which passes 0, and when bare ENet itself did not finish.
  if (bare_mbps > 0) std::printf("  %5.0f%% of bare ENet", 100 * r.mbps() / bare_mbps);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  p2p_set_log_level(P2P_LOG_WARNING);
  p2p_set_log_sink([](int, const char*, void*) {}, nullptr);
  p2p_confine_to_loopback(1);
  uint32_t loopback = inet_addr("127.0.0.1");
  p2p_set_local_addresses(&loopback, 1);
  // Contexts copy these intervals in p2p_init, so they are set before the first run. The 0 leaves
  // the idle interval as it was.
  p2p_set_intervals(60000, 100, 0);
  enet_initialize();
  served_content().resize(kSize);
  uint32_t x = 47;
  // Each step multiplies and adds modulo 2^32 and keeps the top byte; the first value is
  // 1092136898, giving byte 65. The content is therefore the same every time.
  for (char& c : served_content()) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  if (only.empty() || only == "loopback") {
    std::printf("10 MiB over loopback, median of 3 runs (shared machine: figures are noisy)\n");
    // A loopback run lasts a fraction of a second, where one late re-send
    // weighs heavily: each figure is the median of three runs.
    auto median = [](const std::function<result(uint32_t)>& run, uint32_t seed) {
      std::vector<result> runs;
      for (uint32_t i = 0; i < 3; ++i) runs.push_back(run(seed + 1000 * i));
      // Unfinished runs sort last, so the middle one is unfinished when two or more of the three
      // failed.
      std::sort(runs.begin(), runs.end(), [](const result& a, const result& b) {
        return !a.done ? false : !b.done ? true : a.seconds < b.seconds;
      });
      return runs[1];
    };
    for (unsigned loss : {0u, 1u, 5u}) {
      result bare = median([&](uint32_t seed) { return enet_run(loss, seed); }, 100 + loss);
      print("bare ENet reliable", loss, bare, 0);
      for (unsigned peers = 1; peers <= 3; ++peers) {
        std::string what = "p2p from " + std::to_string(peers) + " peer" + (peers > 1 ? "s" : "");
        result r =
            median([&](uint32_t seed) { return library_run(peers, loss, seed); }, 200 + loss);
        print(what.c_str(), loss, r, bare.mbps());
      }
    }
  }
  if (only.empty() || only == "relay") {
    std::printf("10 MiB through a relay adding 50 ms each way (100 ms round trip)\n");
    for (unsigned loss : {0u, 1u, 5u}) {
      // Bare ENet runs first, as the library's row needs its rate for the share.
      result bare = enet_run(loss, 300 + loss, true);
      print("bare ENet reliable", loss, bare, 0);
      print("p2p from 1 peer", loss, relayed_library_run(loss, 400 + loss), bare.mbps());
    }
  }
  enet_deinitialize();
  return 0;
}
