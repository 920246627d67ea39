/*
 * Runs a real Dovecot as a child process in a fresh temporary folder and gives tests users and
 * mail on it. The first instance() call makes the folder and the certificates, then tries
 * start_once, which writes a configuration, forks the server and polls its ports. Users are lines
 * appended to the passwd file, while folders and messages go in over IMAP, so create_mailbox and
 * seed need a user that add_users has already returned. The destructor kills the server before it
 * removes the folder the server writes to.
 */
#include "dovecot_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "raw_imap.h"

namespace fs = std::filesystem;

namespace corvane::testing {
namespace {

// A port that is free on both 127.0.0.1 and ::1 right now.
std::uint16_t pick_free_port() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int s4 = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a4{};
    a4.sin_family = AF_INET;
    a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 leaves the choice to the kernel; getsockname then reads the chosen number back, to be
    // tried on ::1.
    a4.sin_port = 0;
    if (::bind(s4, reinterpret_cast<sockaddr*>(&a4), sizeof a4) != 0) {
      ::close(s4);
      continue;
    }
    socklen_t len = sizeof a4;
    ::getsockname(s4, reinterpret_cast<sockaddr*>(&a4), &len);
    std::uint16_t port = ntohs(a4.sin_port);
    int s6 = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_loopback;
    a6.sin6_port = htons(port);
    int one = 1;
    ::setsockopt(s6, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    // The IPv4 socket stays bound during this test, so its port cannot be handed out meanwhile.
    // Both sockets are closed before the return, so another process may still take the port before
    // Dovecot does; the constructor's retries cover that.
    bool ok6 = ::bind(s6, reinterpret_cast<sockaddr*>(&a6), sizeof a6) == 0;
    ::close(s6);
    ::close(s4);
    if (ok6) return port;
  }
  throw std::runtime_error("no free port");
}

// Up to 16 hex digits without padding, so the length varies. Hex digits need no escaping in a
// passwd-file line or a Message-ID.
std::string random_token() {
  std::random_device rd;
  std::mt19937_64 gen(rd());
  std::ostringstream o;
  o << std::hex << gen();
  return o.str();
}

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

// Gmail's folders below "[Gmail]" with the SPECIAL-USE attributes Gmail's
// LIST gives them, for every user that has them.
std::string gmail_special_use() {
  // The pair "Trash", "\Trash" becomes a block for mailbox "[Gmail]/Trash" with special_use =
  // \Trash. start_once puts the blocks inside the inbox namespace.
  const std::pair<const char*, const char*> marked[] = {
      {"All Mail", "\\All"},   {"Important", "\\Important"}, {"Starred", "\\Flagged"}, {"Sent Mail", "\\Sent"},
      {"Drafts", "\\Drafts"}, {"Trash", "\\Trash"},         {"Spam", "\\Junk"},
  };
  std::string out;
  for (const auto& [name, use] : marked)
    out += std::string("  mailbox \"[Gmail]/") + name + "\" {\n    special_use = " + use + "\n  }\n";
  return out;
}

}  // namespace

DovecotServer& DovecotServer::instance() {
  static DovecotServer server;
  return server;
}

fs::path DovecotServer::certs_dir() { return fs::path(CORVANE_BINARY_DIR) / "test-certs"; }

std::string DovecotServer::ca_file() const { return (certs_dir() / "ca.pem").string(); }

DovecotServer::DovecotServer() {
  // mkdtemp replaces the X's in this buffer itself, so root_ is taken from it only afterwards. The
  // folder is created for its owner alone, hence the wider permissions below.
  std::string tmpl = (fs::temp_directory_path() / "corvane-dovecot-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  // Dovecot's unprivileged processes must reach their sockets and the mail.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  // The certificates are made once per build tree and shared by the test processes.
  std::string ca = "bash '" CORVANE_SOURCE_DIR "/tests/harness/make_test_ca.sh' '" + certs_dir().string() + "'";
  if (std::system(ca.c_str()) != 0) throw std::runtime_error("make_test_ca.sh failed");
  // Each attempt picks new ports and rewrites the configuration, so a port lost to another process
  // costs one attempt.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (start_once()) return;
  }
  std::ifstream log(root_ / "dovecot.log");
  std::cerr << "dovecot did not start:\n" << log.rdbuf() << "\n";
  // An exception here would leave the static in instance() unbuilt and the next call would start
  // all over; abort ends the run at once. It also skips destructors, so the folder and its log
  // stay.
  std::abort();
}

