// Migration benchmark: deterministic corpora in a private Dovecot, each
// copied by our run_migration (through corvane-cli) into one user and by
// mbsync (Sync Pull, Create Near, plain IMAP on loopback) into another, in
// the same run. Cases: (a) the 3000-message corpus into targets with fsync
// off and on, (b) 20 000 small messages in one folder, (c) five 25 MB
// messages, (d) the 3000-message corpus into a target whose MULTIAPPEND is
// hidden by a proxy. Prints both times, the ratio and both peak memories.
// Given a second corvane-cli (another build), each case also copies the
// source with it into a third user, and prints its time and our ratio to it.
//
//   migration_bench <path to corvane-cli> [rounds] [case letters, e.g. abcd] [other corvane-cli]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "corpus.h"
#include "dovecot_server.h"
#include "raw_imap.h"
#include "capability_hiding_proxy.h"
#include "platform/runtime/process_signals.h"

namespace fs = std::filesystem;
using corvane::testing::CapabilityHidingProxy;
using corvane::testing::DovecotServer;
using corvane::testing::DovecotUser;
using corvane::testing::RawImap;

namespace {

// Every key of FilterSettings; only the folder tree is kept.
constexpr const char* kFilters =
    "{\"removeDuplicates\":false,\"excludeAttachments\":false,\"excludeEmptyFolders\":false,"
    "\"namingConvention\":\"\",\"isDateFilterEnabled\":false,\"dateFrom\":null,\"dateTo\":null,"
    "\"searchFrom\":\"\",\"searchTo\":\"\",\"searchSubject\":\"\",\"combineIntoSingleFile\":false,"
    "\"splitPstMbox\":false,\"splitSizeBytes\":0,\"maintainFolderTree\":true,\"deltaMigration\":false,"
    "\"sourceUser\":null,\"targetUser\":null,\"targetPath\":null}";

struct RunFigures {
  double seconds = 0;
  long peak_kib = 0;
  double cpu_seconds = 0;  // user and system time of the measured program
  int exit_code = -1;
};

// Runs a program to its end; measures its wall time and peak resident set.
RunFigures run_program(const std::vector<std::string>& argv, const fs::path& out_file) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* out = std::fopen(out_file.c_str(), "w");
    if (out) {
      ::dup2(fileno(out), 1);
      ::dup2(fileno(out), 2);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  RunFigures f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.peak_kib = usage.ru_maxrss;
  f.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return f;
}

std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Number of messages in a mailbox of a user, by STATUS.
long count_messages(const DovecotUser& user, const std::string& mailbox) {
  RawImap imap("127.0.0.1", DovecotServer::instance().plain_port());
  imap.login(user.name, user.password);
  std::string answer = imap.command("STATUS " + RawImap::quote(mailbox) + " (MESSAGES)", true);
  imap.logout();
  auto pos = answer.find("MESSAGES ");
  return pos == std::string::npos ? -1 : std::atol(answer.c_str() + pos + 9);
}

using Corpus = std::vector<corvane::bench::CorpusMessage>;

// Peak memory and CPU time as /usr/bin/time wrote them.
void read_time_figures(const fs::path& file, RunFigures& f) {
  std::ifstream in(file);
  double user = 0, sys = 0;
  if (in >> f.peak_kib >> user >> sys) f.cpu_seconds = user + sys;
}

// Seeds a source folder in groups of 200 messages per APPEND, so a large
// folder is ready in seconds.
void seed_fast(const DovecotUser& user, const std::string& folder, const Corpus& corpus) {
  RawImap imap("127.0.0.1", DovecotServer::instance().plain_port());
  imap.login(user.name, user.password);
  if (folder != "INBOX") imap.command("CREATE " + RawImap::quote(folder), true);
  std::string cmd;
  std::size_t in_cmd = 0, bytes = 0;
  auto flush = [&] {
    if (in_cmd) imap.command(cmd);
    cmd.clear();
    in_cmd = bytes = 0;
  };
  for (const auto& m : corpus) {
    if (m.folder != folder) continue;
    if (in_cmd == 0) cmd = "APPEND " + RawImap::quote(folder);
    cmd += " (" + m.flags + ")";
    if (!m.internal_date.empty()) cmd += " \"" + m.internal_date + "\"";
    cmd += " {" + std::to_string(m.bytes.size()) + "+}\r\n" + m.bytes;
    bytes += m.bytes.size();
    if (++in_cmd == 200 || bytes > (16u << 20)) flush();
  }
  flush();
  imap.logout();
}

struct BenchCase {
  std::string name;
  Corpus corpus;
  std::vector<std::string> folders;
  std::string target_fields;        // userdb fields of the target users (e.g. fsync off)
  std::uint16_t target_port = 0;    // 0: the server itself
};

struct CaseFigures {
  RunFigures ours, theirs, other;
  long our_count = 0, their_count = 0, other_count = 0;
  std::size_t largest = 0;
};

const char* kFsyncOff = "::::::userdb_mail_fsync=never";

CaseFigures run_case(const BenchCase& c, const std::string& cli, const std::string& other_cli) {
  DovecotServer& server = DovecotServer::instance();
  DovecotUser source = server.add_users({"benchsrc"}, kFsyncOff).front();
  auto targets = server.add_users({"benchours", "benchmbsync", "benchother"}, c.target_fields);
  const DovecotUser ours = targets[0], theirs = targets[1], other = targets[2];
  const fs::path work = server.root() / ("bench-" + source.name);
  fs::create_directories(work / "mbsync-state");
  CaseFigures f;
  for (const auto& m : c.corpus) f.largest = std::max(f.largest, m.bytes.size());
  for (const auto& folder : c.folders) seed_fast(source, folder, c.corpus);
  // One full read of the source first, so both runs find it equally warm.
  {
    RawImap warm("127.0.0.1", server.plain_port());
    warm.login(source.name, source.password);
    for (const auto& folder : c.folders) {
      warm.command("EXAMINE " + RawImap::quote(folder));
      warm.command("FETCH 1:* (FLAGS INTERNALDATE BODY.PEEK[])");
    }
    warm.logout();
  }
  const std::string source_port = std::to_string(server.plain_port());
  const std::string target_port = std::to_string(c.target_port ? c.target_port : server.plain_port());

  std::string folders;
  for (const auto& fo : c.folders) folders += (folders.empty() ? "" : ",") + json_text(fo);
  auto run_ours = [&](const std::string& program, const DovecotUser& target, const std::string& name) {
    const fs::path data = work / ("data-" + name);
    fs::create_directories(data);
    std::string args = "{\"sourceServer\":\"127.0.0.1\",\"sourcePort\":" + source_port + ",\"sourceUser\":" +
                       json_text(source.name) + ",\"sourcePass\":" + json_text(source.password) +
                       ",\"sourceSsl\":false,\"targetServer\":\"127.0.0.1\",\"targetPort\":" + target_port +
                       ",\"targetUser\":" + json_text(target.name) + ",\"targetPass\":" + json_text(target.password) +
                       ",\"targetSsl\":false,\"folders\":[" + folders + "],\"targetLabel\":\"\",\"filters\":" +
                       kFilters + "}";
    // /usr/bin/time reports the peak resident set of corvane-cli alone (a
    // child forked from this process would count this process's pages too).
    RunFigures figures = run_program({"/usr/bin/time", "-f", "%M %U %S", "-o", (work / (name + ".rss")).string(),
                                      program, "--data-dir", data.string(), "call", "run_migration", args},
                                     work / (name + ".out"));
    read_time_figures(work / (name + ".rss"), figures);
    return figures;
  };
  f.ours = run_ours(cli, ours, "corvane");
  if (!other_cli.empty()) f.other = run_ours(other_cli, other, "other");

  // mbsync: the same folders, pulled into the other target user (through
  // the same port, so a hidden capability is hidden from it too).
  const fs::path config = work / "mbsyncrc";
  {
    std::ofstream cfg(config);
    auto account = [&](const std::string& name, const DovecotUser& u, const std::string& port) {
      cfg << "IMAPAccount " << name << "\nHost 127.0.0.1\nPort " << port << "\nUser " << u.name << "\nPass "
          << u.password << "\nSSLType None\nAuthMechs LOGIN\n\nIMAPStore " << name << "-store\nAccount " << name
          << "\n\n";
    };
    account("far", source, source_port);
    account("near", theirs, target_port);
    cfg << "Channel bench\nFar :far-store:\nNear :near-store:\nPatterns";
    for (const auto& fo : c.folders) cfg << " " << fo;
    cfg << "\nSync Pull\nCreate Near\nSyncState " << (work / "mbsync-state").string() << "/\n";
  }
  f.theirs = run_program({"/usr/bin/time", "-f", "%M %U %S", "-o", (work / "mbsync.rss").string(), "/usr/bin/mbsync",
                          "-q", "-c", config.string(), "bench"},
                         work / "mbsync.out");
  read_time_figures(work / "mbsync.rss", f.theirs);
  for (const auto& fo : c.folders) {
    f.our_count += count_messages(ours, fo);
    f.their_count += count_messages(theirs, fo);
    if (!other_cli.empty()) f.other_count += count_messages(other, fo);
  }
  for (const auto& [run, out] : {std::pair{&f.ours, "corvane.out"}, std::pair{&f.theirs, "mbsync.out"},
                                 std::pair{&f.other, "other.out"}}) {
    if (run->exit_code == 0 || (run == &f.other && other_cli.empty())) continue;
    std::ifstream o(work / out);
    std::cerr << out << ":\n" << o.rdbuf() << "\n";
  }
  return f;
}

Corpus large_messages(std::size_t count, std::size_t bytes) {
  Corpus out;
  std::string line(74, 'x');
  line += "\r\n";
  for (std::size_t i = 0; i < count; ++i) {
    std::string body;
    body.reserve(bytes + line.size());
    while (body.size() < bytes) body += line;
    out.push_back({"INBOX",
                   corvane::testing::make_test_message("large " + std::to_string(i), "Tester <t@example.com>", body),
                   "\\Seen", "01-Mar-2024 10:00:00 +0000", false});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  corvane::runtime::ignore_broken_pipes();
  if (argc < 2) {
    std::cerr << "usage: migration_bench <corvane-cli> [rounds] [case letters, e.g. abcd] [other corvane-cli]\n";
    return 2;
  }
  const std::string cli = fs::absolute(argv[1]).string();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  const std::string wanted = argc > 3 ? argv[3] : "abcd";
  const std::string other_cli = argc > 4 ? fs::absolute(argv[4]).string() : "";

  DovecotServer& server = DovecotServer::instance();
  CapabilityHidingProxy no_multiappend(server.plain_port(), "MULTIAPPEND");

  corvane::bench::CorpusShape standard;
  corvane::bench::CorpusShape small;
  small.messages = 20000;
  small.folders = {"INBOX"};
  small.mean_text_bytes = 1024;
  small.attachment_every = 0;
  const Corpus standard_corpus = corvane::bench::generate_corpus(standard);

  std::vector<std::pair<char, BenchCase>> cases = {
      {'a', {"(a) 3000 messages, fsync off", standard_corpus, standard.folders, kFsyncOff, 0}},
      {'a', {"(a) 3000 messages, fsync on", standard_corpus, standard.folders, "", 0}},
      {'b', {"(b) 20000 small messages, one folder", corvane::bench::generate_corpus(small), small.folders,
             kFsyncOff, 0}},
      {'c', {"(c) five 25 MB messages", large_messages(5, 25u << 20), {"INBOX"}, kFsyncOff, 0}},
      {'d', {"(d) 3000 messages, no MULTIAPPEND, fsync off", standard_corpus, standard.folders, kFsyncOff,
             no_multiappend.port()}},
  };
  std::printf("%-46s %5s %9s %9s %6s %10s %10s %8s %8s %9s\n", "case", "round", "ours s", "mbsync s", "ratio",
              "ours MB", "mbsync MB", "our CPU", "its CPU", "copied");
  bool ok = true;
  for (const auto& [letter, c] : cases) {
    if (wanted.find(letter) == std::string::npos) continue;
    for (int round = 1; round <= rounds; ++round) {
      CaseFigures f = run_case(c, cli, other_cli);
      std::printf("%-46s %5d %9.2f %9.2f %6.2f %10.1f %10.1f %8.2f %8.2f %4ld/%-4ld\n", c.name.c_str(), round,
                  f.ours.seconds, f.theirs.seconds, f.theirs.seconds > 0 ? f.ours.seconds / f.theirs.seconds : 0.0,
                  f.ours.peak_kib / 1024.0, f.theirs.peak_kib / 1024.0, f.ours.cpu_seconds, f.theirs.cpu_seconds,
                  f.our_count, f.their_count);
      if (letter == 'c')
        std::printf("%-46s largest message %.1f MB, goal for our peak: %.1f MB\n", "", f.largest / 1048576.0,
                    1.5 * f.largest / 1048576.0 + 32);
      if (!other_cli.empty())
        std::printf("%-46s other build %.2f s, ratio ours/other %.2f, peak %.1f MB, copied %ld\n", "",
                    f.other.seconds, f.other.seconds > 0 ? f.ours.seconds / f.other.seconds : 0.0,
                    f.other.peak_kib / 1024.0, f.other_count);
      std::fflush(stdout);
      ok = ok && f.ours.exit_code == 0 && f.theirs.exit_code == 0 &&
           f.our_count == static_cast<long>(c.corpus.size());
    }
  }
  return ok ? 0 : 1;
}
