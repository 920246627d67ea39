// What one large provider answer costs a browsing command, read from the
// peak resident memory of a corvane-cli child whose REST roots point at a
// stand-in: a list page is read item by item (its text plus a constant), an
// answer past its road's bound fails with a clear error, and a note page is
// held as few times as its way to the page allows.
#include <gtest/gtest.h>

#include <malloc.h>

#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "https/https_stand_in.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace corvane {
namespace {

using nlohmann::json;
using testing::HttpsStandIn;
using testing::ScriptedAnswer;

constexpr long kMiB = 1024;  // in KiB, as the peak is counted

// Under AddressSanitizer freed memory waits in a quarantine and every
// allocation carries red zones, so a peak says nothing of the program's own:
// the commands still run and answer, their peaks are not held to a bound.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeaksTellTheProgram = false;
#else
constexpr bool kPeaksTellTheProgram = true;
#endif

class VirtualMemoryCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(settings_file()) << json{{"extra_ca_file", HttpsStandIn::ca_file()},
                                           {"graph_root", rest.root() + "/v1.0"}}
                                          .dump();
  }
  std::string settings_file() const { return (folder.path() / "settings.json").string(); }

  // A forked child's peak counts the memory of the test process at the
  // fork: every large answer is made only when it is asked for, and what the
  // stand-in freed is handed back first.
  void serve(const std::string& path, std::function<std::string()> body, std::string type = "application/json") {
    rest.on("GET", path, [body, type](const testing::RecordedRequest&) { return ScriptedAnswer{200, body(), type}; });
  }

  // The peak of a listing that brings nothing.
  long baseline_kib() {
    rest.on("GET", "/v1.0/me/contacts", ScriptedAnswer{200, R"({"value":[]})"});
    const auto r = cli("fetch_emails", {{"folder", "virtual_contacts"}, {"offset", 0}, {"limit", 50}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.peak_rss_kib;
  }

  testing::ChildResult cli(const std::string& command, const json& extra) {
    ::malloc_trim(0);
    json args = {{"server", "outlook.office365.com"}, {"port", 993}, {"user", "ann@example.com"},
                 {"pass", "tok"}, {"useSsl", true}};
    args.update(extra);
    return testing::run_child({std::string(CORVANE_BINARY_DIR) + "/tools/corvane-cli/corvane-cli", "--data-dir",
                               (folder.path() / "data").string(), "--settings", settings_file(), "call", command,
                               args.dump()},
                              std::chrono::seconds(240));
  }

  // A page of events of about `bytes`, each with a long run of small values
  // that the listing does not read: as one JSON value such a page takes many
  // times its text.
  static std::string event_page(std::size_t bytes) {
    std::string filler = "[";
    for (int i = 0; i < 1500; ++i) filler += i ? ",0" : "0";
    filler += "]";
    std::string page = R"({"value":[)";
    for (std::size_t n = 0; page.size() < bytes; ++n) {
      if (n) page += ",";
      page += R"({"id":"e)" + std::to_string(n) + R"(","subject":"s","categories":)" + filler + "}";
    }
    return page + "]}";
  }

  testing::TempFolder folder;
  HttpsStandIn rest;
};

TEST_F(VirtualMemoryCli, AListPageIsReadItemByItem) {
  const long baseline = baseline_kib();
  serve("/v1.0/me/events", [] { return event_page(std::size_t{30} << 20); });
  const auto listed = cli("fetch_emails", {{"folder", "virtual_calendar"}, {"offset", 0}, {"limit", 50}});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const auto items = json::parse(listed.out);
  ASSERT_GT(items.size(), 9000u);
  EXPECT_EQ(items.back().at("subject"), "s");
  // The page's text once, and some room for the summaries; as one JSON value
  // the same page took over ten times its size.
  const long grown = listed.peak_rss_kib - baseline;
  if (kPeaksTellTheProgram) {
    EXPECT_LT(grown, 2 * 30 * kMiB) << "peak " << listed.peak_rss_kib << " KiB, baseline " << baseline;
  }
}

TEST_F(VirtualMemoryCli, AnAnswerPastItsBoundFailsClearly) {
  struct Case {
    std::string name, command;
    json args;
    std::string path;
    std::size_t bytes;
    std::string error;
    long bound_kib;
  } cases[] = {
      {"list page", "fetch_emails", {{"folder", "virtual_calendar"}, {"offset", 0}, {"limit", 50}}, "/v1.0/me/events",
       std::size_t{40} << 20, "response body too large (over 32 MiB) for url (", 32 * kMiB},
      {"note page", "fetch_email_details", {{"folder", "virtual_journals"}, {"uid", "p1"}},
       "/v1.0/me/onenote/pages/p1/content", std::size_t{70} << 20, "response body too large (over 64 MiB) for url (", 64 * kMiB},
  };
  const long baseline = baseline_kib();
  for (const auto& c : cases) {
    serve(c.path, [bytes = c.bytes] { return std::string(bytes, 'x'); }, "text/html");
    const auto r = cli(c.command, c.args);
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_EQ(r.out.rfind(c.error, 0), 0u) << c.name << ": " << r.out;
    // Reading stops at the bound: the body grows to it and no further.
    if (kPeaksTellTheProgram) {
      EXPECT_LT(r.peak_rss_kib - baseline, c.bound_kib * 3 / 2) << c.name << ": peak " << r.peak_rss_kib;
    }
  }
}

TEST_F(VirtualMemoryCli, ANotePageIsHeldAFewTimesAtMost) {
  const long baseline = baseline_kib();
  auto page = [] {
    std::string html = "<html><body>";
    while (html.size() < (std::size_t{24} << 20)) html += "<p>Caf\xC3\xA9 notes, line after line.</p>\n";
    return html + "</body></html>";
  };
  serve("/v1.0/me/onenote/pages/p1/content", page, "text/html; charset=utf-8");
  const auto r = cli("fetch_email_details", {{"folder", "virtual_journals"}, {"uid", "p1"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(json::parse(json::parse(r.out).at("body_text").get<std::string>()), page());
  // The page as it came, its JSON string in the preview and the command's
  // answer: about twice the page, where it once took nearly four times.
  const long grown = r.peak_rss_kib - baseline;
  if (kPeaksTellTheProgram) {
    EXPECT_LT(grown, 3 * 24 * kMiB) << "peak " << r.peak_rss_kib << " KiB, baseline " << baseline;
  }
}

}  // namespace
}  // namespace corvane
