// Export benchmark: deterministic corpora in a private Dovecot, each
// exported to mbox (or eml) by our run_export (through corvane-cli and the
// built converter) and copied by mbsync (Sync Pull, Create Near, plain IMAP
// on loopback) into a local Maildir, in the same run. Cases: (a) the
// 3000-message corpus in three folders, (b) five 25 MB messages, (c) 20 000
// and (d) 100 000 small messages in one folder, (e) twenty 25 MB messages.
// Prints both times, the ratio and the peak memory of the application side,
// of the converter and of mbsync. With --rtt-ms, both programs reach the
// server through a link relay that adds that round trip.
//
// Given a second corvane-cli and converter (another build), every round
// also exports with them, after ours in odd rounds and before it in even
// ones, and prints their line ("o") and our time over theirs.
//
//   export_bench [--rtt-ms MS] <path to corvane-cli> <path to ravelin> [rounds] [case letters, e.g. ab]
//                [format: mbox or eml] [other corvane-cli] [other ravelin]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_run.h"
#include "link_relay.h"
#include "platform/runtime/process_signals.h"

namespace fs = std::filesystem;
using corvane::bench::Corpus;
using corvane::bench::json_text;
using corvane::bench::RunFigures;
using corvane::testing::DovecotServer;
using corvane::testing::DovecotUser;

namespace {

// The high-water mark of a process's resident set, from /proc; 0 once it is
// gone, and before it runs `program` (until then the child's figures are
// this process's).
long peak_resident_kib(pid_t pid, const fs::path& program) {
  const fs::path proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  if (fs::read_symlink(proc / "exe", ec) != program) return 0;
  std::ifstream status(proc / "status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Runs a program to its end, reading its own peak resident set while it
// runs (the converter it starts is measured apart); CPU time includes the
// children it waited for.
RunFigures run_watched(const std::vector<std::string>& argv, const fs::path& out_file) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = corvane::bench::start_program(argv, out_file);
  RunFigures f;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
    f.peak_kib = std::max(f.peak_kib, peak_resident_kib(pid, argv.front()));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                  usage.ru_stime.tv_usec / 1e6;
  f.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return f;
}

// A corvane-cli of its own with a converter beside it that /usr/bin/time
// runs, so the converter's peak memory is measured on its own.
struct Install {
  fs::path dir;
  fs::path cli;
  fs::path converter_figures;

  Install(const fs::path& where, const fs::path& built_cli, const fs::path& built_converter)
      : dir(where), cli(where / "corvane-cli"), converter_figures(where / "ravelin.rss") {
    fs::create_directories(dir);
    std::error_code ec;
    fs::remove(cli, ec);
    fs::create_hard_link(built_cli, cli, ec);
    if (ec) fs::copy_file(built_cli, cli, fs::copy_options::overwrite_existing);
    fs::copy_file(built_converter, dir / "ravelin.real", fs::copy_options::overwrite_existing);
    {
      std::ofstream script(dir / "ravelin");
      script << "#!/bin/sh\nexec /usr/bin/time -f '%M %U %S' -o '" << converter_figures.string() << "' '"
             << (dir / "ravelin.real").string() << "' \"$@\"\n";
    }
    fs::permissions(dir / "ravelin", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
};

struct BenchCase {
  std::string name;
  Corpus corpus;
  std::vector<std::string> folders;
};

// Messages in the mbox files below a folder: lines that begin with "From ".
long mbox_messages(const fs::path& root) {
  long n = 0;
  if (!fs::exists(root)) return 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().extension() != ".mbox") continue;
    std::ifstream in(e.path(), std::ios::binary);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("From ", 0) == 0) ++n;
  }
  return n;
}

// Messages in the eml files below a folder.
long eml_messages(const fs::path& root) {
  long n = 0;
  if (!fs::exists(root)) return 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().extension() == ".eml") ++n;
  return n;
}

// Messages of a Maildir tree: files in cur/ and new/.
long maildir_messages(const fs::path& root) {
  long n = 0;
  if (!fs::exists(root)) return 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const auto parent = e.path().parent_path().filename();
    if (e.is_regular_file() && (parent == "cur" || parent == "new")) ++n;
  }
  return n;
}

struct OurFigures {
  RunFigures app, converter;  // app: corvane-cli with the converter it waited for
  long count = 0;
};

