#include "platform/net/tls_stream.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include <spdlog/fmt/fmt.h>

#include "platform/net/tcp_connect.h"

namespace corvane::net {
namespace {

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

// The most recent OpenSSL error queue entry as text, then clears the queue.
std::string take_openssl_error(const char* fallback) {
  unsigned long code = ERR_get_error();
  unsigned long last = code;
  while (code != 0) {
    last = code;
    code = ERR_get_error();
  }
  if (last == 0) return fallback;
  char buf[256];
  ERR_error_string_n(last, buf, sizeof buf);
  return buf;
}

// The socket under a TLS session, read and written by our own calls: every
// write is a send() with MSG_NOSIGNAL, so a peer that reset the connection
// gives EPIPE instead of SIGPIPE. errno is left as the call set it, for the
// error texts. While the stream writes, its pace is measured here, where
// each send() that took only part of a record is seen.
struct SocketIo {
  int fd = -1;
  std::optional<Pace> write_pace;  // set while TlsStream::write_all runs
  bool below_floor = false;
};

SocketIo& socket_io(BIO* bio) { return *static_cast<SocketIo*>(BIO_get_data(bio)); }

int socket_write(BIO* bio, const char* data, std::size_t len, std::size_t* written) {
  BIO_clear_retry_flags(bio);
  SocketIo& io = socket_io(bio);
  for (;;) {
    ssize_t n = ::send(io.fd, data, len, MSG_NOSIGNAL);
    if (n >= 0) {
      *written = static_cast<std::size_t>(n);
      if (io.write_pace && *written < len && io.write_pace->moved(*written)) {
        io.below_floor = true;
        errno = ETIMEDOUT;
        return 0;
      }
      return 1;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(bio);
    return 0;
  }
}

int socket_read(BIO* bio, char* data, std::size_t len, std::size_t* read) {
  BIO_clear_retry_flags(bio);
  for (;;) {
    ssize_t n = ::recv(socket_io(bio).fd, data, len, 0);
    if (n > 0) {
      *read = static_cast<std::size_t>(n);
      return 1;
    }
    if (n == 0) return 0;  // end of stream
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(bio);
    return 0;
  }
}

long socket_ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int socket_create(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* socket_method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "corvane socket");
    BIO_meth_set_write_ex(m, socket_write);
    BIO_meth_set_read_ex(m, socket_read);
    BIO_meth_set_ctrl(m, socket_ctrl);
    BIO_meth_set_create(m, socket_create);
    return m;
  }();
  return method;
}

bool is_ip_literal(const std::string& host) {
  in6_addr a6;
  in_addr a4;
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

class TlsStream : public Stream {
 public:
  TlsStream(SocketFd fd, SslPtr ssl, std::unique_ptr<SocketIo> io, std::shared_ptr<void> ctx, RateFloor write_floor)
      : fd_(std::move(fd)), io_(std::move(io)), ssl_(std::move(ssl)), ctx_(std::move(ctx)), write_floor_(write_floor) {}
  ~TlsStream() override { close(); }

  Result<std::size_t> read_some(char* buf, std::size_t len) override {
    if (!ssl_) return stream_error(EBADF);
    std::size_t got = 0;
    ERR_clear_error();
    errno = 0;
    int rc = SSL_read_ex(ssl_.get(), buf, len, &got);
    if (rc == 1) return got;
    int err = SSL_get_error(ssl_.get(), rc);
    if (err == SSL_ERROR_ZERO_RETURN) return std::size_t{0};
    if (err == SSL_ERROR_SYSCALL || err == SSL_ERROR_WANT_READ) {
      if (errno == 0) return std::size_t{0};  // closed without close_notify
      return stream_error(errno);
    }
    return tls_error("TLS read failed");
  }

  // What is decrypted already, else one record read when bytes have come
  // (a record still partly on its way waits for the rest, within the
  // socket's bound).
  Result<std::size_t> read_arrived(char* buf, std::size_t len) override {
    if (!ssl_) return stream_error(EBADF);
    if (SSL_pending(ssl_.get()) == 0) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return std::size_t{0};
    }
    return read_some(buf, len);
  }

  Status write_all(std::string_view bytes) override {
    if (!ssl_) return stream_error(EBADF);
    io_->write_pace.emplace(write_floor_);
    io_->below_floor = false;
    Status written = write_records(bytes);
    io_->write_pace.reset();
    if (io_->below_floor) return below_floor_error(write_floor_, false);
    return written;
  }

  void close() override {
    if (ssl_) {
      SSL_shutdown(ssl_.get());
      ssl_.reset();
    }
    fd_.reset();
  }

  void interrupt() override { shut_both_ways(fd_); }

 private:
  Status write_records(std::string_view bytes) {
    while (!bytes.empty()) {
      std::size_t put = 0;
      ERR_clear_error();
      errno = 0;
      int rc = SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &put);
      if (rc != 1) {
        int err = SSL_get_error(ssl_.get(), rc);
        if (err == SSL_ERROR_SYSCALL || err == SSL_ERROR_WANT_WRITE) return stream_error(errno != 0 ? errno : EPIPE);
        return tls_error("TLS write failed");
      }
      bytes.remove_prefix(put);
    }
    return {};
  }
  // A failure the TLS layer found (a record it cannot take): the connection
  // cannot go on.
  static Error tls_error(const char* fallback) {
    return make_error(take_openssl_error(fallback), ErrorKind::Account).with_loss(ConnectionLoss::Failed);
  }

