// The browsing commands through the dispatcher against the private Dovecot.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "browse_client.h"
#include "../../unit/session_browse/fixture.h"
#include "../migration/gmail_labels.h"
#include "imap_service/session/imap_connect.h"
#include "platform/net/tls_stream.h"
#include "platform/base64/base64.h"

namespace corvane::testing {
namespace {

using nlohmann::json;

// The order here sets the UIDs: SetUpTestSuite seeds one message for each name into a new mailbox,
// and uid_of turns a position into a UID. "alternative" is UID 1 and "broken_base64", at index 8,
// is UID 9. Both sides read this array, so a name may go anywhere in it, but each one needs its
// message and its .json file among the fixtures.
const char* const kFixtures[] = {"alternative",   "mixed_attachments", "inline_image",  "pdf_type_name",
                                 "attached_message", "encoded_words",  "iso_8859_1",    "shift_jis",
                                 "broken_base64", "no_content_type",   "hostile_names",
                                 "attached_files", "invalid_utf8",     "unknown_charset", "broken_shift_jis",
                                 "forwarded_messages"};

// Binary mode keeps the bytes as they are on disk, so CR LF line ends compare exactly. A file that
// cannot be opened reads as an empty string, not as an error.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The same account is listed over five roads, and each must give the same three folders with the
// same counts.
TEST(BrowseCommandsDovecot, LoginListsFoldersWithCountsOverPlainAndTls) {
  auto& d = DovecotServer::instance();
  auto user = d.add_user("folders");
  d.seed(user, "INBOX", std::vector<std::string>{make_test_message("a"), make_test_message("b"), make_test_message("c")});
  d.seed(user, "Archive", std::vector<std::string>{make_test_message("d"), make_test_message("e")});
  d.create_mailbox(user, "Archive/2024");
  BrowseClient client;
  struct Road {
    std::string host;
    bool tls;
  } roads[] = {{"127.0.0.1", false}, {"::1", false}, {"localhost", true}, {"::1", true}, {"127.0.0.1", true}};
  for (const auto& r : roads) {
    auto reply = client.call("login_imap", account_args(r.host, r.tls ? d.tls_port() : d.plain_port(), user, r.tls));
    ASSERT_TRUE(reply.ok) << r.host << " tls=" << r.tls << ": " << reply.text;
    std::map<std::string, std::string> entries;
    // ordered_json keeps the keys in the order the reply sent them, so dump() can be compared with
    // a literal. Plain json would sort them and put "attributes" first.
    for (const auto& f : nlohmann::ordered_json::parse(reply.text)) entries[f["id"].get<std::string>()] = f.dump();
    // The size is checked before the lookups below, since operator[] on the map adds an empty
    // entry for a folder that is not there.
    EXPECT_EQ(entries.size(), 3u) << reply.text;
    EXPECT_EQ(entries["INBOX"], R"({"id":"INBOX","name":"INBOX","count":3,"delimiter":"/","attributes":[]})");
    EXPECT_EQ(entries["Archive"], R"({"id":"Archive","name":"Archive","count":2,"delimiter":"/","attributes":[]})");
    EXPECT_EQ(entries["Archive/2024"], R"({"id":"Archive/2024","name":"Archive/2024","count":0,"delimiter":"/","attributes":[]})");
  }
}

// A Gmail-like layout: each folder carries the role LIST gives it, so the
// window can mark All Mail; "[Gmail]" is the bare level above them.
TEST(BrowseCommandsDovecot, LoginGivesEachFolderItsSpecialUseAttributes) {
  auto& d = DovecotServer::instance();
  auto user = d.add_user("labels");
  seed_gmail_labels(d, user);
  BrowseClient client;
  auto reply = client.call("login_imap", account_args("127.0.0.1", d.plain_port(), user));
  ASSERT_TRUE(reply.ok) << reply.text;
  std::map<std::string, json> entries;
  // Only the attributes are kept here; names and counts are covered by the test above.
  for (const auto& f : json::parse(reply.text)) entries[f["id"].get<std::string>()] = f["attributes"];
  // A braced list with one string becomes a JSON array of one element, the same shape as in the
  // reply. Ordinary folders carry an empty array, not null.
  const std::map<std::string, json> expected = {
      {"INBOX", json::array()},
      {"Work", json::array()},
      {"[Gmail]", {"\\Noselect"}},
      {"[Gmail]/All Mail", {"\\All"}},
      {"[Gmail]/Important", {"\\Important"}},
      {"[Gmail]/Starred", {"\\Flagged"}},
      {"[Gmail]/Sent Mail", {"\\Sent"}},
      {"[Gmail]/Trash", {"\\Trash"}},
  };
  // Comparing whole maps fails on a missing folder, on an extra one and on a wrong role alike.
  EXPECT_EQ(entries, expected) << reply.text;
}

// Folders with non-ASCII names, created as the server holds them (modified
// UTF-7): the tree shows the readable name, and the id the page sends back
// opens the server's own mailbox.
TEST(BrowseCommandsDovecot, NonAsciiFoldersListReadableNamesAndOpenByTheirIds) {
  // In modified UTF-7 the letters between & and - are base64 of UTF-16 code units: "APw" holds the
  // 16 bits 00FC, which is the u with two dots. A plain ampersand is written "&-", so "Tom &-
  // Jerry" must be listed as "Tom & Jerry".
  auto& d = DovecotServer::instance();
  auto user = d.add_user("umlaut");
  d.seed(user, "Entw&APw-rfe", std::vector<std::string>{make_test_message("Entwurf eins"), make_test_message("Entwurf zwei")});
  d.create_mailbox(user, "Entw&APw-rfe/Alt");
  d.create_mailbox(user, "&ZeVnLIqe-");
  d.create_mailbox(user, "Tom &- Jerry");
  BrowseClient client;
  auto reply = client.call("login_imap", account_args("127.0.0.1", d.plain_port(), user));
  ASSERT_TRUE(reply.ok) << reply.text;
  std::map<std::string, json> entries;
  for (const auto& f : json::parse(reply.text)) entries[f["id"].get<std::string>()] = f;
  // The id stays in the server's encoding while the name is decoded; the delimiter and the levels
  // below it pass through both unchanged.
  struct Case {
    std::string id, name;
    unsigned count;
  } cases[] = {{"Entw&APw-rfe", "Entw\u00fcrfe", 2},
               {"Entw&APw-rfe/Alt", "Entw\u00fcrfe/Alt", 0},
               {"&ZeVnLIqe-", "\u65e5\u672c\u8a9e", 0},
               {"Tom &- Jerry", "Tom & Jerry", 0}};
  for (const auto& c : cases) {
    // This stops before operator[] could add a null entry and blur the cause of the failure.
    ASSERT_TRUE(entries.count(c.id)) << c.id << " not in " << reply.text;
    EXPECT_EQ(entries[c.id]["name"], c.name) << c.id;
    EXPECT_EQ(entries[c.id]["count"], c.count) << c.id;
    EXPECT_EQ(entries[c.id]["delimiter"], "/") << c.id;
  }

  json args = account_args("127.0.0.1", d.plain_port(), user);
  // The folder argument is the id from the listing, not the readable name. Two messages coming
  // back show that it opened the seeded mailbox.
  args["folder"] = "Entw&APw-rfe";
  args["offset"] = 0;
  args["limit"] = 10;
  auto page = client.call("fetch_emails", args);
  ASSERT_TRUE(page.ok) << page.text;
  auto messages = json::parse(page.text);
  ASSERT_EQ(messages.size(), 2u) << page.text;
  // Pages start at the newest message, so the one seeded last comes first.
  EXPECT_EQ(messages[0]["subject"], "Entwurf zwei");
  EXPECT_EQ(messages[1]["subject"], "Entwurf eins");
}

// The first half goes through the dispatcher and checks the texts a caller sees; the middle calls
// the session functions directly, because the error kind and the server's code are not part of the
// reply text.
TEST(BrowseCommandsDovecot, SignInFailuresCarryThePartsTexts) {
  auto& d = DovecotServer::instance();
  auto user = d.add_user("fail");
  BrowseClient client;
  // This client trusts the test CA, so the chain is good and only the host name can make the
  // handshake fail.
  auto wrong_name = client.call("login_imap", account_args(DovecotServer::kWrongNameHost, d.tls_port(), user, true));
  ASSERT_FALSE(wrong_name.ok);
  // rfind with position 0 matches only at the start, so this is a prefix check. The rest of the
  // text comes from the TLS library, and only one word of it is relied on.
  EXPECT_EQ(wrong_name.text.rfind("TLS handshake failed for 127.0.0.2: ", 0), 0u) << wrong_name.text;
  EXPECT_NE(wrong_name.text.find("mismatch"), std::string::npos) << wrong_name.text;

  // Default settings name no extra CA, so the issuer is unknown to this client. Constructing it
  // also points HOME and XDG_CONFIG_HOME at its own folder for the whole process.
  BrowseClient untrusting(Settings{});
  auto untrusted = untrusting.call("login_imap", account_args("localhost", d.tls_port(), user, true));
  EXPECT_EQ(untrusted.text, "TLS handshake failed for localhost: unable to get local issuer certificate" +
                                std::string(net::kPrivateRootHint));
  // The way the hint names: SSL_CERT_FILE with the server's root, on top of
  // the system's store.
  const std::string ca = (DovecotServer::certs_dir() / "ca.pem").string();
  ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
  // The same client object is used again, so the variable has to take effect at the next
  // connection and not only when the client is built. It is unset right after, so that the later
  // cases do not run with it.
  auto through_bundle = untrusting.call("login_imap", account_args("localhost", d.tls_port(), user, true));
  ::unsetenv("SSL_CERT_FILE");
  EXPECT_TRUE(through_bundle.ok) << through_bundle.text;

  // A copy is changed, because the right password in user is still needed for the reopening that
  // must succeed.
  auto bad_user = user;
  bad_user.password = "not-the-password";
  auto wrong = client.call("login_imap", account_args("127.0.0.1", d.plain_port(), bad_user));
  ASSERT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.text, "Login failed: No Response: Authentication failed.");
  // The session's own error tells callers what failed: the account, and
  // the server's response code.
  const auto plain_account = [](std::uint16_t port, const std::string& name, const std::string& password) {
    // TLS is off, so these sessions need no CA and can run with default settings.
    session::AccountConfig account;
    account.server = "127.0.0.1";
    account.port = port;
    account.user = name;
    account.pass = password;
    account.use_ssl = false;
    return account;
  };
  const session::AccountConfig refused = plain_account(d.plain_port(), bad_user.name, bad_user.password);
  auto signed_in = session::open_session(refused, Settings{});
  ASSERT_FALSE(signed_in.ok());
  // The session gives the same text as the command did, so the dispatcher passes it on without
  // adding to it.
  EXPECT_EQ(signed_in.error(), wrong.text);
  EXPECT_EQ(signed_in.failure().imap_code, "AUTHENTICATIONFAILED");
  EXPECT_EQ(signed_in.failure().kind, ErrorKind::Account);
  // Port 1 stands for a server that cannot be reached; the test needs nothing to be listening
  // there. On a first opening this counts as an account error, just like a wrong password.
  auto closed_port = session::open_session(plain_account(1, user.name, user.password), Settings{});
  ASSERT_FALSE(closed_port.ok());
  EXPECT_EQ(closed_port.failure().kind, ErrorKind::Account) << closed_port.error();
  // Opened again after a lost connection, a server not reached is worth
  // another try; a refused sign-in is not.
  auto not_reached = session::reopen_session(plain_account(1, user.name, user.password), Settings{});
  ASSERT_FALSE(not_reached.ok());
  EXPECT_EQ(not_reached.error(), closed_port.error());
  // The text is the same as for the first opening and only the kind differs, so code that decides
  // about a retry has to look at the kind.
  EXPECT_EQ(not_reached.failure().kind, ErrorKind::Transient);
  auto refused_again = session::reopen_session(refused, Settings{});
  ASSERT_FALSE(refused_again.ok());
  EXPECT_EQ(refused_again.error(), wrong.text);
  EXPECT_EQ(refused_again.failure().kind, ErrorKind::Account);
  // With the right password and port the same function succeeds, so the two failures above come
  // from their inputs.
  EXPECT_TRUE(session::reopen_session(plain_account(d.plain_port(), user.name, user.password), Settings{}).ok());

