/*
 * Serves HTTPS on a loopback port, one connection after another on one background thread. The
 * constructor loads the certificate and key, binds and listens, and starts the thread last; a
 * failure on the way returns early, with the port still 0 and no thread. The thread polls, accepts
 * and answers until the stop flag is raised. The destructor raises it and joins the thread before
 * it closes the listener and frees the context, as the thread uses both.
 */
#include "web_client/tests/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace core2 {
namespace testing {

tls_server::tls_server(const std::string& pem_file) {
  _context = SSL_CTX_new(TLS_server_method());
  if (_context == nullptr || SSL_CTX_use_certificate_chain_file(_context, pem_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(_context, pem_file.c_str(), SSL_FILETYPE_PEM) != 1)
    return;
  _listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (_listener < 0 ||
      bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(_listener, 8) != 0 ||
      getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  // The address was bound with port 0, so the kernel chose a free one and getsockname wrote it
  // back.
  _port = ntohs(address.sin_port);
  _thread = std::thread(&tls_server::serve, this);
}

tls_server::~tls_server() {
  _stop.store(true);
  if (_thread.joinable()) _thread.join();
  if (_listener >= 0) close(_listener);
  if (_context != nullptr) SSL_CTX_free(_context);
}

void tls_server::serve() {
  while (!_stop.load()) {
    pollfd waiting{_listener, POLLIN, 0};
    // Wakes every 50 ms to look at the stop flag again, so the destructor's join ends even when no
    // client comes.
    if (poll(&waiting, 1, 50) <= 0) continue;
    int connection = accept(_listener, nullptr, nullptr);
    if (connection < 0) continue;
    // A client that stalls must not hold the server for ever.
    timeval limit{5, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    answer(connection);
    close(connection);
  }
}

void tls_server::answer(int connection) {
  SSL* ssl = SSL_new(_context);
  if (ssl == nullptr) return;
  SSL_set_fd(ssl, connection);
  if (SSL_accept(ssl) == 1) {
    // The head of the request, then whatever of its body has arrived: the
    // reply does not depend on it.
    std::string request;
    char buffer[4096];
    // The blank line may arrive split over two reads, so the search covers all the text so far.
    while (request.find("\r\n\r\n") == std::string::npos) {
      int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    static const char kReply[] =
        "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 2\r\n"
        "Connection: close\r\n\r\n{}";
    // The array's size counts its closing NUL, which is not sent.
    if (SSL_write(ssl, kReply, sizeof kReply - 1) > 0) ++_answered;
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
}

}  // namespace testing
}  // namespace core2