// One export by our run_export through the corvane-cli and converter of install.
OurFigures run_ours(const DovecotUser& source, const BenchCase& c, const Install& install, const fs::path& work,
                    const std::string& format, std::uint16_t server_port) {
  fs::remove_all(work / "data");
  fs::remove_all(work / "mbox");
  fs::create_directories(work / "data");
  fs::create_directories(work / "mbox");
  std::string folders;
  for (const auto& fo : c.folders) folders += (folders.empty() ? "" : ",") + json_text(fo);
  const std::string args = "{\"sourceServer\":\"127.0.0.1\",\"sourcePort\":" + std::to_string(server_port) +
                           ",\"sourceUser\":" + json_text(source.name) + ",\"sourcePass\":" + json_text(source.password) +
                           ",\"sourceSsl\":false,\"folders\":[" + folders + "],\"format\":" + json_text(format) +
                           ",\"outputPath\":" +
                           json_text((work / "mbox").string()) + ",\"filters\":" + corvane::bench::kFilters + "}";
  fs::remove(install.converter_figures);
  OurFigures f;
  f.app = run_watched({install.cli.string(), "--data-dir", (work / "data").string(), "call", "run_export", args},
                      work / "corvane.out");
  corvane::bench::read_time_figures(install.converter_figures, f.converter);
  f.count = format == "eml" ? eml_messages(work / "mbox") : mbox_messages(work / "mbox");
  if (f.app.exit_code != 0) corvane::bench::show_output(work / "corvane.out");
  return f;
}

