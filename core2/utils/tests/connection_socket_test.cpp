#include "utils/connection_socket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "utils/testing/wait_until.h"

namespace {

using core2::testing::wait_until;

// The descriptors the process holds.
int open_descriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int n = 0;
  while (readdir(dir) != nullptr) ++n;
  closedir(dir);
  return n;
}

// A server's side and a client's side of one TCP connection on 127.0.0.1;
// the server's socket is the one its owner serves.
class ConnectionSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener_, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener_, 4), 0);
    ASSERT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    client_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    sockaddr_in client_address{};
    length = sizeof client_address;
    ASSERT_EQ(getsockname(client_, reinterpret_cast<sockaddr*>(&client_address), &length), 0);
    client_port_ = ntohs(client_address.sin_port);
    served_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(served_, 0);
  }
  void TearDown() override {
    for (int fd : {served_, client_, listener_})
      if (fd >= 0) close(fd);
  }

  // What the client reads until the connection ends: -errno, or 0 for an
  // orderly end.
  int client_end() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = recv(client_, buffer, sizeof buffer, 0);
      if (n < 0) return -errno;
      if (n == 0) return 0;
    }
  }

  int listener_ = -1;
  int client_ = -1;
  int served_ = -1;
  std::uint16_t port_ = 0;
  int client_port_ = 0;
};

TEST_F(ConnectionSocketTest, FindsTheServedSocketByTheClientsAddress) {
  EXPECT_EQ(connection_socket_find(port_, "127.0.0.1", client_port_), served_);
  EXPECT_EQ(connection_socket_find(port_, nullptr, client_port_), served_);
  EXPECT_EQ(connection_socket_find(port_, "127.0.0.2", client_port_), -1);
  EXPECT_EQ(connection_socket_find(port_, "127.0.0.1", client_port_ + 1), -1);
  EXPECT_EQ(connection_socket_find(port_, "not an address", client_port_), -1);
}

// The owner waits to read on its own thread, another thread cuts: the wait
// ends, and the answer the owner then writes goes nowhere; every later
// read ends too, the client is reset, and the owner's descriptor is still
// open and the only one the cut leaves behind.
TEST_F(ConnectionSocketTest, ACutWakesAnOwnerWaitingToRead) {
  std::atomic<bool> woke{false};
  ssize_t answered = 0;
  std::thread owner([&] {
    char byte;
    recv(served_, &byte, 1, 0);
    answered = send(served_, "answer", 6, MSG_NOSIGNAL);
    woke = true;
  });
  const int descriptors = open_descriptors();
  EXPECT_TRUE(connection_socket_cut(served_));
  EXPECT_TRUE(wait_until([&] { return woke.load(); }, std::chrono::seconds(30)));
  owner.join();
  EXPECT_EQ(answered, -1);
  EXPECT_EQ(open_descriptors(), descriptors) << "the cut left a descriptor open";
  EXPECT_NE(fcntl(served_, F_GETFD), -1) << "the owner's descriptor was closed";
  EXPECT_EQ(client_end(), -ECONNRESET);
  // What the client would still send is not taken in.
  EXPECT_EQ(send(client_, "late", 4, MSG_NOSIGNAL), -1);
  char byte;
  EXPECT_LE(recv(served_, &byte, 1, MSG_DONTWAIT), 0);
}

// The owner sends on its own thread, faster than the client reads, while
// another thread cuts: its sending ends, and so does the last word it then
// tries (the cut is ordered with none of its sends but the first), and the
// client is reset.
TEST_F(ConnectionSocketTest, ACutEndsTheSendingOfAnOwnerOnAnotherThread) {
  std::atomic<int> sent{0};
  ssize_t last_word = 0;
  std::thread owner([&] {
    const std::vector<char> chunk(16384, 'x');
    while (send(served_, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) ++sent;
    last_word = send(served_, "end", 3, MSG_NOSIGNAL);
  });
  ASSERT_TRUE(wait_until([&] { return sent.load() > 0; }, std::chrono::seconds(30)));
  EXPECT_TRUE(connection_socket_cut(served_));
  owner.join();
  EXPECT_EQ(last_word, -1);
  EXPECT_NE(fcntl(served_, F_GETFD), -1) << "the owner's descriptor was closed";
  EXPECT_EQ(client_end(), -ECONNRESET);
}

TEST_F(ConnectionSocketTest, NothingToCutOnADescriptorThatIsNoSocket) {
  EXPECT_FALSE(connection_socket_cut(-1));
  const int descriptors = open_descriptors();
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  EXPECT_FALSE(connection_socket_cut(pipe_ends[0]));
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  EXPECT_EQ(open_descriptors(), descriptors);
}

}  // namespace
