/*
 * Checks how a message is recognised as a duplicate or as carrying attachments, and how
 * screen_message joins the two tests into one verdict. The first tests call duplicate_key and
 * looks_like_attachment directly; the fixture tests then send several messages through
 * screen_message with one shared set of seen keys. That set is the only memory between calls, so
 * the order of the calls in a test decides which copy is kept.
 */
#include "imap_service/runs/message_screening.h"

#include <gtest/gtest.h>

namespace corvane::runs {
namespace {

const std::string kHeaderA = "From: a@example.com\r\nMessage-ID: <one@example.com>\r\nSubject: x\r\n\r\n";

TEST(DuplicateKey, MessageIdValueUnchangedWhateverTheFieldCase) {
  EXPECT_EQ(duplicate_key(kHeaderA, "INBOX", 7), "<one@example.com>");
  EXPECT_EQ(duplicate_key(std::string("message-id: <Two@Example.com>\r\n\r\n"), "INBOX", 7),
            "<Two@Example.com>");
  // Of two Message-ID fields the first one counts, and its whole value is the key, comment
  // included.
  EXPECT_EQ(duplicate_key(std::string("MESSAGE-ID: <a@b> (comment)\r\nMessage-ID: <second@b>\r\n\r\n"),
                          "INBOX", 7),
            "<a@b> (comment)");
}

// The key is the Message-ID as mime::header_message_id reads it: unfolded,
// its outer blanks gone, nothing decoded.
TEST(DuplicateKey, MessageIdValueIsUnfoldedAndTrimmed) {
  struct Case {
    std::string header, key;
  } cases[] = {
      {"Message-ID: <a@b>  \r\n\r\n", "<a@b>"},
      {"Message-ID: <a@b>\t\r\n\r\n", "<a@b>"},
      {"Message-ID:<a@b>\r\n\r\n", "<a@b>"},
      {"Message-ID:\r\n <folded@b> \r\n\r\n", "<folded@b>"},
      {"Message-ID: <=?utf-8?q?a?=@b>\r\n\r\n", "<=?utf-8?q?a?=@b>"},
  };
  // The folder and UID given here must not show in the key, as they serve only when there is no
  // Message-ID.
  for (const auto& c : cases) EXPECT_EQ(duplicate_key(c.header, "INBOX", 1), c.key) << c.header;
  // So two ids that differ only by a trailing blank are one key.
  EXPECT_EQ(duplicate_key(std::string("Message-ID: <one@example.com> \r\n\r\n"), "INBOX", 1),
            duplicate_key(kHeaderA, "INBOX", 1));
}

TEST(DuplicateKey, WithoutMessageIdFolderAndUid) {
  // The folder name, an underscore and the UID; the name goes in as it is, blanks and brackets
  // included.
  EXPECT_EQ(duplicate_key(std::string("From: a@example.com\r\nSubject: x\r\n\r\n"), "[Gmail]/Sent Mail", 42),
            "[Gmail]/Sent Mail_42");
  // An empty Message-ID is none.
  EXPECT_EQ(duplicate_key(std::string("Message-ID: \r\nSubject: x\r\n\r\n"), "INBOX", 3), "INBOX_3");
}

TEST(DuplicateKey, NoHeaderSectionOrOneThatDoesNotParseNoKey) {
  // No key at all differs from the folder and UID key: without a readable header the message
  // cannot be compared with others.
  EXPECT_EQ(duplicate_key(std::nullopt, "INBOX", 1), std::nullopt);
  EXPECT_EQ(duplicate_key(std::string("garbage without a colon\r\n\r\n"), "INBOX", 1), std::nullopt);
}

TEST(LooksLikeAttachment, WordsAnywhereInTheStructure) {
  // The words are looked for in any letter case and anywhere in the text: MIXED as a subtype here,
  // ATTACHMENT as a disposition next, and then Mixed inside a boundary string, which counts just
  // as well.
  EXPECT_TRUE(looks_like_attachment("(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 3 1) \"MIXED\" (\"BOUNDARY\" \"b\")"));
  EXPECT_TRUE(looks_like_attachment("\"application\" \"pdf\" (\"ATTACHMENT\" (\"filename\" \"a.pdf\"))"));
  EXPECT_TRUE(looks_like_attachment("\"alternative\" (\"boundary\" \"==Mixed==\")"));
  EXPECT_FALSE(looks_like_attachment("\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 3 1"));
  EXPECT_FALSE(looks_like_attachment("\"alternative\" (\"boundary\" \"b1\")"));
}

// GoogleTest builds a new fixture for each test, so seen starts empty and the filters start at
// their defaults; within one test both carry over from call to call.
struct ScreeningFixture : ::testing::Test {
  FilterSettings filters;
  SeenKeys seen;
  ScreeningAnswer answer(std::string header, std::optional<std::string> structure = std::nullopt) {
    return ScreeningAnswer{std::move(header), std::move(structure)};
  }
};

TEST_F(ScreeningFixture, DuplicatesAcrossFoldersFirstWins) {
  filters.remove_duplicates = true;
  EXPECT_EQ(screen_message(answer(kHeaderA), "INBOX", 1, filters, seen), ScreenVerdict::Keep);
  EXPECT_EQ(screen_message(answer(kHeaderA), "All Mail", 9, filters, seen), ScreenVerdict::ScreenedOut);
  // Case matters: a differently written id is another key.
  EXPECT_EQ(screen_message(answer("Message-ID: <ONE@example.com>\r\n\r\n"), "All Mail", 10, filters, seen),
            ScreenVerdict::Keep);
  // Without Message-ID the key is folder and UID: the same UID in another folder passes.
  EXPECT_EQ(screen_message(answer("Subject: s\r\n\r\n"), "INBOX", 5, filters, seen), ScreenVerdict::Keep);
  EXPECT_EQ(screen_message(answer("Subject: s\r\n\r\n"), "Sent", 5, filters, seen), ScreenVerdict::Keep);
  // The third message without an id repeats the key INBOX_5 and is refused, whereas Sent_5 above
  // was new.
  EXPECT_EQ(screen_message(answer("Subject: s\r\n\r\n"), "INBOX", 5, filters, seen),
            ScreenVerdict::ScreenedOut);
}

TEST_F(ScreeningFixture, KeyEntersSeenKeysEvenWhenTheAttachmentTestScreensOut) {
  filters.remove_duplicates = true;
  filters.exclude_attachments = true;
  // The duplicate test runs first and records the key, and only then does the word mixed screen
  // the message out. A later copy is thus refused although no copy was kept; its structure, plain,
  // would have passed the attachment test.
  EXPECT_EQ(screen_message(answer(kHeaderA, "\"mixed\""), "INBOX", 1, filters, seen),
            ScreenVerdict::ScreenedOut);
  EXPECT_EQ(seen.count("<one@example.com>"), 1u);
  // Now a duplicate: screened out by the first test.
  EXPECT_EQ(screen_message(answer(kHeaderA, "\"plain\""), "Sent", 2, filters, seen),
            ScreenVerdict::ScreenedOut);
}

TEST_F(ScreeningFixture, MessagesWithAnEmptyMessageIdAreNoDuplicatesOfEachOther) {
  filters.remove_duplicates = true;
  // The three keys are INBOX_1, INBOX_2 and Sent_1. Were the empty value itself the key, the
  // second and third messages would be lost as duplicates.
  EXPECT_EQ(screen_message(answer("Message-ID:\r\n\r\n"), "INBOX", 1, filters, seen), ScreenVerdict::Keep);
  EXPECT_EQ(screen_message(answer("Message-ID: \r\n\r\n"), "INBOX", 2, filters, seen), ScreenVerdict::Keep);
  EXPECT_EQ(screen_message(answer("Message-ID:\r\n\r\n"), "Sent", 1, filters, seen), ScreenVerdict::Keep);
}

TEST_F(ScreeningFixture, UnparsableHeaderPassesAndAddsNoKey) {
  filters.remove_duplicates = true;
  // The same message is sent twice and kept both times: with no key there is nothing to compare,
  // and the doubt is settled in favour of keeping it.
  EXPECT_EQ(screen_message(answer("garbage\r\n\r\n"), "INBOX", 1, filters, seen), ScreenVerdict::Keep);
  EXPECT_EQ(screen_message(answer("garbage\r\n\r\n"), "INBOX", 1, filters, seen), ScreenVerdict::Keep);
  EXPECT_TRUE(seen.empty());
}

TEST_F(ScreeningFixture, AttachmentTestOnlyWithStructureAndOption) {
  // The structure names mixed, but the option is still off, so it has no effect.
  EXPECT_EQ(screen_message(answer(kHeaderA, "\"mixed\""), "INBOX", 1, filters, seen), ScreenVerdict::Keep);
  filters.exclude_attachments = true;
  EXPECT_EQ(screen_message(answer(kHeaderA, "\"mixed\""), "INBOX", 1, filters, seen),
            ScreenVerdict::ScreenedOut);
  // With the option on but no structure at hand, the message is kept.
  EXPECT_EQ(screen_message(ScreeningAnswer{kHeaderA, std::nullopt}, "INBOX", 1, filters, seen),
            ScreenVerdict::Keep);
  EXPECT_TRUE(seen.empty());  // duplicate screening off: no key recorded
}

}  // namespace
}  // namespace corvane::runs
