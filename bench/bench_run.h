#pragma once
// What the benchmarks share: running a program and reading its figures,
// seeding the private Dovecot fast, large messages, the filter settings.
#include <filesystem>
#include <string>
#include <vector>

#include "corpus.h"
#include "dovecot_server.h"

namespace corvane::bench {

using Corpus = std::vector<CorpusMessage>;

// Every key of FilterSettings; only the folder tree is kept.
inline constexpr const char* kFilters =
    "{\"removeDuplicates\":false,\"excludeAttachments\":false,\"excludeEmptyFolders\":false,"
    "\"namingConvention\":\"\",\"isDateFilterEnabled\":false,\"dateFrom\":null,\"dateTo\":null,"
    "\"searchFrom\":\"\",\"searchTo\":\"\",\"searchSubject\":\"\",\"combineIntoSingleFile\":false,"
    "\"splitPstMbox\":false,\"splitSizeBytes\":0,\"maintainFolderTree\":true,\"deltaMigration\":false,"
    "\"sourceUser\":null,\"targetUser\":null,\"targetPath\":null}";

struct RunFigures {
  double seconds = 0;
  long peak_kib = 0;
  double cpu_seconds = 0;  // user and system time of the measured program
  double system_seconds = 0;  // the system time in it, where it is known
  int exit_code = -1;
};

// Starts a program, its standard output and error into out_file; its pid.
int start_program(const std::vector<std::string>& argv, const std::filesystem::path& out_file);

// Prints what a program that failed wrote, on standard error.
void show_output(const std::filesystem::path& out_file);

// Runs a program to its end, its output into out_file; measures its wall
// time and peak resident set (of the program and the children it waited for).
RunFigures run_program(const std::vector<std::string>& argv, const std::filesystem::path& out_file);

// Peak memory and CPU time as `/usr/bin/time -f "%M %U %S"` wrote them.
void read_time_figures(const std::filesystem::path& file, RunFigures& f);

std::string json_text(const std::string& s);

// Seeds a source folder in groups of 200 messages per APPEND, so a large
// folder is ready in seconds.
void seed_fast(const testing::DovecotUser& user, const std::string& folder, const Corpus& corpus);

// Reads every folder once, so the runs that follow find the source equally warm.
void warm_up(const testing::DovecotUser& user, const std::vector<std::string>& folders);

// count messages of about `bytes` each in INBOX, lines of 76 bytes.
Corpus large_messages(std::size_t count, std::size_t bytes);

}  // namespace corvane::bench
