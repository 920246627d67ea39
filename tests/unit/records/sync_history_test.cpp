/*
 * Checks the text forms of sync times and migration states by feeding strings to the parsers and
 * comparing what comes back character for character. Most state cases go through outcome, which
 * folds success and failure into one string: the state written out again, or the parser's error
 * text. A changed indent, message or column number therefore fails a test just as a changed value
 * does.
 */
#include "records/sync_history.h"

#include <gtest/gtest.h>

using namespace std::chrono;
namespace rec = corvane::records;
namespace cj = corvane::json;

namespace {

std::string pretty(const rec::MigrationState& m) {
  std::string out;
  // The writer puts its text into out, which must be complete once write_migration_state returns,
  // since no finishing call follows.
  cj::Writer w(out, cj::Form::Pretty);
  rec::write_migration_state(m, w);
  return out;
}

std::string outcome(const std::string& text) {
  auto r = rec::parse_migration_state_text(text);
  return r ? pretty(*r) : r.error();
}

}  // namespace

TEST(SyncTime, WritesTheShortestExactFraction) {
  // A whole second, so the amount each case adds is exactly the fraction it expects.
  const rec::SyncTime base = sys_days{year{2024} / 3 / 1} + hours{7} + minutes{5} + seconds{9};
  // The fraction has no digits, or three, six or nine: 120 ms gives .120 and not .12, 1 µs takes
  // six digits, 5 ns takes nine. The last time lies before 1970, where the count is negative, yet
  // its fraction still runs forward from the second: 3599.000000001 s before the epoch reads as
  // 23:00:00.999999999.
  const std::vector<std::pair<rec::SyncTime, std::string>> cases = {
      {base, "2024-03-01T07:05:09Z"},
      {base + milliseconds{120}, "2024-03-01T07:05:09.120Z"},
      {base + microseconds{1}, "2024-03-01T07:05:09.000001Z"},
      {base + nanoseconds{5}, "2024-03-01T07:05:09.000000005Z"},
      {sys_days{year{1969} / 12 / 31} + hours{23} + nanoseconds{999999999}, "1969-12-31T23:00:00.999999999Z"},
  };
  for (const auto& [t, text] : cases) {
    EXPECT_EQ(rec::format_rfc3339_utc(t), text);
    auto back = rec::parse_rfc3339(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, t) << text;
  }
}

TEST(SyncTime, ReadsOffsetsAndRejectsOtherTexts) {
  const rec::SyncTime want = sys_days{year{2024} / 3 / 1} + hours{5};
  EXPECT_EQ(*rec::parse_rfc3339("2024-03-01T07:00:00+02:00"), want);
  EXPECT_EQ(*rec::parse_rfc3339("2024-03-01 03:30:00-01:30"), want);
  EXPECT_EQ(*rec::parse_rfc3339("2024-03-01t05:00:00z"), want);
  // The last two texts are well formed and refused all the same; a signed 64-bit count of
  // nanoseconds from 1970 reaches only from about 1677 to 2262.
  for (const auto* bad : {"2024-03-01", "2024-03-01T05:00:00", "2024-13-01T05:00:00Z", "2024-02-30T05:00:00Z",
                          "2024-03-01T25:00:00Z", "2024-03-01T05:00:00Zx", "2024/03/01T05:00:00Z", "",
                          "9999-12-31T23:59:59Z", "1000-01-01T00:00:00Z"}) {
    EXPECT_FALSE(rec::parse_rfc3339(bad).ok()) << bad;
  }
}

TEST(MigrationState, ReadsAndWritesTheStoredForm) {
  const std::string stored =
      "{\n"
      "  \"history\": {\n"
      "    \"ana@example.org:bo@example.org:\": {\n"
      "      \"INBOX\": {\n"
      "        \"last_sync_date\": \"2024-03-01T05:00:00.120Z\",\n"
      "        \"last_uid\": 7\n"
      "      },\n"
      "      \"Sent\": {\n"
      "        \"last_sync_date\": \"2024-03-01T05:00:00Z\",\n"
      "        \"last_uid\": null\n"
      "      }\n"
      "    }\n"
      "  }\n"
      "}";
  // Going in and coming out unchanged covers the indent, the key order, the .120 fraction and the
  // written null at once.
  EXPECT_EQ(outcome(stored), stored);
  EXPECT_EQ(outcome(R"({"history": {}})"), "{\n  \"history\": {}\n}");
  // The array form of a whole state holds the history map as its single element.
  EXPECT_EQ(outcome(R"([{}])"), "{\n  \"history\": {}\n}");
  // Other keys are passed over; an offset is turned into UTC; a missing
  // last_uid and the array form of a state read too.
  EXPECT_EQ(outcome(R"({"x": [1], "history": {"k": {"INBOX": {"last_sync_date": "2024-03-01T07:00:00+02:00",
                       "other": {}}, "Sent": ["2024-03-01T05:00:00Z", 4294967295]}}})"),
            "{\n  \"history\": {\n    \"k\": {\n      \"INBOX\": {\n        \"last_sync_date\": "
            "\"2024-03-01T05:00:00Z\",\n        \"last_uid\": null\n      },\n      \"Sent\": {\n        "
            "\"last_sync_date\": \"2024-03-01T05:00:00Z\",\n        \"last_uid\": 4294967295\n      }\n    }\n  }\n}");
  // A repeated account key or folder name: the later one holds.
  EXPECT_NE(outcome(R"({"history": {"k": {"A": ["2024-01-01T00:00:00Z", 1], "A": ["2024-01-01T00:00:00Z", 2]}}})")
                .find("\"last_uid\": 2"),
            std::string::npos);
}

