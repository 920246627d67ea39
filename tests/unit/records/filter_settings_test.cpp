/*
 * Checks that a FilterSettings record comes out the same whether it is read from a parsed JSON
 * value or straight from the text, and that it is written in one fixed order. read_both sends a
 * text down both roads and flattens each result to a string, either the compact record or the
 * error, so the tests compare strings. Errors from the text road carry the same wording with a
 * line and column behind it, so they are mostly compared by prefix. Where the two roads are meant
 * to differ, the tests spell out both answers.
 */
#include "records/filter_settings.h"

#include <gtest/gtest.h>

using corvane::records::FilterSettings;
using nlohmann::json;
namespace rec = corvane::records;
namespace cj = corvane::json;

namespace {

const char* kFullObject = R"({
  "removeDuplicates": true, "excludeAttachments": false, "excludeEmptyFolders": true,
  "namingConvention": "Subject_Date", "isDateFilterEnabled": true, "dateFrom": "2024-03-01", "dateTo": null,
  "searchFrom": " ana ", "searchTo": "", "searchSubject": "Rechnung", "combineIntoSingleFile": false,
  "splitPstMbox": true, "splitSizeBytes": 524288000, "maintainFolderTree": true, "deltaMigration": false,
  "sourceUser": "ana@example.org", "targetUser": null, "targetPath": "/home/ana/Backup"})";

// The outcome of both roads for one text: the parsed value and the text reader.
struct BothRoads {
  std::string parsed;
  std::string text;
};

// Puts success and failure into one string. A record starts with "{" and the expected error texts
// do not, which is how a test can tell them apart without the Result.
std::string outcome(const corvane::Result<FilterSettings>& r) {
  if (!r) return r.error();
  std::string out;
  cj::Writer w(out, cj::Form::Compact);
  rec::write_filter_settings(*r, w);
  return out;
}

// The text must be valid JSON, since json::parse throws on a syntax error before either reader is
// asked. Malformed texts have to go to a TextReader directly, as the trailing comma test does.
BothRoads read_both(const std::string& text) {
  BothRoads b;
  b.parsed = outcome(rec::filter_settings_from_value(json::parse(text)));
  cj::TextReader reader(text);
  auto r = rec::read_filter_settings(reader);
  // A record that reads well can still fail here: finish() has its say on the text as a whole, and
  // its error then replaces the record. It is asked only after a good read, so an earlier error is
  // not overwritten.
  if (r) {
    if (auto s = reader.finish(); !s) r = corvane::make_error(s.error());
  }
  b.text = outcome(r);
  return b;
}

// The full object with one member's value replaced (or removed when value is empty).
std::string with_member(const std::string& key, const std::string& value) {
  json v = json::parse(kFullObject);
  // The erased key is then skipped by the contains() check below, which leaves the member out of
  // the text.
  if (value.empty()) v.erase(key);
  std::string out = "{";
  bool first = true;
  for (const auto& k : {"removeDuplicates", "excludeAttachments", "excludeEmptyFolders", "namingConvention",
                        "isDateFilterEnabled", "dateFrom", "dateTo", "searchFrom", "searchTo", "searchSubject",
                        "combineIntoSingleFile", "splitPstMbox", "splitSizeBytes", "maintainFolderTree",
                        "deltaMigration", "sourceUser", "targetUser", "targetPath"}) {
    if (!v.contains(k)) continue;
    if (!first) out += ",";
    first = false;
    // Goes through the names in declaration order instead of dumping v, whose keys would come out
    // sorted. The new value is pasted in as raw text, so it can hold what a parsed value would
    // lose, such as the exact digits of 18446744073709551616 or a second member after a comma.
    out += "\"" + std::string(k) + "\":" + (k == key ? value : v[k].dump());
  }
  return out + "}";
}

}  // namespace