  // A line feed would end the LOGIN command early, so the argument is refused. The expected text
  // holds a backslash and the letter n, not a real line end, and it does not repeat the password.
  auto with_lf = user;
  with_lf.password = "a\nb";
  auto lf = client.call("login_imap", account_args("127.0.0.1", d.plain_port(), with_lf));
  EXPECT_EQ(lf.text, "Login failed: Invalid character '\\n' in argument 'password' of command 'LOGIN'");

  // The top-level name .invalid is reserved and does not resolve. What follows the prefix depends
  // on the system's resolver, so it is left open.
  auto unresolvable = client.call("login_imap", account_args("no-such-host.invalid", 143, user));
  EXPECT_EQ(unresolvable.text.rfind("Failed to resolve address no-such-host.invalid:143: ", 0), 0u)
      << unresolvable.text;
}

// The messages go into a new mailbox in order, so UID i has the subject "Message i" and a wrong
// offset shows up in both fields.
TEST(BrowseCommandsDovecot, MessagePagesCountFromTheNewest) {
  auto& d = DovecotServer::instance();
  auto user = d.add_user("pages");
  std::vector<std::string> messages;
  for (int i = 1; i <= 120; ++i) messages.push_back(make_test_message("Message " + std::to_string(i)));
  d.seed(user, "Bulk", messages);
  BrowseClient client;
  auto page = [&](std::uint32_t offset, std::uint32_t limit) {
    json args = account_args("127.0.0.1", d.plain_port(), user);
    args["folder"] = "Bulk";
    args["offset"] = offset;
    args["limit"] = limit;
    auto reply = client.call("fetch_emails", args);
    EXPECT_TRUE(reply.ok) << reply.text;
    // After a failed call the empty array keeps the parser away from an error text. The EXPECT
    // before it still records the failure, which matters where an empty page is the expected
    // answer.
    return reply.ok ? json::parse(reply.text) : json::array();
  };
  auto first = page(0, 50);
  ASSERT_EQ(first.size(), 50u);
  // Offset 0 with limit 50 gives UIDs 120 down to 71.
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(first[i]["id"], std::to_string(120 - i));
    EXPECT_EQ(first[i]["subject"], "Message " + std::to_string(120 - i));
  }
  EXPECT_EQ(first[0]["from"], "Tester <tester@example.com>");
  EXPECT_EQ(first[0]["date"], "Mon, 1 Jan 2024 10:00:00 +0000");
  EXPECT_EQ(first[0]["size"].get<std::string>().back(), 'B');
  // Offset 100 skips UIDs 120 to 21, so only 20 messages are left for a limit of 50; a short page
  // is not an error.
  auto last = page(100, 50);
  ASSERT_EQ(last.size(), 20u);
  EXPECT_EQ(last.front()["id"], "20");
  EXPECT_EQ(last.back()["id"], "1");
  // An offset equal to the number of messages is past the end, and a limit of 0 means no messages,
  // not all of them. Both succeed with an empty array.
  EXPECT_EQ(page(120, 50), json::array());
  EXPECT_EQ(page(0, 0), json::array());

