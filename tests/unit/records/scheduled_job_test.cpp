/*
 * Exercises the two roads by which scheduled jobs come in, an already parsed JSON value and the
 * raw text of a whole configuration, and the compact and pretty forms in which they go out. The
 * helpers start from one valid job and reduce a result to a string, so that tables of cases can
 * compare plain text. The two roads report errors differently: a parsed value is checked in key
 * order and gives no position, while text is checked as it is read and gives line and column.
 */
#include "records/scheduled_job.h"

#include <gtest/gtest.h>

using nlohmann::json;
namespace rec = corvane::records;
namespace cj = corvane::json;

namespace {

// Leaves out targetPath, which the reader accepts: the pretty form test expects it back as null.
const json kFilters = json::parse(R"({"removeDuplicates":false,"excludeAttachments":false,
  "excludeEmptyFolders":false,"namingConvention":"Original","isDateFilterEnabled":false,"searchFrom":"",
  "searchTo":"","searchSubject":"","combineIntoSingleFile":false,"splitPstMbox":false,
  "splitSizeBytes":524288000,"maintainFolderTree":true,"deltaMigration":false})");

// Builds a new value on each call, so a test can erase or overwrite keys without touching the next
// one. last_run and last_status are absent and come back as null.
json page_job() {
  return json{{"id", "ana@example.org_1718000000000"},
              {"cron_expression", "0 30 2 * * *"},
              {"frequency", "Daily"},
              {"source_config", json::parse(R"({"server":"imap.example.org","port":993,"user":"ana@example.org",
                 "pass":"pw","useSsl":true,"tenantId":null,"clientId":null,"clientSecret":null,"refreshToken":null})")},
              {"target_config", nullptr},
              {"folders", {"INBOX", "Sent"}},
              {"filters", kFilters},
              {"format", "eml"},
              {"output_path", "/home/ana/Export"},
              {"target_label", ""},
              {"is_export", true}};
}

std::string compact(const rec::ScheduledJob& j) { return rec::scheduled_jobs_to_compact({j}); }

// A success gives the compact list, which starts with "[{", and a failure gives the bare error
// text; the error table tells them apart by that.
std::string parsed_outcome(const json& v) {
  auto r = rec::scheduled_job_from_value(v);
  return r ? compact(*r) : r.error();
}

std::string config_outcome(const std::string& text) {
  auto r = rec::parse_schedule_config_text(text);
  if (!r) return r.error();
  return std::to_string(r->jobs.size()) + " jobs";
}

}  // namespace

TEST(ScheduledJob, ConnectionObjectComesBackWithKeysInByteOrder) {
  const auto out = parsed_outcome(page_job());
  EXPECT_NE(out.find(R"("source_config":{"clientId":null,"clientSecret":null,"pass":"pw","port":993,)"
                     R"("refreshToken":null,"server":"imap.example.org","tenantId":null,"useSsl":true,)"
                     R"("user":"ana@example.org"})"),
            std::string::npos)
      << out;
  // Connection objects come back sorted, but the record's own fields keep a fixed order: sorted
  // keys would put combineIntoSingleFile before removeDuplicates.
  EXPECT_NE(out.find(R"("target_config":null,"folders":["INBOX","Sent"],"filters":{"removeDuplicates":false,)"),
            std::string::npos);
  EXPECT_NE(out.find(R"("is_export":true,"last_run":null,"last_status":null}])"), std::string::npos);
  EXPECT_EQ(out.substr(0, 38), R"([{"id":"ana@example.org_1718000000000")");
}

TEST(ScheduledJob, ParsedArgumentErrors) {
  struct Case {
    std::string name;
    json job;
    std::string error;
  };
  auto without = [](std::initializer_list<const char*> keys) {
    json j = page_job();
    for (auto* k : keys) j.erase(k);
    return j;
  };
  auto with = [](const char* key, json v) {
    json j = page_job();
    j[key] = std::move(v);
    return j;
  };
  json id_in_caps = without({"id"});
  id_in_caps["Id"] = "x";
  json both_wrong = with("is_export", "true");
  both_wrong["id"] = 5;
  // A job may also come as a bare array of its fields in this order. Eleven values from page_job
  // and two nulls, for last_run and last_status, make the thirteen that are required.
  json seq = json::array();
  for (const auto* k : {"id", "cron_expression", "frequency", "source_config", "target_config", "folders", "filters",
                        "format", "output_path", "target_label", "is_export"}) {
    seq.push_back(page_job()[k]);
  }
  seq.push_back(nullptr);
  seq.push_back(nullptr);
  json twelve = seq;
  // Index 12 is the thirteenth and last value, so in the array form even an optional field must be
  // present.
  twelve.erase(12);
  json fourteen = seq;
  fourteen.push_back(nullptr);
  // An empty error means that the job must be accepted. Where two fields are wrong the smaller key
  // is reported: "id" comes before "is_export" because 'd' is below 's'.
  const std::vector<Case> cases = {
      {"optional keys left out", without({"target_config", "last_run", "last_status"}), ""},
      {"array of thirteen", seq, ""},
      {"no source_config", without({"source_config"}), "missing field `source_config`"},
      {"no id, no is_export", without({"id", "is_export"}), "missing field `id`"},
      {"Id instead of id", id_in_caps, "missing field `id`"},
      {"is_export as text", with("is_export", "true"), "invalid type: string \"true\", expected a boolean"},
      {"folders as text", with("folders", "INBOX"), "invalid type: string \"INBOX\", expected a sequence"},
      {"folders holding a number", with("folders", {"INBOX", 3}), "invalid type: integer `3`, expected a string"},
      {"smaller key wins", both_wrong, "invalid type: integer `5`, expected a string"},
      {"bad filters", with("filters", nullptr), "invalid type: null, expected struct FilterSettings"},
      {"twelve values", twelve, "invalid length 12, expected struct ScheduledJob with 13 elements"},
      {"fourteen values", fourteen, "invalid length 14, expected fewer elements in array"},
      {"a string", json("job"), "invalid type: string \"job\", expected struct ScheduledJob"},
  };
  for (const auto& c : cases) {
    const auto out = parsed_outcome(c.job);
    if (c.error.empty()) EXPECT_EQ(out.substr(0, 2), "[{") << c.name << ": " << out;
    else EXPECT_EQ(out, c.error) << c.name;
  }
}

