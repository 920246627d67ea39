/*
 * Accepts a single client on a loopback port and acts out a list of steps towards it, in clear
 * text or over TLS. The constructor prepares certificates if needed, opens the listener and starts
 * the thread, which accepts, does the handshake and then plays the steps. Reads go through one
 * buffer, and what they yield is appended under a mutex to the transcript that tests fetch. A stop
 * flag, polled in the waiting loops, and a socket shutdown let the destructor end the thread at
 * nearly any step.
 */
#include "scripted_imap_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "dovecot_server.h"
#include "loopback_listener.h"

namespace corvane::testing {

std::string ScriptedImapServer::ca_file() { return (DovecotServer::certs_dir() / "ca.pem").string(); }

ScriptedImapServer::ScriptedImapServer(std::vector<ScriptStep> steps, Transport transport)
    : steps_(std::move(steps)), transport_(transport) {
  if (transport_ == Transport::Tls) {
    // The script runs before the listener opens, so the certificate files exist by the time a
    // client can connect.
    std::string ca = "bash '" CORVANE_SOURCE_DIR "/tests/harness/make_test_ca.sh' '" +
                     DovecotServer::certs_dir().string() + "' >/dev/null";
    if (std::system(ca.c_str()) != 0) throw std::runtime_error("make_test_ca.sh failed");
  }
  const bool slow_reader = std::any_of(steps_.begin(), steps_.end(),
                                       [](const ScriptStep& s) { return s.kind == ScriptStep::Kind::ReadSlowly; });
  // The small buffer is set on the listening socket because accepted connections inherit it from
  // there; a single ReadSlowly step therefore narrows the whole session to 4096 bytes requested.
  const LoopbackListener listener = listen_on_loopback("scripted server", 0, 4, slow_reader ? 4096 : 0);
  listen_fd_ = listener.fd;
  port_ = listener.port;
  // Started last: the thread reads listen_fd_ and the steps without a lock, so they must be in
  // place first.
  thread_ = std::thread([this] { run(); });
}

ScriptedImapServer::~ScriptedImapServer() {
  // The order matters: raise the flag, shut the sockets down to wake blocked calls, join, and only
  // then close. Closing earlier could let another socket reuse the number while the thread still
  // works on it.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Wakes a send blocked on a client that stopped reading.
  if (int fd = conn_fd_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (conn_fd_ >= 0) ::close(conn_fd_);
  ::close(listen_fd_);
}

std::vector<std::string> ScriptedImapServer::received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

void ScriptedImapServer::wait_done() {
  // A script ending in Hang returns only once the destructor sets the flag, so waiting for it here
  // would block for good. After this join the destructor finds nothing left to join.
  if (thread_.joinable()) thread_.join();
}

void ScriptedImapServer::run() {
  pollfd p{listen_fd_, POLLIN, 0};
  // Looks at the stop flag every 50 ms, so a server no client ever reaches can still be destroyed.
  while (!stopping_ && ::poll(&p, 1, 50) == 0) {
  }
  if (stopping_) return;
  conn_fd_ = ::accept(listen_fd_, nullptr, nullptr);
  if (conn_fd_ < 0) return;
  if (transport_ == Transport::Plain) return play(nullptr);
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  const std::string dir = DovecotServer::certs_dir().string();
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx.get(), (dir + "/server.pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx.get(), (dir + "/server.key").c_str(), SSL_FILETYPE_PEM) != 1)
    return;
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
  // SSL_set_fd leaves ownership of the descriptor with the caller, so freeing the SSL object does
  // not close it; the destructor does.
  SSL_set_fd(ssl.get(), conn_fd_);
  if (SSL_accept(ssl.get()) != 1) return;
  play(ssl.get());
  // Dropped without SSL_shutdown: no close_notify reaches the client.
}

void ScriptedImapServer::play(void* tls) {
  SSL* ssl = static_cast<SSL*>(tls);
  auto put = [&](const std::string& bytes) -> bool {
    // The empty case is answered without a call, since SSL_write is not meant for zero bytes.
    if (ssl) return bytes.empty() || SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) > 0;
    return ::send(conn_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  };
  std::string buffer;
  // Reads more from the client (at most `most` bytes), waking up regularly
  // to see whether to stop.
  auto fill = [&](int most = 8192) -> bool {
    pollfd c{conn_fd_, POLLIN, 0};
    while (!stopping_) {
      // Bytes OpenSSL has already decrypted no longer show on the socket, so polling for them
      // could wait without end. This happens when a 256-byte read takes only part of a larger
      // record.
      if (ssl == nullptr || SSL_pending(ssl) == 0) {
        if (::poll(&c, 1, 50) <= 0) continue;
      }
      char buf[8192];
      ssize_t n = ssl ? SSL_read(ssl, buf, most) : ::recv(conn_fd_, buf, static_cast<std::size_t>(most), 0);
      if (n <= 0) return false;
      buffer.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  };
  for (const auto& step : steps_) {
    switch (step.kind) {
      case ScriptStep::Kind::Send:
        put(step.text);
        break;
      case ScriptStep::Kind::ReadLine: {
        std::size_t pos;
        while ((pos = buffer.find("\r\n")) == std::string::npos)
          if (!fill()) return;
        std::lock_guard<std::mutex> lock(mu_);
        received_.push_back(buffer.substr(0, pos));
        buffer.erase(0, pos + 2);
        break;
      }
      // Bytes beyond the count stay for the next step: with 25 buffered and a count of 10, 15
      // remain.
      case ScriptStep::Kind::ReadBytes: {
        while (buffer.size() < step.count)
          if (!fill()) return;
        std::lock_guard<std::mutex> lock(mu_);
        received_.push_back(buffer.substr(0, step.count));
        buffer.erase(0, step.count);
        break;
      }
      case ScriptStep::Kind::ReadSlowly: {
        // Bytes left over from an earlier step count at once. Starting empty, 1024 bytes take at
        // least four reads, so at least 40 ms.
        while (buffer.size() < step.count) {
          if (!fill(256)) return;
          ::usleep(10000);
        }
        std::lock_guard<std::mutex> lock(mu_);
        received_.push_back(buffer.substr(0, step.count));
        buffer.erase(0, step.count);
        break;
      }
      case ScriptStep::Kind::Pause:
        // Sleeps in slices of 10 ms to notice a stop; the time is rounded up, so 25 sleeps three
        // times, about 30 ms.
        for (std::size_t waited = 0; waited < step.count && !stopping_; waited += 10) ::usleep(10000);
        break;
      case ScriptStep::Kind::Hang:
        while (!stopping_) ::usleep(20000);
        return;
      case ScriptStep::Kind::Close:
        ::shutdown(conn_fd_, SHUT_RDWR);
        return;
      case ScriptStep::Kind::Reset: {
        // Lingering for zero seconds makes the close below send a reset instead of a FIN.
        linger l{1, 0};
        ::setsockopt(conn_fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(conn_fd_);
        // Tells the destructor the descriptor is gone, so it does not shut down or close a number
        // that may by then belong to another socket.
        conn_fd_ = -1;
        return;
      }
      case ScriptStep::Kind::Repeat:
        // Ends when a send fails or the server is stopping. A count of 0 sends without a pause; 5
        // sleeps 5000 microseconds between sends.
        while (!stopping_ && put(step.text))
          if (step.count) ::usleep(static_cast<useconds_t>(step.count * 1000));
        return;
    }
  }
}

}  // namespace corvane::testing
