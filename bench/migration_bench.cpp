// Migration benchmark: one deterministic corpus in a private Dovecot, copied
// once by our run_migration (through corvane-cli) into a second user and once
// by mbsync (Sync Pull, Create Near, plain IMAP on loopback) into a third.
// Prints both times, messages per second, the ratio and our peak memory.
//
//   migration_bench <path to corvane-cli> [messages]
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

namespace fs = std::filesystem;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: migration_bench <corvane-cli> [messages]\n";
    return 2;
  }
  const std::string cli = fs::absolute(argv[1]).string();
  corvane::bench::CorpusShape shape;
  if (argc > 2) shape.messages = std::stoul(argv[2]);

  DovecotServer& server = DovecotServer::instance();
  DovecotUser source = server.add_user("benchsrc");
  DovecotUser ours = server.add_user("benchours");
  DovecotUser theirs = server.add_user("benchmbsync");
  const fs::path work = server.root() / "bench";
  fs::create_directories(work / "mbsync-state");
  fs::create_directories(work / "data");

  auto corpus = corvane::bench::generate_corpus(shape);
  std::map<std::string, std::vector<corvane::testing::SeedMessage>> by_folder;
  std::size_t bytes = 0;
  for (const auto& m : corpus) {
    by_folder[m.folder].push_back({m.bytes, m.flags, m.internal_date});
    bytes += m.bytes.size();
  }
  for (const auto& [folder, messages] : by_folder) server.seed(source, folder, messages);
  // One full read of the source first, so both runs find it equally warm.
  {
    RawImap warm("127.0.0.1", server.plain_port());
    warm.login(source.name, source.password);
    for (const auto& folder : shape.folders) {
      warm.command("EXAMINE " + RawImap::quote(folder));
      warm.command("FETCH 1:* (FLAGS INTERNALDATE BODY.PEEK[])");
    }
    warm.logout();
  }
  std::printf("corpus: %zu messages, %.1f MB, %zu folders\n", corpus.size(), bytes / 1e6, by_folder.size());

  // Ours: run_migration through corvane-cli.
  std::string folders;
  for (const auto& f : shape.folders) folders += (folders.empty() ? "" : ",") + json_text(f);
  const std::string port = std::to_string(server.plain_port());
  std::string args = "{\"sourceServer\":\"127.0.0.1\",\"sourcePort\":" + port + ",\"sourceUser\":" +
                     json_text(source.name) + ",\"sourcePass\":" + json_text(source.password) +
                     ",\"sourceSsl\":false,\"targetServer\":\"127.0.0.1\",\"targetPort\":" + port +
                     ",\"targetUser\":" + json_text(ours.name) + ",\"targetPass\":" + json_text(ours.password) +
                     ",\"targetSsl\":false,\"folders\":[" + folders + "],\"targetLabel\":\"\",\"filters\":" + kFilters + "}";
  // /usr/bin/time reports the peak resident set of corvane-cli alone (a
  // child forked from this process would count this process's pages too).
  RunFigures our_run = run_program({"/usr/bin/time", "-f", "%M", "-o", (work / "corvane.rss").string(), cli,
                                    "--data-dir", (work / "data").string(), "call", "run_migration", args},
                                   work / "corvane.out");
  if (std::ifstream rss(work / "corvane.rss"); rss) rss >> our_run.peak_kib;

  // mbsync: the same folders, pulled into the third user.
  const fs::path config = work / "mbsyncrc";
  {
    std::ofstream c(config);
    auto account = [&](const std::string& name, const DovecotUser& u) {
      c << "IMAPAccount " << name << "\nHost 127.0.0.1\nPort " << port << "\nUser " << u.name << "\nPass "
        << u.password << "\nSSLType None\nAuthMechs LOGIN\n\nIMAPStore " << name << "-store\nAccount " << name
        << "\n\n";
    };
    account("far", source);
    account("near", theirs);
    c << "Channel bench\nFar :far-store:\nNear :near-store:\nPatterns";
    for (const auto& f : shape.folders) c << " " << f;
    c << "\nSync Pull\nCreate Near\nSyncState " << (work / "mbsync-state").string() << "/\n";
  }
  RunFigures their_run = run_program({"/usr/bin/mbsync", "-q", "-c", config.string(), "bench"}, work / "mbsync.out");

  long our_count = 0, their_count = 0;
  for (const auto& f : shape.folders) {
    our_count += count_messages(ours, f);
    their_count += count_messages(theirs, f);
  }
  auto rate = [&](const RunFigures& r) { return r.seconds > 0 ? corpus.size() / r.seconds : 0.0; };
  std::printf("corvane run_migration: %.2f s, %.0f messages/s, %ld copied, exit %d, peak memory %.1f MB\n",
              our_run.seconds, rate(our_run), our_count, our_run.exit_code, our_run.peak_kib / 1024.0);
  std::printf("mbsync:                %.2f s, %.0f messages/s, %ld copied, exit %d\n", their_run.seconds,
              rate(their_run), their_count, their_run.exit_code);
  std::printf("ratio (ours / mbsync): %.2f\n", their_run.seconds > 0 ? our_run.seconds / their_run.seconds : 0.0);
  if (our_run.exit_code != 0) {
    std::ifstream out(work / "corvane.out");
    std::cerr << "corvane-cli output:\n" << out.rdbuf() << "\n";
  }
  if (their_run.exit_code != 0) {
    std::ifstream out(work / "mbsync.out");
    std::cerr << "mbsync output:\n" << out.rdbuf() << "\n";
  }
  return our_run.exit_code == 0 && their_run.exit_code == 0 ? 0 : 1;
}