  SocketFd fd_;
  std::unique_ptr<SocketIo> io_;  // the BIO's; outlives ssl_, which is freed first
  SslPtr ssl_;
  std::shared_ptr<void> ctx_;
  RateFloor write_floor_;
};

// A certificate that chains to no trusted root is most often a server with
// a certificate authority of its own (a company's or a home server's): the
// reason says where such a root is added.
std::string certificate_failure(long verify) {
  std::string cause = X509_verify_cert_error_string(verify);
  switch (verify) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return cause + std::string(kPrivateRootHint);
    default:
      return cause;
  }
}

}  // namespace

void TlsConnector::CtxFree::operator()(void* ctx) const { SSL_CTX_free(static_cast<SSL_CTX*>(ctx)); }

Result<TlsConnector> TlsConnector::create(const std::string& extra_ca_file) {
  auto fail = [](const std::string& cause) {
    return make_error(fmt::format("Failed to build TLS connector: {}", cause));
  };
  ERR_clear_error();
  SSL_CTX* raw = SSL_CTX_new(TLS_client_method());
  if (raw == nullptr) return fail(take_openssl_error("cannot create TLS context"));
  TlsConnector c;
  c.ctx_ = std::shared_ptr<void>(raw, CtxFree{});
  SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION);
  // A peer that closes without close_notify ends the stream as on plain TCP:
  // every IMAP answer is framed by its own sizes and tags, so nothing read is
  // mistaken for complete.
  SSL_CTX_set_options(raw, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_verify(raw, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(raw) != 1) return fail(take_openssl_error("cannot load system roots"));
  if (!extra_ca_file.empty() && SSL_CTX_load_verify_locations(raw, extra_ca_file.c_str(), nullptr) != 1)
    return fail(take_openssl_error("cannot load the extra CA file"));
  return c;
}

Result<std::unique_ptr<Stream>> TlsConnector::handshake(SocketFd fd, const std::string& host,
                                                         RateFloor write_floor) const {
  auto fail = [&](const std::string& cause) {
    return make_error(fmt::format("TLS handshake failed for {}: {}", host, cause));
  };
  ERR_clear_error();
  SslPtr ssl(SSL_new(static_cast<SSL_CTX*>(ctx_.get())));
  if (!ssl) return fail(take_openssl_error("cannot create TLS session"));
  if (is_ip_literal(host)) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) return fail("invalid address");
  } else {
    SSL_set_tlsext_host_name(ssl.get(), host.c_str());
    SSL_set_hostflags(ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl.get(), host.c_str()) != 1) return fail("invalid host name");
  }
  auto io = std::make_unique<SocketIo>();
  io->fd = fd.get();
  BIO* bio = BIO_new(socket_method());
  if (bio == nullptr) return fail(take_openssl_error("cannot create TLS session"));
  BIO_set_data(bio, io.get());
  SSL_set_bio(ssl.get(), bio, bio);
  errno = 0;
  int rc = SSL_connect(ssl.get());
  if (rc != 1) {
    long verify = SSL_get_verify_result(ssl.get());
    if (verify != X509_V_OK) return fail(certificate_failure(verify));
    int err = SSL_get_error(ssl.get(), rc);
    if (err == SSL_ERROR_SYSCALL || err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      std::string cause = take_openssl_error("");
      if (cause.empty()) cause = errno != 0 ? os_error_text(errno) : "connection closed during handshake";
      return fail(cause);
    }
    return fail(take_openssl_error("handshake failed"));
  }
  return std::unique_ptr<Stream>(new TlsStream(std::move(fd), std::move(ssl), std::move(io), ctx_, write_floor));
}

}  // namespace corvane::net