  json missing = account_args("127.0.0.1", d.plain_port(), user);
  missing["folder"] = "Nope";
  missing["offset"] = 0;
  missing["limit"] = 10;
  auto refused = client.call("fetch_emails", missing);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.text.rfind("No Response: ", 0), 0u) << refused.text;
}

// The tests share one account and its seeded mailbox, which they only read, while each test gets
// its own client and so an empty home folder.
class FixtureMailbox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto& d = DovecotServer::instance();
    // Kept behind a pointer so that the user is added when the suite starts, once the server is
    // there, and not during static initialization. TearDownTestSuite frees it.
    user_ = new DovecotUser(d.add_user("fixtures"));
    std::vector<std::string> messages;
    for (const char* name : kFixtures) messages.push_back(mime_fixture(name));
    d.seed(*user_, "Fixtures", messages);
  }
  static void TearDownTestSuite() { delete user_; }

  // The uid is passed as text, so tests can also send values that are not numbers.
  json args(const std::string& uid, const std::string& folder = "Fixtures") {
    json a = account_args("127.0.0.1", DovecotServer::instance().plain_port(), *user_);
    a["folder"] = folder;
    a["uid"] = uid;
    return a;
  }
  static std::string uid_of(const std::string& fixture) {
    for (std::size_t i = 0; i < std::size(kFixtures); ++i)
      if (fixture == kFixtures[i]) return std::to_string(i + 1);
    // UIDs start at 1, so "0" for an unknown name cannot match a message by accident.
    return "0";
  }

  BrowseClient client;
  static DovecotUser* user_;
};
DovecotUser* FixtureMailbox::user_ = nullptr;

