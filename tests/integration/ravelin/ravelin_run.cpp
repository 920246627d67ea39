/*
 * Builds the JSON lines that drive one converter process, runs it, and collects its exit code,
 * error text and parsed status lines. A test puts an init line first, then convert lines whose
 * items come from message() or fixture(), and hands the whole list to run_ravelin(), which starts
 * a new process per call. The output tree is then checked through read_file(). The helpers share
 * no state, and their own checks are non-fatal, so a test goes on after one fails.
 */
#include "ravelin_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/base64/base64.h"

namespace ravelin_test {

std::string init_line(const fs::path& output, nlohmann::json overrides) {
  nlohmann::json init = {{"action", "init"},           {"combineIntoSingleFile", false},
                         {"folderName", "Migration_Export"}, {"format", "eml"},
                         {"namingConvention", "Subject_Date"}, {"outputPath", output.string()},
                         {"splitPstMbox", false},      {"splitSizeBytes", 524288000}};
  init.update(overrides);
  return init.dump();
}

std::string convert_line(const std::string& folder, const std::string& item, nlohmann::json state) {
  nlohmann::json line = {{"action", "convert"}, {"emlBase64", corvane::base64::encode(item)}, {"folder", folder}};
  if (!state.is_null()) line["state"] = state;
  return line.dump();
}

std::string lf(std::string text) {
  // Compacts in place: kept is at most i, so no unread character is overwritten. A CR goes only
  // when an LF follows it, so "a\r\r\n" becomes "a\r\n" and a lone CR stays.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) text[kept++] = text[i];
  text.resize(kept);
  return text;
}

std::vector<std::string> lf(std::vector<std::string> texts) {
  for (auto& t : texts) t = lf(std::move(t));
  return texts;
}

RunResult run_ravelin(const std::vector<std::string>& lines, std::optional<std::uint64_t> file_size_limit,
                      std::optional<std::uint64_t> disk_room) {
  std::vector<std::string> argv = {RAVELIN_PATH};
  if (file_size_limit) {
    // ulimit -f counts 512-byte blocks: 262144 bytes become 512. The program arrives as $0, and
    // exec puts it in the shell's place, so the exit code is its own.
    argv = {"/bin/sh", "-c", "ulimit -f " + std::to_string(*file_size_limit / 512) + " && exec \"$0\"", RAVELIN_PATH};
  }
  if (disk_room) {
    // Inserted in front, so with both limits env runs first and the shell passes the variables on.
    argv.insert(argv.begin(), {"/usr/bin/env", std::string("LD_PRELOAD=") + FULL_DISK_LIBRARY,
                               "CORVANE_DISK_ROOM_BYTES=" + std::to_string(*disk_room)});
  }
  corvane::testing::ChildProcess child(argv);
  for (const auto& l : lines) child.write_line(l);
  child.close_stdin();
  auto r = child.wait(std::chrono::seconds(300));
  RunResult out;
  out.exit_code = r.exit_code;
  out.err = r.err;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    // Parsing without exceptions: a bad line fails the check but still takes its place in status.
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << "not JSON: " << line;
    out.status.push_back(parsed);
  }
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string fixture(const std::string& name) {
  return read_file(fs::path(CORVANE_SOURCE_DIR) / "tests/fixtures/mime" / name);
}

std::string python(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = corvane::testing::run_child(argv);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

std::string message(const std::string& subject, const std::string& date, const std::string& body,
                    const std::string& from) {
  std::string m = "From: " + from + "\r\nTo: bob@example.com\r\n";
  if (!subject.empty()) m += "Subject: " + subject + "\r\n";
  if (!date.empty()) m += "Date: " + date + "\r\n";
  m += "Message-ID: <" + std::to_string(std::hash<std::string>()(subject + date + body)) + "@example.com>\r\n";
  m += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
  return m;
}

}  // namespace ravelin_test
