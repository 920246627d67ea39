#pragma once
// A private Dovecot for the tests of one process: its own configuration,
// passwd-file users and maildir mail in a fresh temporary folder, a plain and
// a TLS listener on free ports of 127.0.0.1 and ::1, certificates from the
// test CA. The folders "[Gmail]/All Mail", "[Gmail]/Important", "[Gmail]/Starred",
// "[Gmail]/Sent Mail", "[Gmail]/Drafts", "[Gmail]/Trash" and "[Gmail]/Spam" of
// every user are listed with Gmail's SPECIAL-USE attributes (\All,
// \Important, \Flagged, \Sent, \Drafts, \Trash, \Junk). Started on first use; stopped (and its folder removed) when the
// process ends. Dovecot is tied to the process, so a crashed test leaves no
// server behind.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

struct DovecotUser {
  std::string name;
  std::string password;
};

// A message to seed, with its flags and internal date (IMAP date-time text,
// for example "01-Jan-2024 10:00:00 +0000"), both optional.
struct SeedMessage {
  std::string bytes;
  std::string flags;
  std::string internal_date;
};

class DovecotServer {
 public:
  // The server of this process; aborts the test run when it cannot start.
  static DovecotServer& instance();

  std::uint16_t plain_port() const { return plain_port_; }
  std::uint16_t tls_port() const { return tls_port_; }
  // PEM file of the test CA that signed the server's certificate.
  std::string ca_file() const;
  // Folder of the test CA and the server certificates.
  static std::filesystem::path certs_dir();
  // Address whose TLS listener presents a certificate for "other.example".
  static constexpr const char* kWrongNameHost = "127.0.0.2";
  const std::filesystem::path& root() const { return root_; }

  // A new user with a unique name (prefix plus a counter) and password.
  DovecotUser add_user(const std::string& prefix = "user");
  // Several new users at once (one wait for the server to know them all).
  std::vector<DovecotUser> add_users(const std::vector<std::string>& prefixes, const std::string& extra_fields = "");
  // A new user whose folders are laid out as on Courier: every one but INBOX
  // below the personal namespace prefix "INBOX.", "." between levels.
  DovecotUser add_user_with_inbox_prefix(const std::string& prefix);
  // A new user whose mail may take at most storage_kib KiB.
  DovecotUser add_user_with_quota(const std::string& prefix, std::uint64_t storage_kib);

  // Creates the mailbox when it does not exist (INBOX always does) and
  // appends the messages in order over IMAP, so UIDs follow that order.
  // Throws std::runtime_error with the server's answer on failure.
  void seed(const DovecotUser& user, const std::string& mailbox, const std::vector<SeedMessage>& messages);
  // The same for messages without flags or internal date.
  void seed(const DovecotUser& user, const std::string& mailbox, const std::vector<std::string>& messages);
  void create_mailbox(const DovecotUser& user, const std::string& mailbox);
  // Ends every IMAP session of the user now (doveadm kick), as an
  // administrator or a restart would: the server says BYE and closes. The
  // number of sessions kicked.
  int kick(const DovecotUser& user);

  ~DovecotServer();

 private:
  DovecotServer();
  bool start_once();
  void stop();

  std::filesystem::path root_;
  std::uint16_t plain_port_ = 0;
  std::uint16_t tls_port_ = 0;
  pid_t pid_ = -1;
  int user_counter_ = 0;
};

// A plain test message with the given subject, sender and body.
std::string make_test_message(const std::string& subject, const std::string& from = "Tester <tester@example.com>",
                              const std::string& body = "Hello.\r\n",
                              const std::string& date = "Mon, 1 Jan 2024 10:00:00 +0000");

}  // namespace corvane::testing