TEST_F(FixtureMailbox, DetailsMatchTheExpectedJson) {
  for (const char* name : kFixtures) {
    auto reply = client.call("fetch_email_details", args(uid_of(name)));
    ASSERT_TRUE(reply.ok) << name << ": " << reply.text;
    // The fixture files end in a newline that the reply does not have. After that is dropped the
    // comparison is byte for byte, key order and escapes included.
    std::string expected = read_fixture_file(std::string("mime/") + name + ".json");
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(reply.text, expected) << name;
  }
  // An empty UID and one beyond the 16 messages are simply not found, while text that is no UID
  // set is refused. The last row would be a second command if its line end reached the server as
  // it stands.
  struct Case {
    std::string uid, folder, error;
  } failures[] = {{"", "Fixtures", "Message not found"},
                  {"999", "Fixtures", "Message not found"},
                  {"1 2", "Fixtures", "Invalid UID set '1 2'"},
                  {"1\r\nA9 LOGOUT", "Fixtures", "Invalid UID set '1\r\nA9 LOGOUT'"}};
  for (const auto& c : failures) {
    auto reply = client.call("fetch_email_details", args(c.uid, c.folder));
    ASSERT_FALSE(reply.ok) << c.uid;
    EXPECT_EQ(reply.text, c.error);
  }
  auto no_folder = client.call("fetch_email_details", args("1", "Missing"));
  EXPECT_EQ(no_folder.text.rfind("No Response: ", 0), 0u) << no_folder.text;
}

