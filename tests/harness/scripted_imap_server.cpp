#include "scripted_imap_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace corvane::testing {

ScriptedImapServer::ScriptedImapServer(std::vector<ScriptStep> steps) : steps_(std::move(steps)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 4) != 0)
    throw std::runtime_error("scripted server cannot listen");
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { run(); });
}

ScriptedImapServer::~ScriptedImapServer() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (conn_fd_ >= 0) ::close(conn_fd_);
  ::close(listen_fd_);
}

std::vector<std::string> ScriptedImapServer::received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

void ScriptedImapServer::wait_done() {
  if (thread_.joinable()) thread_.join();
}

void ScriptedImapServer::run() {
  pollfd p{listen_fd_, POLLIN, 0};
  while (!stopping_ && ::poll(&p, 1, 50) == 0) {
  }
  if (stopping_) return;
  conn_fd_ = ::accept(listen_fd_, nullptr, nullptr);
  if (conn_fd_ < 0) return;
  std::string buffer;
  // Reads more from the client, waking up regularly to see whether to stop.
  auto fill = [&]() -> bool {
    pollfd c{conn_fd_, POLLIN, 0};
    while (!stopping_) {
      int rc = ::poll(&c, 1, 50);
      if (rc > 0) {
        char buf[8192];
        ssize_t n = ::recv(conn_fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        buffer.append(buf, static_cast<std::size_t>(n));
        return true;
      }
    }
    return false;
  };
  for (const auto& step : steps_) {
    switch (step.kind) {
      case ScriptStep::Kind::Send:
        ::send(conn_fd_, step.text.data(), step.text.size(), MSG_NOSIGNAL);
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
      case ScriptStep::Kind::ReadBytes: {
        while (buffer.size() < step.count)
          if (!fill()) return;
        std::lock_guard<std::mutex> lock(mu_);
        received_.push_back(buffer.substr(0, step.count));
        buffer.erase(0, step.count);
        break;
      }
      case ScriptStep::Kind::Hang:
        while (!stopping_) ::usleep(20000);
        return;
      case ScriptStep::Kind::Close:
        ::shutdown(conn_fd_, SHUT_RDWR);
        return;
    }
  }
}

}  // namespace corvane::testing
