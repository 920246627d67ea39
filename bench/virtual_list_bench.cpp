// Peak memory of a virtual-folder listing against an HTTPS stand-in, through
// corvane-cli's fetch_emails: one page of 200 000 tiny items (about 15 MB),
// eight pages chained by next links, within and past the bound of items a
// listing holds, one page of large items, and pages of 30 MB of 3 KB and of
// 30 KB items chained until the listing passes its bound of bytes, each
// beside the peak of an empty listing; last the preview of an event of
// 30 MB. The goal is a peak that grows by a
// small multiple of the largest page, whatever the number of pages or the
// size of the items.
//
//   build/bench/virtual_list_bench build/tools/corvane-cli/corvane-cli
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "https/https_stand_in.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

using corvane::testing::HttpsStandIn;
using corvane::testing::RecordedRequest;
using corvane::testing::ScriptedAnswer;
using nlohmann::json;

// A Graph page of events: n items of the given subject, then a next link.
std::string page(std::size_t items, const std::string& subject, const std::string& next) {
  std::string out = R"({"value":[)";
  for (std::size_t i = 0; i < items; ++i) {
    if (i) out += ',';
    out += R"({"id":"e)" + std::to_string(i) + R"(","subject":")" + subject + R"(","start":{"dateTime":"2024-03-05T14:00:00"}})";
  }
  out += "]";
  if (!next.empty()) out += R"(,"@odata.nextLink":")" + next + "\"";
  return out + "}";
}

struct Run {
  long peak_kib = 0;
  std::size_t items = 0;
  std::string error;
};

// One command of corvane-cli on the calendar of a Microsoft 365 account.
corvane::testing::ChildResult call(const std::string& cli, const std::filesystem::path& folder,
                                   const std::string& settings, const std::string& command, json args) {
  ::malloc_trim(0);
  args.update({{"server", "outlook.office365.com"}, {"port", 993}, {"user", "ann@example.com"}, {"pass", "tok"},
               {"useSsl", true}, {"folder", "virtual_calendar"}});
  return corvane::testing::run_child(
      {cli, "--data-dir", (folder / "data").string(), "--settings", settings, "call", command, args.dump()},
      std::chrono::minutes(10));
}

Run list(const std::string& cli, const std::filesystem::path& folder, const std::string& settings) {
  auto r = call(cli, folder, settings, "fetch_emails", {{"offset", 0}, {"limit", 50}});
  Run run;
  run.peak_kib = r.peak_rss_kib;
  auto parsed = json::parse(r.out, nullptr, false);
  if (r.exit_code != 0 || !parsed.is_array()) {
    run.error = r.out.substr(0, 200) + r.err.substr(0, 200);
  } else {
    run.items = parsed.size();
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s path/to/corvane-cli\n", argv[0]);
    return 2;
  }
  const std::string cli = argv[1];
  // The child is forked from this process, and the peak the kernel reports
  // for it counts what this process held when it forked: the stand-in's
  // pages of 30 MB go back to the system as they are freed, as they do in
  // the program itself.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  corvane::testing::TempFolder folder;
  HttpsStandIn rest;
  const std::string settings = (folder.path() / "settings.json").string();
  std::ofstream(settings) << json{{"extra_ca_file", HttpsStandIn::ca_file()}, {"graph_root", rest.root() + "/v1.0"}}.dump();

  struct Case {
    const char* name;
    std::size_t pages;
    std::size_t items_per_page;
    std::string subject;
  } cases[] = {
      {"empty", 1, 0, "s"},
      {"one page of 200 000 tiny items", 1, 200000, "s"},
      {"eight pages of 60 000 tiny items", 8, 60000, "s"},
      {"eight pages of 200 000 tiny items (past the bound)", 8, 200000, "s"},
      {"one page of 3 000 items of 10 KB", 1, 3000, std::string(10000, 'x')},
      {"pages of 10 000 items of 3 KB (past the bytes bound)", 100, 10000, std::string(3000, 'x')},
      {"pages of 1 000 items of 30 KB (past the bytes bound)", 100, 1000, std::string(30000, 'x')},
  };
  long empty_kib = 0;
  std::printf("%-52s %8s %8s %8s %8s\n", "case", "page MB", "items", "peak MB", "grown/pg");
  for (const auto& c : cases) {
    // The page's size alone: the page itself is not held while the child runs.
    const double page_mb = page(c.items_per_page, c.subject, "").size() / 1e6;
    // Each page is made when it is asked for, so the stand-in holds one.
    rest.on("GET", "/v1.0/me/events", [&, c](const RecordedRequest& r) {
      std::size_t n = 0;
      if (auto at = r.query.find("page="); at != std::string::npos) n = std::stoul(r.query.substr(at + 5));
      const std::string next = n + 1 < c.pages ? rest.root() + "/v1.0/me/events?page=" + std::to_string(n + 1) : "";
      return ScriptedAnswer{200, page(c.items_per_page, c.subject, next)};
    });
    const Run run = list(cli, folder.path(), settings);
    if (c.items_per_page == 0) empty_kib = run.peak_kib;
    const double grown_mb = (run.peak_kib - empty_kib) / 1024.0;
    std::printf("%-52s %8.1f %8zu %8.1f %8.2f\n", c.name, page_mb, run.items, run.peak_kib / 1024.0,
                page_mb > 0 ? grown_mb / (page_mb / 1.048576) : 0.0);
    if (!run.error.empty()) std::printf("%-52s stopped: %s\n", "", run.error.c_str());
  }

  // The preview of one event whose description is 30 MB.
  auto event = [] { return R"({"subject":"Big","body":{"content":")" + std::string(30000000, 'd') + R"("}})"; };
  const double event_mb = event().size() / 1e6;
  rest.on("GET", "/v1.0/me/events/big", [&event](const RecordedRequest&) { return ScriptedAnswer{200, event()}; });
  auto preview = call(cli, folder.path(), settings, "fetch_email_details", {{"uid", "big"}});
  std::printf("%-52s %8.1f %8s %8.1f %8.2f%s\n", "preview of an event of 30 MB", event_mb, "-",
              preview.peak_rss_kib / 1024.0, (preview.peak_rss_kib - empty_kib) / 1024.0 / (event_mb / 1.048576),
              preview.exit_code == 0 ? "" : " (failed)");
  return 0;
}