TEST_F(FixtureMailbox, PreviewAnswersBase64AndDownloadsStayInDownloads) {
  auto preview = [&](const std::string& fixture, const std::string& filename) {
    json a = args(uid_of(fixture));
    a["filename"] = filename;
    return client.call("get_attachment_preview", a);
  };
  auto download = [&](const std::string& fixture, const std::string& filename) {
    json a = args(uid_of(fixture));
    a["filename"] = filename;
    return client.call("download_attachment", a);
  };
  // The reply is a JSON string of base64, hence the quotes inside the expected text. An empty
  // attachment gives an empty string, not an error.
  EXPECT_EQ(preview("hostile_names", "..\\..\\x.bat").text, "\"ZWNobyBoaQ==\"");
  EXPECT_EQ(preview("hostile_names", "empty.bin").text, "\"\"");
  EXPECT_EQ(preview("pdf_type_name", "invoice-2024.pdf").text, "\"JVBERi0xLjQK\"");
  // Names are matched with their case: the same message has a report.txt, which is downloaded
  // below.
  EXPECT_EQ(preview("hostile_names", "REPORT.TXT").text, "Attachment not found: REPORT.TXT");
  EXPECT_EQ(preview("inline_image", "unnamed_attachment").text, "Attachment not found: unnamed_attachment");
  EXPECT_EQ(preview("broken_base64", "broken.bin").text, "Attachment could not be decoded: broken.bin");
  // An attached message and a multipart come back as the server holds them
  // (CR LF line ends kept), not as GMime writes them out again, and the
  // details give the size of those same bytes.
  const std::string raw = mime_fixture("attached_files");
  std::map<std::string, std::uint64_t> sizes;
  auto details = client.call("fetch_email_details", args(uid_of("attached_files")));
  ASSERT_TRUE(details.ok) << details.text;
  const json parsed = json::parse(details.text);
  for (const auto& a : parsed["attachments"])
    sizes[a["filename"].get<std::string>()] = a["size"].get<std::uint64_t>();
  // The result starts with the first marker and stops before the second, which is searched for
  // from there on. For old.eml the CR LF before the delimiter is left out, since MIME counts it as
  // part of the delimiter. A missing first marker makes substr throw.
  auto between = [&](const std::string& from, const std::string& to) {
    auto b = raw.find(from);
    return raw.substr(b, raw.find(to, b) - b);
  };
  for (const auto& [filename, bytes] :
       {std::pair<std::string, std::string>{"old.eml", between("From: Bob", "\r\n--outer")},
        {"bundle", between("--inner\r\n", "--outer--")}}) {
    auto reply = preview("attached_files", filename);
    ASSERT_TRUE(reply.ok) << filename << ": " << reply.text;
    EXPECT_EQ(base64::decode(json::parse(reply.text).get<std::string>()), bytes) << filename;
    EXPECT_EQ(sizes[filename], bytes.size()) << filename;
  }

  // A home without a Downloads folder (a new account): the first download
  // makes it, for the user alone.
  const auto downloads = client.home() / "Downloads";
  // The permission check below means something only if the download itself creates the folder, so
  // it must not exist yet.
  ASSERT_FALSE(std::filesystem::exists(downloads));
  // The attachment is looked up by its full name, and only the last part after a slash or
  // backslash is used for saving. Order matters: the second report.txt finds the first one on disk
  // and becomes "report (1).txt". A name of ".." leaves nothing usable and gets the fallback name.
  struct Case {
    std::string filename, saved, content;
  } cases[] = {{"..\\..\\x.bat", "x.bat", "echo hi"},
               {"/etc/passwd", "passwd", "root:x:0:0"},
               {"report.txt", "report.txt", "report"},
               {"report.txt", "report (1).txt", "report"},
               {"..", "unnamed_attachment", "dots"},
               {"empty.bin", "empty.bin", ""}};
  for (const auto& c : cases) {
    auto reply = download("hostile_names", c.filename);
    ASSERT_TRUE(reply.ok) << c.filename << ": " << reply.text;
    EXPECT_EQ(json::parse(reply.text), (downloads / c.saved).string());
    EXPECT_EQ(read_text(downloads / c.saved), c.content) << c.filename;
  }
  EXPECT_EQ(std::filesystem::status(downloads).permissions(), std::filesystem::perms::owner_all);
  auto broken = download("broken_base64", "broken.bin");
  EXPECT_EQ(broken.text, "Attachment could not be decoded: broken.bin");
  // A failed decode must not leave a partial or empty file behind.
  EXPECT_FALSE(std::filesystem::exists(downloads / "broken.bin"));
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(downloads)) {
    (void)e;
    ++files;
  }
  // One file for each row: nothing was overwritten and nothing extra was left in the folder. It
  // also shows that empty.bin exists, because read_text gives an empty string for a missing file
  // too.
  EXPECT_EQ(files, std::size(cases));
  EXPECT_TRUE(std::filesystem::exists("/etc/passwd"));
}