TEST(FilterSettings, ObjectReadsAndWritesBackInDeclarationOrder) {
  const std::string want =
      R"({"removeDuplicates":true,"excludeAttachments":false,"excludeEmptyFolders":true,)"
      R"("namingConvention":"Subject_Date","isDateFilterEnabled":true,"dateFrom":"2024-03-01","dateTo":null,)"
      R"("searchFrom":" ana ","searchTo":"","searchSubject":"Rechnung","combineIntoSingleFile":false,)"
      R"("splitPstMbox":true,"splitSizeBytes":524288000,"maintainFolderTree":true,"deltaMigration":false,)"
      R"("sourceUser":"ana@example.org","targetUser":null,"targetPath":"/home/ana/Backup"})";
  // Members in reverse order, plus keys the record does not have.
  json reversed = json::parse(kFullObject);
  // "RemoveDuplicates" differs from the real key only in case and holds a number where a boolean
  // belongs, so a reader that matched keys loosely would fail on it. "extra" makes the readers
  // skip a nested value whole.
  std::string text = "{\"RemoveDuplicates\": 5, \"extra\": {\"deep\": [1, {}]}";
  std::vector<std::string> keys;
  // items() gives the keys in ascending order, so walking them backwards gives descending order,
  // which is unlike the declaration order the writer must restore.
  for (const auto& [k, v] : reversed.items()) keys.push_back(k);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) text += ",\"" + *it + "\":" + reversed[*it].dump();
  text += "}";
  const auto both = read_both(text);
  EXPECT_EQ(both.parsed, want);
  EXPECT_EQ(both.text, want);
  EXPECT_EQ(read_both(want).text, want);
}

// These five members may be missing as well as null, and both read alike: the written record shows
// each of them as null.
TEST(FilterSettings, OptionalFieldsMayBeLeftOut) {
  json v = json::parse(kFullObject);
  for (const auto* k : {"dateFrom", "dateTo", "sourceUser", "targetUser", "targetPath"}) v.erase(k);
  const auto both = read_both(v.dump());
  for (const auto& out : {both.parsed, both.text}) {
    for (const auto* k : {"dateFrom", "dateTo", "sourceUser", "targetUser", "targetPath"}) {
      EXPECT_NE(out.find("\"" + std::string(k) + "\":null"), std::string::npos) << k << " in " << out;
    }
  }
}

TEST(FilterSettings, ValueErrorsOnBothRoads) {
  struct Case {
    std::string key, value, error;
  };
  // An empty error means that the value must be accepted. 18446744073709551615 is the largest
  // 64-bit unsigned number; one more no longer fits an integer, arrives as floating point and is
  // refused under that name. The dates "2024-13-45" and "2024/03/01" are accepted because this
  // record takes them as strings without checking them as dates.
  const std::vector<Case> cases = {
      {"splitSizeBytes", "18446744073709551615", ""},
      {"splitSizeBytes", "-1", "invalid value: integer `-1`, expected u64"},
      {"splitSizeBytes", "524288000.5", "invalid type: floating point `524288000.5`, expected u64"},
      {"splitSizeBytes", "18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"splitSizeBytes", "\"524288000\"", "invalid type: string \"524288000\", expected u64"},
      {"splitSizeBytes", "5e8", "invalid type: floating point `500000000.0`, expected u64"},
      {"removeDuplicates", "1", "invalid type: integer `1`, expected a boolean"},
      {"removeDuplicates", "\"true\"", "invalid type: string \"true\", expected a boolean"},
      {"namingConvention", "null", "invalid type: null, expected a string"},
      {"dateFrom", "20240301", "invalid type: integer `20240301`, expected a string"},
      {"dateFrom", "\"2024-13-45\"", ""},
      {"dateFrom", "\"2024/03/01\"", ""},
      {"searchFrom", "[]", "invalid type: sequence, expected a string"},
      {"deltaMigration", "", "missing field `deltaMigration`"},
      {"searchSubject", "", "missing field `searchSubject`"},
  };
  for (const auto& c : cases) {
    const auto both = read_both(with_member(c.key, c.value));
    if (c.error.empty()) {
      EXPECT_EQ(both.parsed.substr(0, 1), "{") << c.key << "=" << c.value << ": " << both.parsed;
      EXPECT_EQ(both.text, both.parsed);
      continue;
    }
    EXPECT_EQ(both.parsed, c.error) << c.key << "=" << c.value;
    // The 9 extra characters are " at line ", so this proves that a position follows without
    // fixing which one.
    EXPECT_EQ(both.text.substr(0, c.error.size() + 9), c.error + " at line ") << c.key << "=" << c.value;
  }
}

