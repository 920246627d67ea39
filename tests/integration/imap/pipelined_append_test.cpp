// Pipelined APPEND against the private Dovecot: several commands in flight,
// completions read in order, a refused one among them reported on its own.
#include <gtest/gtest.h>

#include "dovecot_server.h"
#include "platform/imap/client.h"
#include "platform/net/tcp_connect.h"
#include "platform/net/tcp_stream.h"

namespace corvane::imap {
namespace {

using testing::DovecotServer;

TEST(ImapClientPipelining, AppendsInFlightCompleteInOrder) {
  auto& d = DovecotServer::instance();
  auto user = d.add_user("pipe");
  auto addr = net::resolve_first("127.0.0.1", d.plain_port());
  auto fd = net::connect_tcp(*addr, "127.0.0.1", d.plain_port(), {});
  ASSERT_TRUE(fd.ok());
  ImapClient c(std::make_unique<net::BufferedStream>(std::make_unique<net::TcpStream>(std::move(*fd))));
  ASSERT_TRUE(c.login(user.name, user.password).ok());
  ASSERT_TRUE(c.create("Box").ok());

  std::vector<std::string> tags;
  for (int i = 0; i < 6; ++i) {
    const std::string box = i == 3 ? "Missing" : "Box";
    auto tag = c.send_append(box, testing::make_test_message("m" + std::to_string(i)), {"\\Seen"},
                             std::string("01-Jan-2024 10:00:00 +0000"));
    ASSERT_TRUE(tag.ok()) << tag.error();
    tags.push_back(*tag);
  }
  // A command run meanwhile keeps the completions that arrive before its own.
  auto info = c.status("Box", "(MESSAGES)");
  ASSERT_TRUE(info.ok()) << info.error();
  for (int i = 0; i < 6; ++i) {
    auto s = c.await_completion(tags[i]);
    if (i == 3) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().rfind("No Response: ", 0), 0u) << s.error();
    } else {
      EXPECT_TRUE(s.ok()) << i << ": " << s.error();
    }
  }
  EXPECT_FALSE(c.await_completion(tags[0]).ok());  // each completion is read once
  auto n = c.status("Box", "(MESSAGES)");
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n->items.at("MESSAGES"), 5u);
}

}  // namespace
}  // namespace corvane::imap
