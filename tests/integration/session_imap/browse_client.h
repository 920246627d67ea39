#pragma once
// Calls the browsing commands through the real dispatcher, with settings that
// trust the test CA and a home folder of the test's own (Downloads inside).
#include <stdlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "dovecot_server.h"
#include "lib/application_commands.h"
#include "lib/dispatcher.h"
#include "support/recording_shell.h"
#include "support/temp_folder.h"

namespace corvane::testing {

inline Settings browse_settings(unsigned io_timeout_ms = 120000) {
  Settings s;
  s.extra_ca_file = DovecotServer::certs_dir() / "ca.pem";
  s.imap_io_timeout_ms = io_timeout_ms;
  return s;
}

class BrowseClient {
 public:
  explicit BrowseClient(Settings settings = browse_settings())
      : app_(shell_, std::move(settings), home_.path() / "data"), dispatcher_(app_, application_command_table()) {
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() / ".config").c_str(), 1);
  }

  CommandReply call(const std::string& name, nlohmann::json args) {
    // Shared with the reply callback, which may come after a call that gave up.
    auto answered = std::make_shared<std::promise<CommandReply>>();
    auto reply = answered->get_future();
    dispatcher_.handle_call(
        {name, std::move(args), "main", [answered](CommandReply r) { answered->set_value(std::move(r)); }});
    if (reply.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return CommandReply::rejection("no answer");
    return reply.get();
  }

  const std::filesystem::path& home() const { return home_.path(); }

 private:
  TempFolder home_;
  RecordingShell shell_;
  App app_;
  Dispatcher dispatcher_;
};

inline nlohmann::json account_args(const std::string& server, std::uint16_t port, const DovecotUser& user,
                                   bool tls = false) {
  return {{"server", server}, {"port", port}, {"user", user.name}, {"pass", user.password}, {"useSsl", tls}};
}

}  // namespace corvane::testing
