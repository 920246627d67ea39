// Mutated state-file texts: the readers never crash, and whatever reads as a
// record writes back to a text that reads as the same record.
#include <gtest/gtest.h>

#include <random>

#include "platform/json/writer.h"
#include "records/scheduled_job.h"
#include "records/sync_history.h"

namespace rec = corvane::records;
namespace cj = corvane::json;

namespace {

// A schedule config in object form, one in array form, and a migration state that mixes both
// forms. Every mutated text goes to both parsers, so each also meets texts meant for the other.
const std::vector<std::string> kSeeds = {
    R"({"jobs":[{"id":"a_1","cron_expression":"0 0 * * * *","frequency":"Daily","source_config":{"user":"a",
      "port":993,"x":[1.5,-2,null,true]},"target_config":null,"folders":["INBOX","S\u00e9nt"],"filters":
      {"removeDuplicates":true,"excludeAttachments":false,"excludeEmptyFolders":true,"namingConvention":"Original",
      "isDateFilterEnabled":true,"dateFrom":"2024-01-01","dateTo":null,"searchFrom":"","searchTo":"",
      "searchSubject":"\"q\"","combineIntoSingleFile":false,"splitPstMbox":false,"splitSizeBytes":18446744073709551615,
      "maintainFolderTree":true,"deltaMigration":false},"format":"eml","output_path":"/o","target_label":"",
      "is_export":true,"last_run":null}]})",
    R"([[["id","c","f",null,null,[],[false,false,false,"",false,null,null,"","","",false,false,0,false,false,null,null,null],"","","",false,null,null]]])",
    R"({"history":{"a:b:":{"INBOX":{"last_sync_date":"2024-03-01T05:00:00.5+01:00","last_uid":7},"X":["2024-03-01T05:00:00Z",null]}}})",
};

// Makes 1 to 4 edits, each one erasing, inserting, overwriting or copying a few bytes. The loop
// stops once the text is empty, because rng() % s.size() would then divide by zero.
std::string mutate(std::string s, std::mt19937& rng) {
  // "az" is a literal of its own because \xa9 would otherwise take the a as another hex digit.
  // Bytes are picked singly, so broken UTF-8 comes up too.
  static const std::string alphabet = "{}[]\",:0123456789.eE+-tfnul\\ \n\xff\xc3\xa9" "az";
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < edits && !s.empty(); ++i) {
    const std::size_t at = rng() % s.size();
    switch (rng() % 4) {
      case 0: s.erase(at, 1 + rng() % 3); break;
      case 1: s.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
      case 2: s[at] = alphabet[rng() % alphabet.size()]; break;
      default: s.insert(at, s.substr(rng() % s.size(), rng() % 16)); break;
    }
  }
  return s;
}

template <typename Record>
std::string pretty(const Record& r, void (*write)(const Record&, cj::Writer&)) {
  std::string out;
  cj::Writer w(out, cj::Form::Pretty);
  write(r, w);
  return out;
}

}  // namespace

TEST(ReaderRobustness, MutatedTextsFailCleanlyOrRoundTrip) {
  // The fixed seed lets a failing round be run again.
  std::mt19937 rng(20240301);
  int read_ok = 0;
  for (int round = 0; round < 6000; ++round) {
    const std::string text = mutate(kSeeds[static_cast<std::size_t>(round) % kSeeds.size()], rng);
    if (auto c = rec::parse_schedule_config_text(text)) {
      ++read_ok;
      const std::string written = pretty(*c, &rec::write_schedule_config);
      auto again = rec::parse_schedule_config_text(written);
      // ASSERT, not EXPECT, since *again is read next and needs a successful result.
      ASSERT_TRUE(again) << again.error() << "\n" << text;
      EXPECT_EQ(*again, *c) << text;
    } else {
      EXPECT_NE(c.error().find(" at line "), std::string::npos) << c.error();
    }
    if (auto m = rec::parse_migration_state_text(text)) {
      ++read_ok;
      auto again = rec::parse_migration_state_text(pretty(*m, &rec::write_migration_state));
      ASSERT_TRUE(again) << again.error() << "\n" << text;
      EXPECT_EQ(*again, *m) << text;
    }
  }
  // Without this the test could pass with no text ever read, and so no round trip checked.
  EXPECT_GT(read_ok, 0);
}
