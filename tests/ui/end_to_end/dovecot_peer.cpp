// The private Dovecot of the tests as a peer for the browser tests: starts it,
// makes a source and a target user, seeds the source's INBOX with two
// messages, prints one JSON line with the port and the users, and keeps the
// server until its standard input ends.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "dovecot_server.h"

int main() {
  using corvane::testing::DovecotServer;
  auto& dovecot = DovecotServer::instance();
  const auto users = dovecot.add_users({"source@pages.example", "target@pages.example"});
  dovecot.seed(users[0], "INBOX",
               {corvane::testing::make_test_message("First from the page", "Ann <ann@example.com>", "One.\r\n",
                                                    "Mon, 1 Jan 2024 10:00:00 +0000"),
                corvane::testing::make_test_message("Second from the page", "Ben <ben@example.com>", "Two.\r\n",
                                                    "Tue, 2 Jan 2024 10:00:00 +0000")});
  const nlohmann::json peer = {
      {"host", "127.0.0.1"},
      {"port", dovecot.plain_port()},
      {"source", {{"user", users[0].name}, {"pass", users[0].password}}},
      {"target", {{"user", users[1].name}, {"pass", users[1].password}}},
  };
  std::cout << peer.dump() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
