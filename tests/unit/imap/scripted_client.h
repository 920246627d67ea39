/*
 * Connects to the scripted server's port on the loopback address and wraps the socket, first in a
 * TCP stream, then in a buffered one, which the returned client takes over.
 */
#pragma once
// An IMAP client over plain TCP to a scripted server of the test harness.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/imap/client.h"
#include "platform/net/tcp_connect.h"
#include "platform/net/tcp_stream.h"
#include "scripted_imap_server.h"

namespace corvane::imap {

// A test that waits for a silent server can pass a shorter timeout than ten seconds; the parser's
// limits stay at their defaults.
inline std::unique_ptr<ImapClient> connect_to(const testing::ScriptedImapServer& server,
                                              std::chrono::milliseconds io_timeout = std::chrono::seconds(10),
                                              CommandLimits limits = {}) {
  auto addr = net::resolve_first("127.0.0.1", server.port());
  EXPECT_TRUE(addr.ok());
  net::ConnectOptions options;
  options.io_timeout = io_timeout;
  auto fd = net::connect_tcp(*addr, "127.0.0.1", server.port(), options);
  EXPECT_TRUE(fd.ok()) << fd.error();
  auto stream = std::make_unique<net::BufferedStream>(std::make_unique<net::TcpStream>(std::move(*fd)));
  return std::make_unique<ImapClient>(std::move(stream), ParserLimits{}, limits);
}

}  // namespace corvane::imap