// A folder a run left part-way keeps its last UID with the folder's
// UIDVALIDITY under a key of its own, which readers without it pass over;
// the key is written only when known, so other entries keep their form.
TEST(MigrationState, KeepsTheUidValidityOfALastUid) {
  const std::string stored =
      "{\n"
      "  \"history\": {\n"
      "    \"k\": {\n"
      "      \"INBOX\": {\n"
      "        \"last_sync_date\": \"2024-03-01T05:00:00Z\",\n"
      "        \"last_uid\": 1480,\n"
      "        \"uid_validity\": 1700000000\n"
      "      }\n"
      "    }\n"
      "  }\n"
      "}";
  EXPECT_EQ(outcome(stored), stored);
  auto state = rec::parse_migration_state_text(stored);
  ASSERT_TRUE(state);
  // Refers into the map inside state, so state must stay alive and unchanged while inbox is used.
  const rec::FolderSyncState& inbox = state->history.at("k").at("INBOX");
  EXPECT_EQ(inbox.last_uid, 1480u);
  EXPECT_EQ(inbox.uid_validity, 1700000000u);
  // The array form stays two elements long; a null key reads as unknown.
  EXPECT_EQ(outcome(R"({"history": {"k": {"A": ["2024-03-01T05:00:00Z", 3, 9]}}})"),
            "trailing characters at line 1 column 53");
  auto nulled = rec::parse_migration_state_text(
      R"({"history": {"k": {"A": {"last_sync_date": "2024-03-01T05:00:00Z", "uid_validity": null}}}})");
  ASSERT_TRUE(nulled);
  EXPECT_FALSE(nulled->history.at("k").at("A").uid_validity);
}

TEST(MigrationState, UnreadableTexts) {
  // Columns count from 1 and point at the last character read. A bad value is reported at its end
  // (4294967296 fills columns 50 to 59), a missing field at the closing bracket or brace, and a
  // repeated field at the colon after its second name. Field names may not repeat, unlike account
  // keys and folder names, where the later one holds.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"history": []})", "invalid type: sequence, expected a map at line 1 column 13"},
      {R"({"history": {}, "history": {}})", "duplicate field `history` at line 1 column 26"},
      {R"({})", "missing field `history` at line 1 column 2"},
      {R"([])", "invalid length 0, expected struct MigrationState with 1 element at line 1 column 2"},
      {R"({"history": {"k": {"A": {"last_sync_date": 5}}}})",
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 1 column 44"},
      {R"({"history": {"k": {"A": {"last_sync_date": "2024-03-01"}}}})",
       "premature end of input at line 1 column 55"},
      {R"({"history": {"k": {"A": {"last_uid": 1}}}})", "missing field `last_sync_date` at line 1 column 39"},
      {R"({"history": {"k": {"A": ["2024-03-01T05:00:00Z", 4294967296]}}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 59"},
      {R"({"history": {"k": {"A": ["2024-03-01T05:00:00Z", -1]}}})",
       "invalid value: integer `-1`, expected u32 at line 1 column 51"},
      {R"({"history": {"k": {"A": ["2024-03-01T05:00:00Z", 1.5]}}})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 52"},
      {R"({"history": {"k": {"A": ["2024-03-01T05:00:00Z"]}}})",
       "invalid length 1, expected struct FolderSyncState with 2 elements at line 1 column 48"},
      {R"({"history": {"k": {"A": {"last_sync_date": "2024-03-01T05:00:00Z", "last_uid": 1, "last_uid": 2}}}})",
       "duplicate field `last_uid` at line 1 column 93"},
      {R"({"history": {}} x)", "trailing characters at line 1 column 17"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(outcome(text), want) << text;
}

TEST(MigrationState, AccountKeyJoinsTheThreeTexts) {
  EXPECT_EQ(rec::sync_account_key("a", "b", "c"), "a:b:c");
  // A colon inside a part is kept as it is, and empty parts keep their separators.
  EXPECT_EQ(rec::sync_account_key("a:x", "", ""), "a:x::");
}
