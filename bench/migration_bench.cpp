// Migration benchmark: deterministic corpora in a private Dovecot, each
// copied by our run_migration (through corvane-cli) into one user and by
// mbsync (Sync Pull, Create Near, plain IMAP on loopback) into another, in
// the same run. Cases: (a) the 3000-message corpus into a target with fsync
// off, (f) the same with Dovecot's default fsync, (b) 20 000 small messages
// in one folder, (c) five 25 MB messages, (d) the 3000-message corpus into a
// target whose MULTIAPPEND is hidden by a proxy, (e) 100 000 small messages
// in one folder, (g) the 3000-message corpus into a Gmail-like target (a
// proxy: no LITERAL+ or MULTIAPPEND, LITERAL-, APPENDLIMIT=35651584), where
// every literal above 4096 bytes waits for the server's "+". Prints both
// times, the ratio and both peak memories, and for (g) how each program
// sent its APPENDs.
// Given a second corvane-cli (another build), each case also copies the
// source with it into a third user, and prints its time and our ratio to it.
// With --rtt-ms, every program reaches both servers through a link relay
// that adds that round trip; --without-mbsync leaves mbsync out (for a
// before-and-after of two builds on the large cases).
//
//   migration_bench [--rtt-ms MS] [--without-mbsync] <path to corvane-cli> [rounds]
//                   [case letters, e.g. afbcdeg] [other corvane-cli]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_run.h"
#include "dovecot_server.h"
#include "raw_imap.h"
#include "capability_hiding_proxy.h"
#include "hosted_server_proxy.h"
#include "link_relay.h"
#include "platform/runtime/process_signals.h"

namespace fs = std::filesystem;
using corvane::testing::AppendSeen;
using corvane::testing::CapabilityHidingProxy;
using corvane::testing::DovecotServer;
using corvane::testing::DovecotUser;
using corvane::testing::HostedServerOptions;
using corvane::testing::HostedServerProxy;
using corvane::testing::LinkOptions;
using corvane::testing::LinkRelay;
using corvane::testing::RawImap;
using namespace corvane::bench;

namespace {

// Number of messages in a mailbox of a user, by STATUS.
long count_messages(const DovecotUser& user, const std::string& mailbox) {
  RawImap imap("127.0.0.1", DovecotServer::instance().plain_port());
  imap.login(user.name, user.password);
  std::string answer = imap.command("STATUS " + RawImap::quote(mailbox) + " (MESSAGES)", true);
  imap.logout();
  auto pos = answer.find("MESSAGES ");
  return pos == std::string::npos ? -1 : std::atol(answer.c_str() + pos + 9);
}

// What the copying programs see as their target.
enum class Target {
  server,          // the server itself
  no_multiappend,  // a proxy that hides MULTIAPPEND
  gmail_like,      // a proxy that makes the server look like Gmail
};

struct BenchCase {
  std::string name;
  Corpus corpus;
  std::vector<std::string> folders;
  std::string target_fields;  // userdb fields of the target users (e.g. fsync off)
  Target target = Target::server;
};

// Where the copying programs reach the servers: the server itself, or link
// relays in front of it and of the proxies.
struct Ports {
  std::uint16_t server = 0;
  std::uint16_t no_multiappend = 0;
  std::uint16_t gmail_like = 0;
  bool with_mbsync = true;
  const HostedServerProxy* gmail = nullptr;  // the Gmail-like proxy, for its record of APPENDs

