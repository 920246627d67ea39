// A private Dovecot with one seeded mailbox, for the browser test that drives
// the pages against the real back end. Prints one JSON line
//   {"host":"127.0.0.1","port":N,"user":"...","pass":"..."}
// when the mail is in place, and stops the server when standard input ends.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dovecot_server.h"

namespace {

using corvane::testing::DovecotServer;
using corvane::testing::make_test_message;

// One red pixel.
constexpr const char* kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

std::string html_message_with_attachment() {
  return "From: Quarterly Desk <desk@example.com>\r\n"
         "To: reader@example.com\r\n"
         "Subject: Quarterly report with chart\r\n"
         "Date: Tue, 2 Jan 2024 09:30:00 +0000\r\n"
         "Message-ID: <report@example.com>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
         "\r\n"
         "--outer\r\n"
         "Content-Type: multipart/alternative; boundary=\"alt\"\r\n"
         "\r\n"
         "--alt\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "\r\n"
         "The figures are in the chart.\r\n"
         "--alt\r\n"
         "Content-Type: text/html; charset=utf-8\r\n"
         "\r\n"
         "<h1 id=\"title\">Figures for Q4</h1>"
         "<script>document.title = 'script ran';</script>"
         "<img src=\"https://tracker.example/open.gif\" alt=\"tracker\">"
         "<p id=\"body\">The figures are in the chart.</p>\r\n"
         "--alt--\r\n"
         "--outer\r\n"
         "Content-Type: image/png; name=\"chart.png\"\r\n"
         "Content-Disposition: attachment; filename=\"chart.png\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n" +
         std::string(kPngBase64) +
         "\r\n"
         "--outer--\r\n";
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  try {
    DovecotServer& server = DovecotServer::instance();
    // The sign-in form takes an e-mail address: the name gets a counter at its end.
    auto user = server.add_user("reader@mail.example");
    // 60 plain messages, oldest first, then the report: the newest page holds
    // the report and 49 of them, the next page the other 11.
    std::vector<std::string> inbox;
    for (int i = 1; i <= 60; ++i) {
      char date[64];
      std::snprintf(date, sizeof date, "Mon, %d Jan 2024 10:%02d:00 +0000", 1 + i % 28, i % 60);
      inbox.push_back(make_test_message("Note " + std::to_string(i), "Sender " + std::to_string(i) + " <s@example.com>",
                                        "Body " + std::to_string(i) + ".\r\n", date));
    }
    inbox.push_back(html_message_with_attachment());
    server.seed(user, "INBOX", inbox);
    server.seed(user, "INBOX/Work", {make_test_message("Work item")});
    server.create_mailbox(user, "Archive");
    nlohmann::json ready = {{"host", "127.0.0.1"}, {"port", server.plain_port()}, {"user", user.name}, {"pass", user.password}};
    std::cout << ready.dump() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "dovecot_mailbox_fixture: " << e.what() << std::endl;
    return 1;
  }
}
