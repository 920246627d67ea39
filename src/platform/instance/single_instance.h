#pragma once
// Single-instance guard over a Unix socket in the user's runtime folder. The
// first start listens; a later start hands its argument list and working
// folder to it and ends. Both sides check that the peer runs as the same user
// (SO_PEERCRED).
#include "platform/result.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvane::instance {

struct StartRequest {
  std::vector<std::string> args;  // program path first, then the arguments
  std::string cwd;
};

// $XDG_RUNTIME_DIR/com.zentaro.corvane/instance.sock, or without a runtime
// folder instance/instance.sock in the application's cache folder
// ($XDG_CACHE_HOME/com.zentaro.corvane, default ~/.cache/…). The folder is
// created with mode 0700 and must belong to the user. A path longer than a
// socket name may be still works: it is bound and reached through the
// folder's open handle. The running instance removes the socket file when
// it ends.
Result<std::filesystem::path> default_socket_path();

// The listening side of the running instance. Each accepted hand-over is
// passed to the callback on the guard's own thread.
class InstanceServer {
 public:
  InstanceServer(int listen_fd, std::filesystem::path socket_path,
                 std::function<void(StartRequest)> on_start);
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

 private:
  void serve();
  void handle_client(int fd);

  int listen_fd_;
  int wake_fds_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  std::function<void(StartRequest)> on_start_;
  std::thread thread_;
};

struct Claim {
  // Set when this process became the running instance.
  std::unique_ptr<InstanceServer> server;
  // True when another instance runs and took this start's request.
  bool handed_over = false;
};

// Becomes the running instance at socket_path, or hands `mine` over to the
// one that runs there. Errors name the failing step.
Result<Claim> claim_instance(const std::filesystem::path& socket_path, const StartRequest& mine,
                             std::function<void(StartRequest)> on_start);

}  // namespace corvane::instance
