#include "imap_service/migration/in_flight_check.h"

#include <gtest/gtest.h>

#include <set>

namespace corvane::migration {
namespace {

// The target stored the messages of `held`; ids of "-" have no Message-ID.
std::vector<bool> check(const std::vector<std::string>& ids, const std::set<std::string>& held,
                        std::optional<long long> added = std::nullopt) {
  std::vector<std::optional<std::string>> in_flight;
  for (const auto& id : ids) in_flight.push_back(id == "-" ? std::nullopt : std::optional<std::string>(id));
  auto out = stored_in_flight(in_flight, added, [&](const std::string& id) -> Result<bool> { return held.count(id) > 0; });
  EXPECT_TRUE(out.ok());
  return out ? *out : std::vector<bool>{};
}

TEST(InFlightCheck, MessagesWithoutAMessageIdTakeTheAnswerOfTheirNeighbours) {
  struct Case {
    std::string name;
    std::vector<std::string> ids;
    std::set<std::string> held;
    std::vector<bool> stored;
  };
  const std::vector<Case> cases = {
      {"nothing stored", {"a", "b", "c"}, {}, {false, false, false}},
      {"a stored prefix", {"a", "b", "c"}, {"a", "b"}, {true, true, false}},
      {"between two stored ones", {"a", "-", "-", "b", "c"}, {"a", "b"}, {true, true, true, true, false}},
      {"before the first stored one", {"-", "a", "b"}, {"a"}, {true, true, false}},
      {"after the last stored one: sent again", {"a", "-", "b"}, {"a"}, {true, false, false}},
      {"none has a Message-ID: all sent again", {"-", "-"}, {}, {false, false}},
      {"at the end, all others stored: sent again", {"a", "b", "-"}, {"a", "b"}, {true, true, false}},
      // A message found whose predecessor is not: it was in the target
      // before; what lies between is sent again.
      {"found, though an earlier one is not", {"a", "-", "b"}, {"b"}, {false, false, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.ids, c.held), c.stored) << c.name;
}

TEST(InFlightCheck, TheFolderCountDecidesWhenTheSearchesAgreeWithIt) {
  struct Case {
    std::string name;
    std::vector<std::string> ids;
    std::set<std::string> held;
    std::optional<long long> added;
    std::vector<bool> stored;
  };
  const std::vector<Case> cases = {
      {"none has a Message-ID: the count tells", {"-", "-", "-"}, {}, 2, {true, true, false}},
      {"the last one without a Message-ID", {"a", "b", "-"}, {"a", "b"}, 3, {true, true, true}},
      {"a whole group stored", {"a", "-", "b", "-"}, {"a", "b"}, 4, {true, true, true, true}},
      {"nothing stored", {"-", "a"}, {}, 0, {false, false}},
      // Someone else added to the folder: the count and the searches differ,
      // and the searches with their neighbours decide.
      {"more than was in flight", {"a", "-"}, {"a"}, 5, {true, false}},
      {"the count against a search", {"a", "-", "b"}, {"a"}, 3, {true, false, false}},
      {"fewer than before (someone deleted)", {"a", "-", "b"}, {"a", "b"}, -1, {true, true, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.ids, c.held, c.added), c.stored) << c.name;
}

// A count the searches bear out at its boundary needs no other search: the
// nearest messages with a Message-ID on either side of it are asked.
TEST(InFlightCheck, TheCountIsCheckedAtItsBoundaryOnly) {
  std::vector<std::string> asked;
  const std::vector<std::optional<std::string>> ids = {std::string("<a@t>"), std::string("<b@t>"), std::nullopt,
                                                       std::nullopt, std::string("<e@t>"), std::string("<f@t>")};
  auto out = stored_in_flight(ids, 3, [&](const std::string& id) -> Result<bool> {
    asked.push_back(id);
    return id == "<a@t>" || id == "<b@t>";
  });
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out, (std::vector<bool>{true, true, true, false, false, false}));
  EXPECT_EQ(asked, (std::vector<std::string>{"<b@t>", "<e@t>"}));
}

TEST(InFlightCheck, AFailedSearchEndsTheCheck) {
  std::size_t searched = 0;
  auto out = stored_in_flight({std::string("<a@t>"), std::string("<b@t>")}, 2, [&](const std::string&) -> Result<bool> {
    ++searched;
    return make_error("Connection Lost").with_loss(ConnectionLoss::EndOfStream);
  });
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.failure().loss, ConnectionLoss::EndOfStream);
  EXPECT_EQ(searched, 1u);
}

}  // namespace
}  // namespace corvane::migration
