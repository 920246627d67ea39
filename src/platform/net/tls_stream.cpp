#include "platform/net/tls_stream.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>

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

bool is_ip_literal(const std::string& host) {
  in6_addr a6;
  in_addr a4;
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

class TlsStream : public Stream {
 public:
  TlsStream(SocketFd fd, SslPtr ssl, std::shared_ptr<void> ctx)
      : fd_(std::move(fd)), ssl_(std::move(ssl)), ctx_(std::move(ctx)) {}
  ~TlsStream() override { close(); }

  Result<std::size_t> read_some(char* buf, std::size_t len) override {
    if (!ssl_) return make_error(os_error_text(EBADF));
    std::size_t got = 0;
    ERR_clear_error();
    int rc = SSL_read_ex(ssl_.get(), buf, len, &got);
    if (rc == 1) return got;
    int err = SSL_get_error(ssl_.get(), rc);
    if (err == SSL_ERROR_ZERO_RETURN) return std::size_t{0};
    if (err == SSL_ERROR_SYSCALL || err == SSL_ERROR_WANT_READ) {
      if (errno == 0) return std::size_t{0};  // closed without close_notify
      return make_error(os_error_text(errno));
    }
    return make_error(take_openssl_error("TLS read failed"));
  }

  Status write_all(std::string_view bytes) override {
    if (!ssl_) return make_error(os_error_text(EBADF));
    while (!bytes.empty()) {
      std::size_t put = 0;
      ERR_clear_error();
      errno = 0;
      int rc = SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &put);
      if (rc != 1) {
        int err = SSL_get_error(ssl_.get(), rc);
        if (err == SSL_ERROR_SYSCALL || err == SSL_ERROR_WANT_WRITE)
          return make_error(os_error_text(errno != 0 ? errno : EPIPE));
        return make_error(take_openssl_error("TLS write failed"));
      }
      bytes.remove_prefix(put);
    }
    return {};
  }

  void close() override {
    if (ssl_) {
      SSL_shutdown(ssl_.get());
      ssl_.reset();
    }
    fd_.reset();
  }

 private:
  SocketFd fd_;
  SslPtr ssl_;
  std::shared_ptr<void> ctx_;
};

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
  SSL_CTX_set_verify(raw, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(raw) != 1) return fail(take_openssl_error("cannot load system roots"));
  if (!extra_ca_file.empty() && SSL_CTX_load_verify_locations(raw, extra_ca_file.c_str(), nullptr) != 1)
    return fail(take_openssl_error("cannot load the extra CA file"));
  return c;
}

Result<std::unique_ptr<Stream>> TlsConnector::handshake(SocketFd fd, const std::string& host) const {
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
  SSL_set_fd(ssl.get(), fd.get());
  errno = 0;
  int rc = SSL_connect(ssl.get());
  if (rc != 1) {
    long verify = SSL_get_verify_result(ssl.get());
    if (verify != X509_V_OK) return fail(X509_verify_cert_error_string(verify));
    int err = SSL_get_error(ssl.get(), rc);
    if (err == SSL_ERROR_SYSCALL || err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      std::string cause = take_openssl_error("");
      if (cause.empty()) cause = errno != 0 ? os_error_text(errno) : "connection closed during handshake";
      return fail(cause);
    }
    return fail(take_openssl_error("handshake failed"));
  }
  return std::unique_ptr<Stream>(new TlsStream(std::move(fd), std::move(ssl), ctx_));
}

}  // namespace corvane::net
