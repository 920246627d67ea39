/*
 * Compares the compact JSON text of folder, e-mail and migration progress records with literal
 * strings, so that key order, null values and escapes are fixed byte for byte.
 */
#include "records/result_records.h"

#include <gtest/gtest.h>

namespace rec = corvane::records;

TEST(ResultRecords, CompactFormsKeepEveryKeyInOrder) {
  EXPECT_EQ(rec::to_compact_json(rec::FolderInfo{"INBOX", "INBOX", 4294967295u, std::nullopt}),
            R"({"id":"INBOX","name":"INBOX","count":4294967295,"delimiter":null,"attributes":[]})");
  // Bare braces leave the second delimiter unset, which prints as null, and the omitted attributes
  // print as an empty array. In the raw strings the two backslashes are JSON's escape for the
  // single one in the value.
  EXPECT_EQ(rec::to_compact_json(std::vector<rec::FolderInfo>{{"a", "A", 0, "/", {"\\All", "\\Important"}},
                                                              {"virtual_calendar", "Calendar", 0, {}}}),
            R"([{"id":"a","name":"A","count":0,"delimiter":"/","attributes":["\\All","\\Important"]},)"
            R"({"id":"virtual_calendar","name":"Calendar","count":0,"delimiter":null,"attributes":[]}])");
  EXPECT_EQ(rec::to_compact_json(std::vector<rec::FolderInfo>{}), "[]");
  EXPECT_EQ(rec::to_compact_json(std::vector<rec::EmailSummary>{
                {"42", "Ana \"A\" <ana@example.org>", "Tab\there", "Mon, 1 Jan 2024 10:00:00 +0000", "1.5 KB"}}),
            R"([{"id":"42","from":"Ana \"A\" <ana@example.org>","subject":"Tab\there",)"
            R"("date":"Mon, 1 Jan 2024 10:00:00 +0000","size":"1.5 KB"}])");
  EXPECT_EQ(rec::to_compact_json(rec::EmailDetails{}), R"({"body_html":null,"body_text":null,"attachments":[]})");
  // An empty body stays "" and is not turned into null, é passes unescaped, and the size
  // 5000000000 is above 4294967295, so it needs more than 32 bits.
  EXPECT_EQ(rec::to_compact_json(rec::EmailDetails{"<p>é</p>", "", {{"a\\b\".pdf", "application/pdf", 5000000000u}}}),
            R"({"body_html":"<p>é</p>","body_text":"","attachments":[)"
            R"({"filename":"a\\b\".pdf","mime_type":"application/pdf","size":5000000000}]})");
  EXPECT_EQ(rec::to_compact_json(rec::MigrationProgress{}), R"({"current":0,"total":0,"folder":"","is_running":false})");
  EXPECT_EQ(rec::to_compact_json(rec::MigrationProgress{3, 4294967295u, "Sent", true}),
            R"({"current":3,"total":4294967295,"folder":"Sent","is_running":true})");
}