TEST(ScheduledJob, SourceAndTargetValuesAreHeldWhole) {
  json j = page_job();
  // A null counts as a present source_config, whereas leaving the key out is an error.
  j["source_config"] = nullptr;
  j["target_config"] = json::parse(R"({"b":[1,2.5,-3,{"z":1,"a":2}],"a":"x"})");
  auto r = rec::scheduled_job_from_value(j);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->source_config.is_null());
  ASSERT_TRUE(r->target_config.has_value());
  EXPECT_NE(compact(*r).find(R"("source_config":null,"target_config":{"a":"x","b":[1,2.5,-3,{"a":2,"z":1}]})"),
            std::string::npos);
}

TEST(ScheduleConfig, TextForms) {
  const std::string job = page_job().dump();
  // Columns count from 1. In [[], []] the second inner list opens at column 6, where the surplus
  // begins; in the last case the second key spans columns 14 to 19 and the error names the colon
  // at 20.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"jobs": []})", "0 jobs"},
      {R"([[]])", "0 jobs"},
      {R"({"jobs": [], "other": {"a": [1]}})", "0 jobs"},
      {"{\"jobs\": [" + job + "," + job + "]}", "2 jobs"},
      {"  {\"jobs\": []}\r\n\t ", "0 jobs"},
      {R"({})", "missing field `jobs` at line 1 column 2"},
      {R"([])", "invalid length 0, expected struct ScheduleConfig with 1 element at line 1 column 2"},
      {R"([[], []])", "trailing characters at line 1 column 6"},
      {R"({"jobs": {}})", "invalid type: map, expected a sequence at line 1 column 10"},
      {R"({"jobs": []} {})", "trailing characters at line 1 column 14"},
      {R"("jobs")", "invalid type: string \"jobs\", expected struct ScheduleConfig at line 1 column 6"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xef\xbb\xbf{\"jobs\": []}", "expected value at line 1 column 1"},
      {R"({"jobs": [], "jobs": []})", "duplicate field `jobs` at line 1 column 20"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(config_outcome(text), want) << text;
}

TEST(ScheduleConfig, TextRoadErrorsOfJobs) {
  json twice = page_job();
  std::string text = "{\"jobs\": [" + twice.dump() + "]}";
  // A parsed object holds one value per key, so a repeated key can be shown on the text road only.
  text.insert(text.find("\"id\""), "\"id\": \"first\", ");
  EXPECT_EQ(config_outcome(text).substr(0, 28), "duplicate field `id` at line");

  json both_wrong = page_job();
  both_wrong["is_export"] = "true";
  both_wrong["id"] = 5;
  // In text order: cron_expression ... is_export before id? dump() writes keys in byte
  // order, so "cron_expression" < "id" < "is_export": id fails first here.
  EXPECT_EQ(config_outcome("{\"jobs\":[" + both_wrong.dump() + "]}").substr(0, 45),
            "invalid type: integer `5`, expected a string ");
  // Reading ends at column 28, the closing quote of "true": the key spans 11 to 21, the colon is
  // 22 and the value 23 to 28. The second is_export, inside the dumped job, is not reached, so no
  // duplicate is reported.
  std::string reordered = "{\"jobs\":[{\"is_export\":\"true\"," + page_job().dump().substr(1) + "]}";
  EXPECT_EQ(config_outcome(reordered), "invalid type: string \"true\", expected a boolean at line 1 column 28");
}

TEST(ScheduleConfig, PrettyFormNestsJobsFiltersAndFolders) {
  auto r = rec::scheduled_job_from_value(page_job());
  ASSERT_TRUE(r);
  rec::ScheduleConfig config{{*r}};
  std::string out;
  // The text is checked while the writer still exists, so it must be complete as soon as
  // write_schedule_config returns.
  cj::Writer w(out, cj::Form::Pretty);
  rec::write_schedule_config(config, w);
  EXPECT_NE(out.find("\n    {\n      \"id\": \"ana@example.org_1718000000000\",\n"), std::string::npos);
  EXPECT_NE(out.find("\n      \"folders\": [\n        \"INBOX\",\n        \"Sent\"\n      ],\n"), std::string::npos);
  EXPECT_NE(out.find("\n      \"filters\": {\n        \"removeDuplicates\": false,\n"), std::string::npos);
  EXPECT_NE(out.find("\n        \"targetPath\": null\n      },\n"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\n      \"last_status\": null\n    }\n  ]\n}")) << out;
  // Read back gives the same record.
  auto back = rec::parse_schedule_config_text(out);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, config);

  std::string empty;
  cj::Writer e(empty, cj::Form::Pretty);
  rec::write_schedule_config({}, e);
  EXPECT_EQ(empty, "{\n  \"jobs\": []\n}");
}