TEST(FilterSettings, FirstErrorDependsOnTheRoad) {
  // Both wrong: the parsed road visits keys in ascending order (dateFrom first),
  // the text road in text order (removeDuplicates first here).
  json v = json::parse(kFullObject);
  v["removeDuplicates"] = 1;
  v["dateFrom"] = 2;
  EXPECT_EQ(rec::filter_settings_from_value(v).error(), "invalid type: integer `2`, expected a string");
  const std::string bad_flag = with_member("removeDuplicates", "1");
  // The column counts up to the end of the wrong value: the brace is 1, the quoted key fills 2 to
  // 19, the colon is 20 and the 1 is 21.
  cj::TextReader reader(bad_flag);
  EXPECT_EQ(rec::read_filter_settings(reader).error(),
            "invalid type: integer `1`, expected a boolean at line 1 column 21");

  // Missing fields: the first in declaration order, on both roads.
  v = json::parse(kFullObject);
  v.erase("removeDuplicates");
  v.erase("deltaMigration");
  // The dump sorts its keys and deltaMigration sorts before removeDuplicates, so only a search in
  // declaration order names removeDuplicates first.
  EXPECT_EQ(read_both(v.dump()).parsed, "missing field `removeDuplicates`");
  EXPECT_EQ(read_both(v.dump()).text.substr(0, 32), "missing field `removeDuplicates`");

  // A key twice: the text road fails, the parsed road keeps the last value.
  const std::string twice = with_member("dateFrom", "\"2024-01-01\", \"dateFrom\": \"2025-02-02\"");
  // The pasted value brings a second dateFrom member along with the first, so the text holds the
  // key twice.
  EXPECT_NE(read_both(twice).parsed.find("\"dateFrom\":\"2025-02-02\""), std::string::npos);
  EXPECT_EQ(read_both(twice).text.substr(0, 33), "duplicate field `dateFrom` at lin");
}

// In the array form the position alone says which field a value belongs to, so this list must
// follow the declaration order exactly.
TEST(FilterSettings, ArrayFormAndItsLengthTexts) {
  json values = json::array();
  const json obj = json::parse(kFullObject);
  for (const auto* k : {"removeDuplicates", "excludeAttachments", "excludeEmptyFolders", "namingConvention",
                        "isDateFilterEnabled", "dateFrom", "dateTo", "searchFrom", "searchTo", "searchSubject",
                        "combineIntoSingleFile", "splitPstMbox", "splitSizeBytes", "maintainFolderTree",
                        "deltaMigration", "sourceUser", "targetUser", "targetPath"}) {
    values.push_back(obj[k]);
  }
  const auto full = read_both(values.dump());
  EXPECT_EQ(full.parsed, read_both(kFullObject).parsed);
  EXPECT_EQ(full.text, full.parsed);

  json short_one = values;
  // Index 17 is targetPath, which the object form may leave out. The array form may not: 17 values
  // are an error even though the lost one is optional.
  short_one.erase(17);
  EXPECT_EQ(read_both(short_one.dump()).parsed, "invalid length 17, expected struct FilterSettings with 18 elements");
  EXPECT_EQ(read_both(short_one.dump()).text.substr(0, 66),
            "invalid length 17, expected struct FilterSettings with 18 elements");

  json long_one = values;
  long_one.push_back(true);
  // The parsed road knows the count and reports 19, while the text road only finds something more
  // after the 18th value and reports that.
  EXPECT_EQ(read_both(long_one.dump()).parsed, "invalid length 19, expected fewer elements in array");
  EXPECT_EQ(read_both(long_one.dump()).text.substr(0, 28), "trailing characters at line ");
  std::string trailing_comma = values.dump();
  // Puts the comma just before the closing bracket. Only the text reader gets this text, as it is
  // not valid JSON.
  trailing_comma.insert(trailing_comma.size() - 1, ",");
  cj::TextReader reader(trailing_comma);
  EXPECT_EQ(rec::read_filter_settings(reader).error().substr(0, 23), "trailing comma at line ");

  json bad_element = values;
  bad_element[0] = "yes";
  EXPECT_EQ(read_both(bad_element.dump()).parsed, "invalid type: string \"yes\", expected a boolean");
}

TEST(FilterSettings, OtherValuesAreNoRecord) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"null", "invalid type: null, expected struct FilterSettings"},
      {"\"x\"", "invalid type: string \"x\", expected struct FilterSettings"},
      {"7", "invalid type: integer `7`, expected struct FilterSettings"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(read_both(text).parsed, want);
    // The error stands at the end of the value, so for these one-line texts the column equals
    // their length: 4 for null, 3 for "x".
    EXPECT_EQ(read_both(text).text, want + " at line 1 column " + std::to_string(text.size()));
  }
}

// The index is the field's place in declaration order, 0 to 17 for the 18 fields. A different case
// or a trailing space gives no index, not a near match.
TEST(FilterSettings, FieldIndexIsExact) {
  EXPECT_EQ(rec::filter_settings_field_index("removeDuplicates"), 0u);
  EXPECT_EQ(rec::filter_settings_field_index("targetPath"), 17u);
  EXPECT_EQ(rec::filter_settings_field_index("RemoveDuplicates"), std::nullopt);
  EXPECT_EQ(rec::filter_settings_field_index("targetPath "), std::nullopt);
}