// mbsync: the same folders pulled into a Maildir of its own.
RunFigures run_mbsync(const DovecotUser& source, const BenchCase& c, const fs::path& work, std::uint16_t server_port,
                      long& count) {
  fs::create_directories(work / "mbsync-state");
  fs::create_directories(work / "maildir");
  const fs::path config = work / "mbsyncrc";
  {
    std::ofstream cfg(config);
    // Neither side syncs each file to disk.
    cfg << "FSync no\n\nIMAPAccount far\nHost 127.0.0.1\nPort " << server_port << "\nUser " << source.name
        << "\nPass " << source.password << "\nSSLType None\nAuthMechs LOGIN\n\nIMAPStore far-store\nAccount far\n\n"
        << "MaildirStore near-store\nPath " << (work / "maildir").string() << "/\nInbox "
        << (work / "maildir" / "INBOX").string() << "\nSubFolders Verbatim\n\n"
        << "Channel bench\nFar :far-store:\nNear :near-store:\nPatterns";
    for (const auto& fo : c.folders) cfg << " " << fo;
    cfg << "\nSync Pull\nCreate Near\nSyncState " << (work / "mbsync-state").string() << "/\n";
  }
  RunFigures f = corvane::bench::run_program({"/usr/bin/time", "-f", "%M %U %S", "-o", (work / "mbsync.rss").string(),
                                              "/usr/bin/mbsync", "-q", "-c", config.string(), "bench"},
                                             work / "mbsync.out");
  corvane::bench::read_time_figures(work / "mbsync.rss", f);
  count = maildir_messages(work / "maildir");
  if (f.exit_code != 0) corvane::bench::show_output(work / "mbsync.out");
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  corvane::runtime::ignore_broken_pipes();
  double rtt_ms = 0;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rtt-ms" && i + 1 < argc)
      rtt_ms = std::atof(argv[++i]);
    else
      positional.push_back(arg);
  }
  if (positional.size() < 2) {
    std::cerr << "usage: export_bench [--rtt-ms MS] <corvane-cli> <ravelin> [rounds] [case letters, e.g. ab] [mbox|eml]"
                 " [other corvane-cli] [other ravelin]\n";
    return 2;
  }
  const fs::path cli = fs::absolute(positional[0]);
  const fs::path converter = fs::absolute(positional[1]);
  const int rounds = positional.size() > 2 ? std::max(1, std::atoi(positional[2].c_str())) : 1;
  const std::string wanted = positional.size() > 3 ? positional[3] : "ab";
  const std::string format = positional.size() > 4 ? positional[4] : "mbox";
  const bool paired = positional.size() > 6;

  DovecotServer& server = DovecotServer::instance();
  std::uint16_t server_port = server.plain_port();
  std::unique_ptr<corvane::testing::LinkRelay> link;
  if (rtt_ms > 0) {
    corvane::testing::LinkOptions options;
    options.upstream_port = server.plain_port();
    options.round_trip = std::chrono::microseconds(static_cast<long long>(rtt_ms * 1000));
    link = std::make_unique<corvane::testing::LinkRelay>(options);
    server_port = link->port();
    std::printf("both programs reach the server over a link of %.0f ms round trip\n", rtt_ms);
  }
  const Install install(server.root() / "export-bench-install", cli, converter);
  std::unique_ptr<Install> other;
  if (paired) {
    other = std::make_unique<Install>(server.root() / "export-bench-other", fs::absolute(positional[5]),
                                      fs::absolute(positional[6]));
    std::printf("other build: %s with %s, after ours in odd rounds, before it in even ones\n", positional[5].c_str(),
                positional[6].c_str());
  }
  corvane::bench::CorpusShape standard;
  const auto small = [](std::size_t messages) {
    corvane::bench::CorpusShape shape;
    shape.messages = messages;
    shape.folders = {"INBOX"};
    shape.mean_text_bytes = 1024;
    shape.attachment_every = 0;
    return shape;
  };

  // Each corpus is made only when its case is run.
  using corvane::bench::generate_corpus;
  const std::vector<std::pair<char, std::function<BenchCase()>>> cases = {
      {'a', [&] { return BenchCase{"(a) 3000 messages, three folders", generate_corpus(standard), standard.folders}; }},
      {'b', [] { return BenchCase{"(b) five 25 MB messages", corvane::bench::large_messages(5, 25u << 20), {"INBOX"}}; }},
      {'c', [&] { return BenchCase{"(c) 20000 small messages", generate_corpus(small(20000)), {"INBOX"}}; }},
      {'d', [&] { return BenchCase{"(d) 100000 small messages", generate_corpus(small(100000)), {"INBOX"}}; }},
      {'e', [] { return BenchCase{"(e) twenty 25 MB messages", corvane::bench::large_messages(20, 25u << 20), {"INBOX"}}; }},
  };
  std::printf("format: %s\n", format.c_str());
  std::printf("%-34s %-6s %8s %9s %6s %8s %8s %10s %8s %13s %8s %11s %7s\n", "case", "round", "ours s", "mbsync s",
              "ratio", "app MB", "conv MB", "mbsync MB", "our CPU", "conv usr/sys", "its CPU", "written",
              paired ? "/other" : "");
  const auto print = [&](const BenchCase& c, const std::string& round, const OurFigures& f, const RunFigures& theirs,
                         long their_count, const OurFigures* against) {
    const double conv_user = f.converter.cpu_seconds - f.converter.system_seconds;
    std::printf("%-34s %-6s %8.2f %9.2f %6.2f %8.1f %8.1f %10.1f %8.2f %6.2f/%-6.2f %8.2f %5ld/%-5ld", c.name.c_str(),
                round.c_str(), f.app.seconds, theirs.seconds, theirs.seconds > 0 ? f.app.seconds / theirs.seconds : 0.0,
                f.app.peak_kib / 1024.0, f.converter.peak_kib / 1024.0, theirs.peak_kib / 1024.0, f.app.cpu_seconds,
                conv_user, f.converter.system_seconds, theirs.cpu_seconds, f.count, their_count);
    if (against && against->app.seconds > 0) std::printf(" %7.2f", f.app.seconds / against->app.seconds);
    std::printf("\n");
  };
  bool ok = true;
  for (const auto& [letter, make] : cases) {
    if (wanted.find(letter) == std::string::npos) continue;
    const BenchCase c = make();
    const DovecotUser source = server.add_users({"exportsrc"}).front();
    for (const auto& folder : c.folders) corvane::bench::seed_fast(source, folder, c.corpus);
    const long expected = static_cast<long>(c.corpus.size());
    for (int round = 1; round <= rounds; ++round) {
      const fs::path work = server.root() / ("export-bench-" + source.name + "-" + std::to_string(round));
      fs::remove_all(work);
      // The two builds take turns at going first.
      std::optional<OurFigures> theirs_build;
      const auto run_other = [&] {
        corvane::bench::warm_up(source, c.folders);
        theirs_build = run_ours(source, c, *other, work / "other", format, server_port);
      };
      if (other && round % 2 == 0) run_other();
      corvane::bench::warm_up(source, c.folders);
      const OurFigures ours = run_ours(source, c, install, work, format, server_port);
      if (other && round % 2 == 1) run_other();
      fs::remove_all(work / "mbox");  // the exported copies are large
      fs::remove_all(work / "other");
      corvane::bench::warm_up(source, c.folders);
      long their_count = 0;
      const RunFigures theirs = run_mbsync(source, c, work, server_port, their_count);
      print(c, std::to_string(round), ours, theirs, their_count, theirs_build ? &*theirs_build : nullptr);
      if (theirs_build) print(c, std::to_string(round) + " o", *theirs_build, theirs, their_count, nullptr);
      std::fflush(stdout);
      ok = ok && ours.app.exit_code == 0 && theirs.exit_code == 0 && ours.count == expected;
      if (theirs_build) ok = ok && theirs_build->app.exit_code == 0 && theirs_build->count == expected;
      fs::remove_all(work);
    }
  }
  std::printf("goal: ours no slower than mbsync (ratio <= 1); app and converter peak each under 64 MB\n");
  return ok ? 0 : 1;
}
