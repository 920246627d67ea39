// The private Dovecot for test scripts that are not C++ (the shell's smoke
// test): starts it, adds one user with a folder "Projects" holding a message,
// prints {"plain_port":…,"tls_port":…,"user":…,"password":…} as one line and
// keeps the server until its standard input closes.
#include "dovecot_server.h"

#include <cstdio>
#include <iostream>
#include <string>

int main() {
  using corvane::testing::DovecotServer;
  DovecotServer& dovecot = DovecotServer::instance();
  // The sign-in form takes an address: the counter ends the domain.
  auto user = dovecot.add_user("shell@mail.example");
  dovecot.seed(user, "Projects", {corvane::testing::make_test_message("Plans")});
  std::printf("{\"plain_port\":%u,\"tls_port\":%u,\"user\":\"%s\",\"password\":\"%s\"}\n", dovecot.plain_port(),
              dovecot.tls_port(), user.name.c_str(), user.password.c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