  std::uint16_t target(Target t) const {
    return t == Target::no_multiappend ? no_multiappend : t == Target::gmail_like ? gmail_like : server;
  }
};

// How a program sent its APPENDs: literals that waited for the server's
// "+", and literals sent at once ({n+}), of which those above the 4096
// bytes LITERAL- allows (a Gmail-like server refuses them).
struct AppendKinds {
  std::size_t waited = 0, at_once = 0, at_once_too_large = 0;
};

// The APPENDs of the proxy's record from `from` on.
AppendKinds append_kinds(const HostedServerProxy& proxy, std::size_t from) {
  AppendKinds k;
  const std::vector<AppendSeen> seen = proxy.appends();
  for (std::size_t i = from; i < seen.size(); ++i) {
    if (seen[i].synchronising) {
      ++k.waited;
      continue;
    }
    ++k.at_once;
    if (seen[i].size > 4096) ++k.at_once_too_large;
  }
  return k;
}

struct CaseFigures {
  RunFigures ours, theirs, other;
  long our_count = 0, their_count = 0, other_count = 0;
  AppendKinds our_appends, their_appends, other_appends;
  std::size_t largest = 0;
};

std::string described(const AppendKinds& k) {
  return std::to_string(k.waited) + " waited for \"+\", " + std::to_string(k.at_once) + " at once (" +
         std::to_string(k.at_once_too_large) + " above 4096 bytes)";
}

const char* kFsyncOff = "::::::userdb_mail_fsync=never";

CaseFigures run_case(const BenchCase& c, const Ports& ports, const std::string& cli, const std::string& other_cli) {
  DovecotServer& server = DovecotServer::instance();
  DovecotUser source = server.add_users({"benchsrc"}, kFsyncOff).front();
  auto targets = server.add_users({"benchours", "benchmbsync", "benchother"}, c.target_fields);
  const DovecotUser ours = targets[0], theirs = targets[1], other = targets[2];
  const fs::path work = server.root() / ("bench-" + source.name);
  fs::create_directories(work / "mbsync-state");
  CaseFigures f;
  for (const auto& m : c.corpus) f.largest = std::max(f.largest, m.bytes.size());
  for (const auto& folder : c.folders) seed_fast(source, folder, c.corpus);
  warm_up(source, c.folders);
  const std::string source_port = std::to_string(ports.server);
  const std::string target_port = std::to_string(ports.target(c.target));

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
  // A program's run, and how it sent its APPENDs to a Gmail-like target.
  auto counting_appends = [&](AppendKinds& kinds, auto run) {
    const std::size_t before = ports.gmail->appends().size();
    RunFigures figures = run();
    if (c.target == Target::gmail_like) kinds = append_kinds(*ports.gmail, before);
    return figures;
  };
  f.ours = counting_appends(f.our_appends, [&] { return run_ours(cli, ours, "corvane"); });
  if (!other_cli.empty())
    f.other = counting_appends(f.other_appends, [&] { return run_ours(other_cli, other, "other"); });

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
  if (ports.with_mbsync) {
    f.theirs = counting_appends(f.their_appends, [&] {
      return run_program({"/usr/bin/time", "-f", "%M %U %S", "-o", (work / "mbsync.rss").string(),
                          "/usr/bin/mbsync", "-q", "-c", config.string(), "bench"},
                         work / "mbsync.out");
    });
    read_time_figures(work / "mbsync.rss", f.theirs);
  }
  for (const auto& fo : c.folders) {
    f.our_count += count_messages(ours, fo);
    if (ports.with_mbsync) f.their_count += count_messages(theirs, fo);
    if (!other_cli.empty()) f.other_count += count_messages(other, fo);
  }
  for (const auto& [run, out] : {std::pair{&f.ours, "corvane.out"}, std::pair{&f.theirs, "mbsync.out"},
                                 std::pair{&f.other, "other.out"}})
    if (run->exit_code != 0 && (run != &f.other || !other_cli.empty()) && (run != &f.theirs || ports.with_mbsync))
      show_output(work / out);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  corvane::runtime::ignore_broken_pipes();
  double rtt_ms = 0;
  bool with_mbsync = true;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rtt-ms" && i + 1 < argc)
      rtt_ms = std::atof(argv[++i]);
    else if (arg == "--without-mbsync")
      with_mbsync = false;
    else
      positional.push_back(arg);
  }
  if (positional.empty()) {
    std::cerr << "usage: migration_bench [--rtt-ms MS] [--without-mbsync] <corvane-cli> [rounds]"
                 " [case letters, e.g. afbcdeg] [other corvane-cli]\n";
    return 2;
  }
  const std::string cli = fs::absolute(positional[0]).string();
  const int rounds = positional.size() > 1 ? std::max(1, std::atoi(positional[1].c_str())) : 1;
  const std::string wanted = positional.size() > 2 ? positional[2] : "afbcdg";
  const std::string other_cli = positional.size() > 3 ? fs::absolute(positional[3]).string() : "";

  DovecotServer& server = DovecotServer::instance();
  CapabilityHidingProxy no_multiappend(server.plain_port(), "MULTIAPPEND");
  HostedServerOptions gmail_options;
  gmail_options.upstream_port = server.plain_port();
  gmail_options.hide = {"LITERAL+", "MULTIAPPEND", "APPENDLIMIT"};
  gmail_options.add = {"LITERAL-", "APPENDLIMIT=35651584"};
  gmail_options.append_limit = 35651584;
  HostedServerProxy gmail_like(gmail_options);
  Ports ports{server.plain_port(), no_multiappend.port(), gmail_like.port(), with_mbsync, &gmail_like};
  std::vector<std::unique_ptr<LinkRelay>> links;
  if (rtt_ms > 0) {
    for (std::uint16_t* port : {&ports.server, &ports.no_multiappend, &ports.gmail_like}) {
      LinkOptions link;
      link.upstream_port = *port;
      link.round_trip = std::chrono::microseconds(static_cast<long long>(rtt_ms * 1000));
      links.push_back(std::make_unique<LinkRelay>(link));
      *port = links.back()->port();
    }
    std::printf("every program reaches the servers over a link of %.0f ms round trip\n", rtt_ms);
  }

