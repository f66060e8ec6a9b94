// core2::testing::tls_server: the smallest https server, for tests of the
// HTTP client's certificate checks. It listens on a free port of
// 127.0.0.1, shows the certificate of a PEM file (certificate and private
// key) and answers every request that got through the TLS handshake with
// "200 OK" and the body "{}". For tests only.
//
// Threads: it serves one connection at a time on its own thread; `port` and
// `answered` may be called from any thread. The destructor stops it.
#ifndef HARMOVANTA_CORE2_WEB_CLIENT_TESTS_TLS_SERVER_H_
#define HARMOVANTA_CORE2_WEB_CLIENT_TESTS_TLS_SERVER_H_

#include <atomic>
#include <string>
#include <thread>

#include <openssl/ssl.h>

namespace core2 {
namespace testing {

class tls_server {
 public:
  explicit tls_server(const std::string& pem_file);
  ~tls_server();
  tls_server(const tls_server&) = delete;
  tls_server& operator=(const tls_server&) = delete;

  // False when the certificate could not be loaded or no port was free.
  bool listening() const { return _port > 0; }
  int port() const { return _port; }
  // The requests answered so far.
  int answered() const { return _answered.load(); }

 private:
  void serve();
  void answer(int connection);

  SSL_CTX* _context = nullptr;
  int _listener = -1;
  int _port = 0;
  std::atomic<bool> _stop{false};
  std::atomic<int> _answered{0};
  std::thread _thread;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_CLIENT_TESTS_TLS_SERVER_H_