// A forwarded message attached without a file name is listed under its
// subject, and the preview and the download find it by that name, with the
// server's own bytes of it.
TEST_F(FixtureMailbox, AttachedMessagesAreListedPreviewedAndSavedByTheirSubject) {
  // The server's bytes of the part: up to the line end before the next
  // delimiter, or, after an inner multipart, up to the delimiter itself.
  auto part_bytes = [&](const std::string& fixture, const std::string& from, const std::string& to = "\r\n--outer") {
    const std::string raw = mime_fixture(fixture);
    auto b = raw.find(from);
    return raw.substr(b, raw.find(to, b) - b);
  };
  struct Case {
    std::string fixture, filename, bytes;
  } cases[] = {
      {"forwarded_messages", "Re_ Q3 report _ draft \xE2\x9C\x93.eml", part_bytes("forwarded_messages", "From: Bob")},
      {"forwarded_messages", "No Subject.eml", part_bytes("forwarded_messages", "From: Carl")},
      {"forwarded_messages", "named.eml", part_bytes("forwarded_messages", "From: Dora")},
      {"attached_message", "inner.eml", part_bytes("attached_message", "From: Carl", "--outer--")},
  };

  // Attachments of both messages go into one map, which works because the four names differ.
  std::map<std::string, json> listed;
  for (const char* fixture : {"forwarded_messages", "attached_message"}) {
    auto details = client.call("fetch_email_details", args(uid_of(fixture)));
    ASSERT_TRUE(details.ok) << details.text;
    const json parsed = json::parse(details.text);
    for (const auto& a : parsed["attachments"]) listed[a["filename"].get<std::string>()] = a;
  }
  ASSERT_EQ(listed.size(), std::size(cases));

  // Here the folder exists before the first download, unlike in the test above.
  std::filesystem::create_directories(client.home() / "Downloads");
  for (const auto& c : cases) {
    EXPECT_EQ(listed[c.filename]["mime_type"], "message/rfc822") << c.filename;
    // The listed size, the preview and the saved file are all held against the same raw bytes, so
    // a message written out anew with other line ends or headers would fail.
    EXPECT_EQ(listed[c.filename]["size"], c.bytes.size()) << c.filename;
    json a = args(uid_of(c.fixture));
    a["filename"] = c.filename;
    auto preview = client.call("get_attachment_preview", a);
    ASSERT_TRUE(preview.ok) << c.filename << ": " << preview.text;
    EXPECT_EQ(base64::decode(json::parse(preview.text).get<std::string>()), c.bytes) << c.filename;
    auto saved = client.call("download_attachment", a);
    ASSERT_TRUE(saved.ok) << c.filename << ": " << saved.text;
    // The listed name can be used as a file name as it stands, so saving does not change it, not
    // even the non-ASCII character in the first row.
    EXPECT_EQ(json::parse(saved.text), (client.home() / "Downloads" / c.filename).string());
    EXPECT_EQ(read_text(client.home() / "Downloads" / c.filename), c.bytes) << c.filename;
  }
}

}  // namespace
}  // namespace corvane::testing