DovecotServer::~DovecotServer() {
  stop();
  // Only the presence of the variable counts, not its value.
  if (std::getenv("CORVANE_KEEP_DOVECOT")) {
    std::cerr << "dovecot folder kept: " << root_ << "\n";
    return;
  }
  // With an error code, remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void DovecotServer::stop() {
  // kill with 0 or -1 would signal a whole process group or every process it may reach, so without
  // a child nothing is sent.
  if (pid_ <= 0) return;
  // The master's orderly shutdown waits a second for its children; they
  // notice a killed master by themselves and end at once.
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool DovecotServer::start_once() {
  plain_port_ = pick_free_port();
  // The first port is already released again, so the second pick could return the same number.
  do {
    tls_port_ = pick_free_port();
  } while (tls_port_ == plain_port_);
  const fs::path d = root_;
  fs::create_directories(d / "mail");
  fs::create_directories(d / "home");

  // As root, the server's own processes run as Debian's dovecot users and the
  // mail belongs to "dovecot"; otherwise everything runs as the caller.
  std::string internal_user = "dovecot", login_user = "dovenull", mail_user = "dovecot";
  if (::geteuid() != 0) {
    passwd* pw = ::getpwuid(::geteuid());
    internal_user = login_user = mail_user = pw ? pw->pw_name : "nobody";
  } else {
    passwd* pw = ::getpwnam(mail_user.c_str());
    if (pw) {
      ::chown((d / "mail").c_str(), pw->pw_uid, pw->pw_gid);
      ::chown((d / "home").c_str(), pw->pw_uid, pw->pw_gid);
    }
  }
  // Sockets, state and log all lie below root_, which keeps this instance apart from a system
  // Dovecot. Both ports also listen on kWrongNameHost, where the "local" block swaps the
  // certificate. A "<" before a path makes Dovecot read the value from that file. first_valid_uid
  // is lowered because system accounts such as "dovecot" lie below the default limit.
  std::ostringstream conf;
  conf << "base_dir = " << (d / "run").string() << "\n"
       << "state_dir = " << (d / "state").string() << "\n"
       << "instance_name = corvane-test-" << fs::path(d).filename().string() << "\n"
       << "log_path = " << (d / "dovecot.log").string() << "\n"
       << "protocols = imap\n"
       << "listen = 127.0.0.1, ::1, " << kWrongNameHost << "\n"
       << "default_internal_user = " << internal_user << "\n"
       << "default_internal_group = " << internal_user << "\n"
       << "default_login_user = " << login_user << "\n"
       << "first_valid_uid = 1\nfirst_valid_gid = 1\n"
       << "disable_plaintext_auth = no\n"
       << "auth_mechanisms = plain login\n"
       << "auth_failure_delay = 0\n"
       << "ssl = yes\n"
       << "ssl_cert = <" << (certs_dir() / "server.pem").string() << "\n"
       << "ssl_key = <" << (certs_dir() / "server.key").string() << "\n"
       << "ssl_min_protocol = TLSv1.2\n"
       << "local " << kWrongNameHost << " {\n"
       << "  ssl_cert = <" << (certs_dir() / "wrongname.pem").string() << "\n"
       << "  ssl_key = <" << (certs_dir() / "wrongname.key").string() << "\n"
       << "}\n"
       << "mail_location = maildir:" << (d / "mail").string() << "/%u\n"
       << "namespace inbox {\n  inbox = yes\n  separator = /\n" << gmail_special_use() << "}\n"
       // Quota is counted only for users added with a quota (their userdb
       // fields load the plugin), so the others pay nothing for it.
       << "plugin {\n  quota = count:User quota\n  quota_vsizes = yes\n}\n"
       << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u "
       << (d / "users").string() << "\n}\n"
       << "userdb {\n  driver = static\n  args = uid=" << mail_user << " gid=" << mail_user
       << " home=" << (d / "home").string() << "/%u\n}\n"
       << "service imap-login {\n  chroot =\n"
       << "  inet_listener imap {\n    port = " << plain_port_ << "\n  }\n"
       << "  inet_listener imaps {\n    port = " << tls_port_ << "\n    ssl = yes\n  }\n}\n"
       << "service anvil {\n  chroot =\n}\n"
       << "service stats {\n  unix_listener stats-writer {\n    mode = 0666\n  }\n}\n";
  write_file(d / "dovecot.conf", conf.str());
  // Created only when missing, so a further attempt keeps the users already there.
  if (!fs::exists(d / "users")) write_file(d / "users", "");

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The death signal survives the exec and is tied to the thread that forked, so the first
  // instance() call belongs on a thread that outlives the tests. -F keeps the master in the
  // foreground, which makes pid_ the master itself. _exit leaves the parent's buffers and static
  // objects alone if the exec fails.
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::string conf_path = (d / "dovecot.conf").string();
    ::execlp("dovecot", "dovecot", "-F", "-c", conf_path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  pid_ = pid;
  // Ready when both listeners greet.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG returns 0 while the child runs. A child that has exited, with 127 when the exec
    // failed, ends the attempt without waiting for the deadline; it is reaped here, so pid_ is
    // cleared without stop().
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (RawImap::greets("127.0.0.1", plain_port_) && RawImap::listens("::1", tls_port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // On time-out the child is still running and must be gone before the next attempt.
  stop();
  return false;
}

DovecotUser DovecotServer::add_user(const std::string& prefix) { return add_users({prefix}).front(); }

DovecotUser DovecotServer::add_user_with_inbox_prefix(const std::string& prefix) {
  // The six colons pass over the empty uid, gid, gecos, home and shell fields, so the text lands
  // in the extra fields of the passwd-file line.
  return add_users({prefix}, "::::::userdb_namespace/inbox/prefix=INBOX. userdb_namespace/inbox/separator=.").front();
}

DovecotUser DovecotServer::add_user_with_quota(const std::string& prefix, std::uint64_t storage_kib) {
  return add_users({prefix}, "::::::userdb_mail_plugins=quota userdb_quota_rule=*:storage=" + std::to_string(storage_kib) + "K").front();
}

std::vector<DovecotUser> DovecotServer::add_users(const std::vector<std::string>& prefixes,
                                                 const std::string& extra_fields) {
  std::vector<DovecotUser> users;
  std::ofstream f(root_ / "users", std::ios::app);
  for (const auto& prefix : prefixes) {
    // The counter runs on across calls and prefixes: {"a", "b"} on a new server gives a1 and b2.
    users.push_back(DovecotUser{prefix + std::to_string(++user_counter_), "pw-" + random_token()});
    f << users.back().name << ":{PLAIN}" << users.back().password << extra_fields << "\n";
  }
  // Closing flushes the lines; a later write would overwrite the modification time set below.
  f.close();
  // Dovecot reads the passwd file again only when its modification time has
  // changed, and looks at most once a second: give the file a time of its
  // own and let the second pass, so the next sign-in knows the users.
  const auto written = std::chrono::system_clock::now();
  const auto second = std::chrono::floor<std::chrono::seconds>(written);
  timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  // Adding the counter moves the time forward with each user even within one second: at second
  // 1000 with three users so far, the file gets 1003.
  times[1].tv_sec = std::chrono::system_clock::to_time_t(written) + user_counter_;
  times[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, (root_ / "users").c_str(), times, 0);
  // Ends 10 ms into the next second: a file written at 5.300 s is waited for until 6.010 s.
  std::this_thread::sleep_until(second + std::chrono::milliseconds(1010));
  return users;
}

void DovecotServer::create_mailbox(const DovecotUser& user, const std::string& mailbox) {
  RawImap imap("127.0.0.1", plain_port_);
  imap.login(user.name, user.password);
  // The server answers NO when the mailbox already exists, which is no failure here.
  imap.command("CREATE " + RawImap::quote(mailbox), /*allow_no=*/true);
  imap.logout();
}

int DovecotServer::kick(const DovecotUser& user) {
  // The configuration path directs doveadm to this instance, and 2>&1 brings its error text into
  // the parsed output too.
  const std::string command = "doveadm -c '" + (root_ / "dovecot.conf").string() + "' kick '" + user.name + "' 2>&1";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) throw std::runtime_error("doveadm kick cannot start");
  std::string said;
  char buf[256];
  while (std::fgets(buf, sizeof buf, out)) said += buf;
  ::pclose(out);
  // "<n> connections kicked" (or "kicked" lines naming the user); nothing
  // when the user had no session.
  int kicked = 0;
  // "2 connections kicked" gives 2. Output without a leading number counts as 1 if it names the
  // user, otherwise 0, as does empty output.
  if (std::sscanf(said.c_str(), "%d", &kicked) != 1) kicked = said.find(user.name) != std::string::npos ? 1 : 0;
  return kicked;
}

void DovecotServer::seed(const DovecotUser& user, const std::string& mailbox,
                         const std::vector<SeedMessage>& messages) {
  RawImap imap("127.0.0.1", plain_port_);
  imap.login(user.name, user.password);
  if (mailbox != "INBOX") imap.command("CREATE " + RawImap::quote(mailbox), /*allow_no=*/true);
  // MULTIAPPEND groups: one transaction (and one sync to disk) for many
  // messages, stored in the order given.
  constexpr std::size_t kGroupCount = 200, kGroupBytes = 4 << 20;
  std::string cmd;
  std::size_t in_group = 0;
  for (const auto& m : messages) {
    // Only the first message of a group carries the command and mailbox; the next ones continue
    // the same line with " (flags)". The "+" after the size marks a non-synchronising literal, so
    // the whole group can be sent without waiting for the server's go-ahead.
    cmd += (cmd.empty() ? "APPEND " + RawImap::quote(mailbox) : std::string()) + " (" + m.flags + ")";
    if (!m.internal_date.empty()) cmd += " \"" + m.internal_date + "\"";
    cmd += " {" + std::to_string(m.bytes.size()) + "+}\r\n" + m.bytes;
    // The size is checked after adding, so a group may pass 4 MiB by its last message. 450 small
    // messages go as groups of 200, 200 and 50, the last one sent after the loop.
    if (++in_group == kGroupCount || cmd.size() >= kGroupBytes) {
      imap.command(cmd);
      cmd.clear();
      in_group = 0;
    }
  }
  if (!cmd.empty()) imap.command(cmd);
  imap.logout();
}

void DovecotServer::seed(const DovecotUser& user, const std::string& mailbox, const std::vector<std::string>& messages) {
  std::vector<SeedMessage> plain;
  // Empty flags still send "()", while an empty date is left out of the command.
  for (const auto& m : messages) plain.push_back(SeedMessage{m, "", ""});
  seed(user, mailbox, plain);
}

std::string make_test_message(const std::string& subject, const std::string& from, const std::string& body,
                              const std::string& date) {
  // The random Message-ID keeps messages with equal arguments distinct. The body is added
  // unchanged, so it has to bring its own CRLF line ends.
  return "From: " + from + "\r\nTo: someone@example.com\r\nSubject: " + subject + "\r\nDate: " + date +
         "\r\nMessage-ID: <" + random_token() + "@test>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

}  // namespace corvane::testing
