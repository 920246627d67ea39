// The Message-ID as the one reader of the field reads it: from the header
// section alone, the first field of that name in any case, unfolded and
// trimmed, angle brackets kept.
#include "platform/mime/message_id.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::mime {
namespace {

// One row of the table: a message as raw bytes and what the reader must answer for it.
struct IdCase {
  const char* what;
  // Line ends are written out in each row, since CR LF and bare LF must read alike.
  std::string message;
  // nullopt stands both for a missing field and for one whose value is empty after trimming, so
  // the two look the same to a caller.
  std::optional<std::string> id;
};

// Unfolding takes out only the line end: "<a@b", CR LF, tab, "c>" reads as "<a@b", tab, "c>", and
// "<many", LF, two blanks, "@test>" keeps both blanks. Blanks are trimmed at the outer ends alone.
// The first field of the name settles the answer even when it is empty, so a filled second one is
// not used in its place. A line that starts with a blank belongs to the field before it, whatever
// it reads like.
const IdCase kIdCases[] = {
    {"a field among others", "From: a@b\r\nMessage-ID: <x1@test>\r\n\r\nbody", "<x1@test>"},
    {"LF line ends, no blank after the colon", "message-id:<x2@test>\nSubject: s\n\n", "<x2@test>"},
    {"the name in any case", "mEsSaGe-Id: <mixed@test>\r\n\r\n", "<mixed@test>"},
    {"blanks before the colon", "Message-ID \t: <spaced@test>\r\n\r\n", "<spaced@test>"},
    {"folded onto the next line, outer blanks trimmed", "MESSAGE-ID:\r\n  <folded@test>  \r\nX: y\r\n\r\n",
     "<folded@test>"},
    {"folded inside the value: only the line end goes", "Message-ID: <a@b\r\n\tc>\r\n\r\n", "<a@b\tc>"},
    {"folded over several lines with LF ends", "Message-ID:\n <many\n  @test>\nX: y\n\n", "<many  @test>"},
    {"trailing blanks", "Message-ID: <a@b>  \t\r\n\r\n", "<a@b>"},
    {"the first field counts", "Message-ID: <first@test>\r\nMessage-ID: <second@test>\r\n\r\n", "<first@test>"},
    {"an empty first field counts too", "Message-ID:   \r\nMessage-ID: <second@test>\r\n\r\n", std::nullopt},
    {"empty", "Message-ID:   \r\n\r\n", std::nullopt},
    {"a comment beside the id stays", "Message-ID: <a@b> (comment)\r\n\r\n", "<a@b> (comment)"},
    {"without angle brackets", "Message-ID: bare@test\r\n\r\n", "bare@test"},
    {"encoded words are not decoded", "Message-ID: <=?utf-8?q?a?=@test>\r\n\r\n", "<=?utf-8?q?a?=@test>"},
    {"in the body only", "Subject: s\r\n\r\nMessage-ID: <in-the-body@test>\r\n", std::nullopt},
    {"in the body only, LF line ends", "Subject: s\n\nMessage-ID: <in-the-body@test>\n", std::nullopt},
    {"no header section at all", "\r\nMessage-ID: <after-blank@test>\r\n", std::nullopt},
    {"a continuation line of another field", "Subject: s\r\n X-Message-ID: <continuation@test>\r\n\r\n",
     std::nullopt},
    {"a continuation line that reads like the field", "Subject: s\r\n Message-ID: <also@test>\r\n\r\n",
     std::nullopt},
    {"another field that ends in the name", "X-Message-ID: <other@test>\r\n\r\n", std::nullopt},
    {"a resent one", "Resent-Message-ID: <r@test>\r\n\r\n", std::nullopt},
    {"a longer name", "Message-IDs: <plural@test>\r\n\r\n", std::nullopt},
    {"after a line that is no field", "garbage\r\nMessage-ID: <after-garbage@test>\r\n\r\n", "<after-garbage@test>"},
    // A header section alone, as BODY[HEADER] answers it.
    {"a header section with its blank line", "Subject: s\r\nMessage-ID: <head@test>\r\n\r\n", "<head@test>"},
    {"a header section without its blank line", "Subject: s\r\nMessage-ID: <head@test>\r\n", "<head@test>"},
    {"no line end after the value", "Message-ID: <no-body@test>", "<no-body@test>"},
    {"folded at the very end", "Message-ID:\r\n <end@test>", "<end@test>"},
    {"nothing", "", std::nullopt},
};

// Each row goes straight to header_message_id with no parsing beforehand, so the rows also fix
// what happens to broken input, such as a line without a colon or a value that ends with the text.
TEST(HeaderMessageId, ReadsTheFirstFieldOfTheHeaderSection) {
  for (const IdCase& c : kIdCases) EXPECT_EQ(header_message_id(c.message), c.id) << c.what;
}

}  // namespace
}  // namespace corvane::mime
