/*
 * Reads mailboxes back over a fresh IMAP session per call and turns them into values that tests
 * can compare. Messages become StoredCopy records, which are reduced to text keys for sorting and
 * counting. Failed steps are recorded as non-fatal test failures, except a folder that cannot be
 * opened, which simply reads as empty.
 */
#include "dovecot_mailbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/net/tcp_connect.h"
#include "platform/net/tcp_stream.h"

namespace corvane::testing {

std::unique_ptr<imap::ImapClient> sign_in(const DovecotUser& user, std::uint16_t port) {
  auto& d = DovecotServer::instance();
  if (port == 0) port = d.plain_port();
  auto addr = net::resolve_first("127.0.0.1", port);
  auto fd = net::connect_tcp(*addr, "127.0.0.1", port, {});
  EXPECT_TRUE(fd.ok()) << fd.error();
  auto client = std::make_unique<imap::ImapClient>(
      std::make_unique<net::BufferedStream>(std::make_unique<net::TcpStream>(std::move(*fd))));
  auto s = client->login(user.name, user.password);
  EXPECT_TRUE(s.ok()) << s.error();
  return client;
}

std::vector<StoredCopy> read_folder(const DovecotUser& user, const std::string& folder) {
  auto c = sign_in(user);
  std::vector<StoredCopy> out;
  auto opened = c->examine(folder);
  if (!opened) return out;
  // With no messages, "1:*" has nothing to name, so no fetch is sent.
  if (opened->exists == 0) return out;
  auto records = c->uid_fetch("1:*", "(FLAGS INTERNALDATE BODY.PEEK[])");
  EXPECT_TRUE(records.ok()) << records.error();
  if (!records) return out;
  // A server may answer a fetch in any order, while callers compare copies by index.
  std::sort(records->begin(), records->end(), [](const auto& a, const auto& b) { return a.uid < b.uid; });
  for (auto& r : *records) {
    StoredCopy copy{r.message.value_or(""), {}, r.internal_date.value_or("")};
    // \Recent is session state set by the server, so it would make equal messages differ.
    for (auto& f : r.flags.value_or(std::vector<std::string>{}))
      if (f != "\\Recent") copy.flags.push_back(f);
    out.push_back(std::move(copy));
  }
  (void)c->logout();
  return out;
}

std::vector<std::string> folder_names(const DovecotUser& user) {
  auto c = sign_in(user);
  std::vector<std::string> names;
  auto listed = c->list("", "*");
  EXPECT_TRUE(listed.ok());
  if (listed)
    for (auto& e : *listed) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  (void)c->logout();
  return names;
}

std::string key_of(const StoredCopy& c) {
  // The NUL between fields keeps "ab" + "c" apart from "a" + "bc". Flags are joined in the order
  // given, so a different order gives a different key.
  std::string k = c.bytes + '\0' + c.internal_date;
  for (const auto& f : c.flags) k += '\0' + f;
  return k;
}

std::vector<StoredCopy> sorted(std::vector<StoredCopy> copies) {
  std::sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return key_of(a) < key_of(b); });
  return copies;
}

std::string difference(const std::vector<StoredCopy>& source, const std::vector<StoredCopy>& target) {
  // Counts up for source and down for target: A, A, B against A, B, B leaves A at 1 and B at -1,
  // giving "1 missing, 1 too many".
  auto tally = [](const std::vector<StoredCopy>& want, const std::vector<StoredCopy>& got, auto key) {
    std::map<std::string, long> count;
    for (const auto& c : want) ++count[key(c)];
    for (const auto& c : got) --count[key(c)];
    long missing = 0, extra = 0;
    for (const auto& [k, n] : count) (n > 0 ? missing : extra) += n > 0 ? n : -n;
    return std::to_string(missing) + " missing, " + std::to_string(extra) + " too many";
  };
  // One changed flag shows as 1 missing and 1 too many here, but 0 and 0 by bytes.
  return tally(source, target, key_of) + " (by bytes alone: " +
         tally(source, target, [](const StoredCopy& c) { return c.bytes; }) + ")";
}

}  // namespace corvane::testing