  CorpusShape standard;
  CorpusShape small;
  small.messages = 20000;
  small.folders = {"INBOX"};
  small.mean_text_bytes = 1024;
  small.attachment_every = 0;
  CorpusShape many_small = small;
  many_small.messages = 100000;
  const Corpus standard_corpus = generate_corpus(standard);

  std::vector<std::pair<char, BenchCase>> cases = {
      {'a', {"(a) 3000 messages, fsync off", standard_corpus, standard.folders, kFsyncOff}},
      {'f', {"(a) 3000 messages, fsync on", standard_corpus, standard.folders, ""}},
      {'b', {"(b) 20000 small messages, one folder", {}, small.folders, kFsyncOff}},
      {'c', {"(c) five 25 MB messages", {}, {"INBOX"}, kFsyncOff}},
      {'d', {"(d) 3000 messages, no MULTIAPPEND, fsync off", standard_corpus, standard.folders, kFsyncOff,
             Target::no_multiappend}},
      {'e', {"(e) 100000 small messages, one folder", {}, many_small.folders, kFsyncOff}},
      {'g', {"(g) 3000 messages, Gmail-like, fsync off", standard_corpus, standard.folders, kFsyncOff,
             Target::gmail_like}},
  };
  std::printf("%-46s %5s %9s %9s %6s %10s %10s %8s %8s %9s\n", "case", "round", "ours s", "mbsync s", "ratio",
              "ours MB", "mbsync MB", "our CPU", "its CPU", "copied");
  bool ok = true;
  for (auto& [letter, c] : cases) {
    if (wanted.find(letter) == std::string::npos) continue;
    // The large corpora are made only for the cases that use them.
    if (letter == 'b') c.corpus = generate_corpus(small);
    if (letter == 'c') c.corpus = large_messages(5, 25u << 20);
    if (letter == 'e') c.corpus = generate_corpus(many_small);
    for (int round = 1; round <= rounds; ++round) {
      CaseFigures f = run_case(c, ports, cli, other_cli);
      std::printf("%-46s %5d %9.2f %9.2f %6.2f %10.1f %10.1f %8.2f %8.2f %4ld/%-4ld\n", c.name.c_str(), round,
                  f.ours.seconds, f.theirs.seconds, f.theirs.seconds > 0 ? f.ours.seconds / f.theirs.seconds : 0.0,
                  f.ours.peak_kib / 1024.0, f.theirs.peak_kib / 1024.0, f.ours.cpu_seconds, f.theirs.cpu_seconds,
                  f.our_count, f.their_count);
      std::printf("%-46s largest message %.1f MB, goal for our peak: %.1f MB\n", "", f.largest / 1048576.0,
                  1.5 * f.largest / 1048576.0 + 32);
      if (!other_cli.empty())
        std::printf("%-46s other build %.2f s, ratio ours/other %.2f, peak %.1f MB, copied %ld\n", "",
                    f.other.seconds, f.other.seconds > 0 ? f.ours.seconds / f.other.seconds : 0.0,
                    f.other.peak_kib / 1024.0, f.other_count);
      if (c.target == Target::gmail_like) {
        std::printf("%-46s APPENDs: ours %s\n", "", described(f.our_appends).c_str());
        if (with_mbsync) std::printf("%-46s          mbsync %s\n", "", described(f.their_appends).c_str());
        if (!other_cli.empty()) std::printf("%-46s          other %s\n", "", described(f.other_appends).c_str());
      }
      std::fflush(stdout);
      // Gmail would refuse a literal sent at once above 4096 bytes; the
      // server behind the proxy takes it, so the run would look faster than
      // it can be.
      ok = ok && f.ours.exit_code == 0 && (!with_mbsync || f.theirs.exit_code == 0) &&
           f.our_count == static_cast<long>(c.corpus.size()) && f.our_appends.at_once_too_large == 0;
    }
    if (letter != 'a' && letter != 'f' && letter != 'd' && letter != 'g') c.corpus.clear();
  }
  return ok ? 0 : 1;
}
