// Opening a large message through corvane-cli against the private Dovecot:
// the program's peak memory grows by about the message once, not by copies
// of it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <random>

#include "dovecot_server.h"
#include "platform/base64/base64.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace corvane::testing {
namespace {

using nlohmann::json;

// A short text body and one base64 attachment of `attachment_bytes`, in
// lines of 76 letters as mail programs write them.
std::string message_with_attachment(std::size_t attachment_bytes) {
  std::string bytes(attachment_bytes, '\0');
  std::mt19937_64 gen(7);
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const std::uint64_t v = gen();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  const std::string encoded = base64::encode(bytes);
  std::string m =
      "From: Ada <ada@example.com>\r\nSubject: Scans\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
      "All of them.\r\n--b\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=\"scans.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  m.reserve(m.size() + encoded.size() * 78 / 76 + 64);
  for (std::size_t i = 0; i < encoded.size(); i += 76) {
    m.append(encoded, i, 76);
    m += "\r\n";
  }
  return m + "--b--\r\n";
}

struct Opened {
  ChildResult run;
  json details;
};

Opened open_message(const DovecotUser& user, const TempFolder& data) {
  const json args = {{"server", "127.0.0.1"}, {"port", DovecotServer::instance().plain_port()},
                     {"user", user.name},     {"pass", user.password},
                     {"useSsl", false},       {"folder", "INBOX"},
                     {"uid", "1"}};
  Opened o{run_child({std::string(CORVANE_BINARY_DIR) + "/tools/corvane-cli/corvane-cli", "--data-dir",
                      data.path().string(), "call", "fetch_email_details", args.dump()},
                     std::chrono::seconds(120)),
           json()};
  o.details = json::parse(o.run.out, nullptr, false);
  return o;
}

TEST(BigMessageMemory, DetailsOfALargeMessageHoldItOnce) {
  auto& dovecot = DovecotServer::instance();
  auto users = dovecot.add_users({"small", "large"});
  constexpr std::size_t kAttachment = 48u << 20;
  std::size_t large_bytes = 0;
  {
    // A forked child starts with this process's pages in its peak: the
    // message is let go before any child runs.
    std::vector<std::string> large{message_with_attachment(kAttachment)};
    large_bytes = large.front().size();
    dovecot.seed(users[1], "INBOX", large);
  }
  dovecot.seed(users[0], "INBOX", std::vector<std::string>{message_with_attachment(1024)});
  TempFolder data;

  const Opened small = open_message(users[0], data);
  const Opened big = open_message(users[1], data);
  for (const Opened* o : {&small, &big}) {
    ASSERT_EQ(o->run.exit_code, 0) << o->run.out << o->run.err;
    ASSERT_TRUE(o->details.is_object()) << o->run.out.substr(0, 200);
    EXPECT_EQ(o->details["body_text"], "All of them.");
    ASSERT_EQ(o->details["attachments"].size(), 1u);
    EXPECT_EQ(o->details["attachments"][0]["filename"], "scans.bin");
  }
  EXPECT_EQ(big.details["attachments"][0]["size"], kAttachment);

  // What the large message adds to the peak, beyond the program itself: the
  // message as it arrives, and a constant. Each copy of the message (the
  // literal grown by doubling, a copy out of the FETCH record, GMime's own
  // copy, the attachment decoded to be measured) would add most of a
  // message again.
  const double added_mib = (big.run.peak_rss_kib - small.run.peak_rss_kib) / 1024.0;
  const double message_mib = large_bytes / 1048576.0;
  RecordProperty("message_mib", std::to_string(message_mib));
  RecordProperty("added_peak_mib", std::to_string(added_mib));
  RecordProperty("small_peak_mib", std::to_string(small.run.peak_rss_kib / 1024.0));
  EXPECT_LT(added_mib, 1.25 * message_mib + 16) << "message " << message_mib << " MiB, peak "
                                                 << big.run.peak_rss_kib / 1024 << " MiB";
}

// A plain text message of about `bytes`, in lines as mail programs write
// them, with characters that the reply escapes.
std::string text_message(std::size_t bytes) {
  std::string m = "From: Ada <ada@example.com>\r\nSubject: Log\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: text/plain; charset=utf-8\r\n\r\n";
  m.reserve(bytes + 256);
  const std::string line = "Caf\xC3\xA9 \"log\" line\tof the day, with a few words more to fill it up.\r\n";
  while (m.size() < bytes) m += line;
  return m;
}

TEST(BigMessageMemory, DetailsOfALargeTextBodyPeakAtAboutTwiceTheMessage) {
  auto& dovecot = DovecotServer::instance();
  auto users = dovecot.add_users({"smalltext", "largetext"});
  // CORVANE_BIG_TEXT_MIB sizes the message for a measurement by hand
  // (bench/README.md); the suite uses 64 MiB.
  const char* mib = std::getenv("CORVANE_BIG_TEXT_MIB");
  const std::size_t kBytes = std::size_t{mib ? std::strtoul(mib, nullptr, 10) : 64} << 20;
  {
    std::vector<std::string> large{text_message(kBytes)};
    dovecot.seed(users[1], "INBOX", large);
  }
  dovecot.seed(users[0], "INBOX", std::vector<std::string>{text_message(4096)});
  TempFolder data;

  const Opened small = open_message(users[0], data);
  const Opened big = open_message(users[1], data);
  for (const Opened* o : {&small, &big}) {
    ASSERT_EQ(o->run.exit_code, 0) << o->run.out.substr(0, 200) << o->run.err;
    ASSERT_TRUE(o->details.is_object()) << o->run.out.substr(0, 200);
    ASSERT_TRUE(o->details["body_text"].is_string());
    EXPECT_EQ(o->details["body_text"].get_ref<const std::string&>().rfind("Caf\xC3\xA9 \"log\"", 0), 0u);
  }
  EXPECT_GT(big.details["body_text"].get_ref<const std::string&>().size(), kBytes - 4096);

  // The reply must carry the text, so the text and its reply are the floor:
  // about twice the message, and a constant.
  const double added_mib = (big.run.peak_rss_kib - small.run.peak_rss_kib) / 1024.0;
  const double message_mib = kBytes / 1048576.0;
  RecordProperty("message_mib", std::to_string(message_mib));
  RecordProperty("added_peak_mib", std::to_string(added_mib));
  EXPECT_LT(added_mib, 2 * message_mib + 24) << "message " << message_mib << " MiB, peak "
                                                << big.run.peak_rss_kib / 1024 << " MiB";
}

}  // namespace
}  // namespace corvane::testing
