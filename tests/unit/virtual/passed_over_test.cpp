// How a run that left something out ends: its own failure stands; messages
// the source sent no body for and virtual items that could not be had are
// told in one text, messages first.
#include "imap_service/virtual/passed_over.h"

#include <gtest/gtest.h>

#include "imap_service/runs/passed_over_messages.h"

namespace corvane::virtual_folders {
namespace {

TEST(PassedOver, TheRunsEndSaysWhatWasLeftOut) {
  struct Case {
    const char* what;
    Status run;
    std::vector<std::uint32_t> messages_passed_over;  // UIDs in INBOX, of 40 found
    bool item_passed_over;
    std::string end;  // empty: success
  };
  const Case cases[] = {
      {"nothing left out", {}, {}, false, ""},
      {"the run's own failure stands", make_error("No Response: gone"), {7}, true, "No Response: gone"},
      {"one message", {}, {7}, false,
       "Export finished, but 1 of 40 messages was not copied: the server sent no body for UID 7 in INBOX"},
      {"three messages, the first one by UID named", {}, {9, 3, 12}, false,
       "Export finished, but 3 of 40 messages were not copied: the server sent no body for UID 3 in INBOX"},
      {"an item", {}, {}, true,
       "Export finished, but some virtual items were left out: item e1 of Calendar could not be fetched (gone)"},
      {"both", {}, {7}, true,
       "Export finished, but 1 of 40 messages was not copied: the server sent no body for UID 7 in INBOX; and some "
       "virtual items were left out: item e1 of Calendar could not be fetched (gone)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    runs::PassedOverMessages messages;
    messages.found(40);
    for (auto uid : c.messages_passed_over) messages.message("INBOX", uid);
    PassedOver items;
    if (c.item_passed_over) items.item("virtual_calendar", "e1", "gone");
    const Status end = items.outcome(c.run, "Export", messages.summary());
    EXPECT_EQ(end ? std::string() : end.error(), c.end);
  }
}

TEST(PassedOver, ItemsAreNamedByTheTitleTheListingGaveThem) {
  PassedOver items;
  const std::string long_title = std::string(79, 'x') + "\xC3\xA9" + "tail";
  items.titles("virtual_journals", {{"1-5c7e!141", "OneNote", "Weekly notes", "", "0 B"},
                                    {"1-77aa!9", "OneNote", "(No Title)", "", "0 B"},
                                    {"1-88bb!2", "OneNote", long_title, "", "0 B"}});
  items.item("virtual_journals", "1-5c7e!141", "gone");
  items.item("virtual_journals", "1-77aa!9", "gone");   // no title of its own: by id
  items.item("virtual_calendar", "1-5c7e!141", "gone");  // another folder's item
  items.item("virtual_journals", "1-88bb!2", "gone");   // cut before the character, never in it
  EXPECT_EQ(items.outcome({}, "Export").error(),
            "Export finished, but some virtual items were left out: item \"Weekly notes\" of Journals could not be "
            "fetched (gone); item 1-77aa!9 of Journals could not be fetched (gone); item 1-5c7e!141 of Calendar could "
            "not be fetched (gone); item \"" + std::string(79, 'x') + "...\" of Journals could not be fetched (gone)");
}

TEST(PassedOver, AFolderNameThatIsNoUtf8IsMended) {
  runs::PassedOverMessages messages;
  messages.found(1);
  messages.message("Entw\xFCrfe", 4);
  EXPECT_EQ(messages.summary(), "1 of 1 message was not copied: the server sent no body for UID 4 in Entw\xEF\xBF\xBD" "rfe");
}

}  // namespace
}  // namespace corvane::virtual_folders
