// Which of the messages a lost connection left unanswered the target
// stored: the count of what the folder holds more decides, and the newest
// messages of the folder must be those sent, one by one, in order; where
// they are not, none is taken as stored.
#include "imap_service/migration/message_key.h"

#include <gtest/gtest.h>

namespace corvane::migration {
namespace {

MessageKey key(const char* id, std::uint64_t size, std::string date = "01-Feb-2024 10:00:00 +0000") {
  return MessageKey{id ? std::optional<std::string>(id) : std::nullopt, size, std::move(date)};
}

TEST(MessageKey, TellsMessagesApartByMessageIdAndSizeOrDate) {
  struct Case {
    const char* what;
    MessageKey sent, stored;
    bool same;
  };
  const Case cases[] = {
      {"the same", key("<a@x>", 100), key("<a@x>", 100), true},
      {"a pair sharing a Message-ID", key("<a@x>", 100, "02-Feb-2024 10:00:00 +0000"), key("<a@x>", 120), false},
      {"rewritten by the server, same date", key("<a@x>", 100), key("<a@x>", 130), true},
      {"the day padded otherwise", key("<a@x>", 100, " 1-Feb-2024 10:00:00 +0000"),
       key("<a@x>", 130, "01-Feb-2024 10:00:00 +0000"), true},
      {"another Message-ID", key("<a@x>", 100), key("<b@x>", 100), false},
      {"one without a Message-ID", key(nullptr, 100), key("<a@x>", 100), false},
      {"both without, same size", key(nullptr, 100), key(nullptr, 100), true},
      {"no date known, other size", key("<a@x>", 100, ""), key("<a@x>", 130, ""), false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_message(c.sent, c.stored), c.same) << c.what;
}

TEST(MessageKey, TheStoredAreTheFirstOnesTheCountNamesWhenTheNewestAreThose) {
  // Pairs that share a Message-ID, byte for byte the same: only the count
  // tells how many of them were stored.
  const std::vector<MessageKey> twins = {key("<a@x>", 100), key("<a@x>", 100), key("<b@x>", 90), key("<b@x>", 90)};
  struct Case {
    const char* what;
    std::vector<MessageKey> unanswered, newest;
    std::optional<long long> added;
    std::size_t stored;
  };
  const Case cases[] = {
      {"two of four", twins, {twins[0], twins[1]}, 2, 2},
      {"none: the twin before them is no proof", twins, {}, 0, 0},
      {"all", twins, twins, 4, 4},
      {"without Message-IDs, by size", {key(nullptr, 10), key(nullptr, 20)}, {key(nullptr, 10)}, 1, 1},
      {"the count unknown", twins, {twins[0]}, std::nullopt, 0},
      {"more than was sent (another writer)", twins, twins, 5, 0},
      {"fewer than before (someone deleted)", twins, {}, -1, 0},
      {"the newest are not those sent", {key("<a@x>", 100), key("<c@x>", 50)}, {key("<z@x>", 7)}, 1, 0},
      {"the newest out of order", {key("<a@x>", 100), key("<c@x>", 50)}, {key("<c@x>", 50), key("<a@x>", 100)}, 2,
       0},
      {"fewer newest than the count says", twins, {twins[0]}, 2, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(stored_in_order(c.unanswered, c.newest, c.added), c.stored) << c.what;
}

}  // namespace
}  // namespace corvane::migration
