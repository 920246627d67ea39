// The harness's reader of IMAP commands and responses: a unit runs over its
// literals (synchronising, LITERAL+, LITERAL-, BINARY), so a MULTIAPPEND
// with several messages is one command and nothing inside a literal is
// taken for a command; the units tile the stream whatever pieces it comes
// in; the events say when the name is known and where a synchronising
// literal waits for the server.
#include <gtest/gtest.h>

#include "imap_command_reader.h"

namespace corvane::testing {
namespace {

struct Expected {
  std::string tag, name;
  std::size_t literals = 0, synchronising = 0;
};

struct Case {
  std::string what, bytes;
  std::vector<Expected> units;
  std::vector<std::string> pieces = {};  // the bytes in these pieces too, when given
};

const std::string kDate = "\"01-Jan-2024 10:00:00 +0000\"";

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"a line", "a1 NOOP\r\n", {{"a1", "NOOP"}}},
      {"the name in upper case, UID with the next word", "a2 uid fetch 1:* (FLAGS)\r\na3 Uid Store 4 +FLAGS (\\Seen)\r\n",
       {{"a2", "UID FETCH"}, {"a3", "UID STORE"}}},
      {"synchronising literals", "a4 LOGIN {4}\r\nuser {6}\r\nsecret\r\n", {{"a4", "LOGIN", 2, 2}}},
      {"a LITERAL+ APPEND", "a5 APPEND INBOX (\\Seen) " + kDate + " {7+}\r\nHello\r\n\r\n",
       {{"a5", "APPEND", 1, 0}}},
      {"a MULTIAPPEND of three, then a command",
       "a6 APPEND Box (\\Seen) " + kDate + " {5+}\r\nhello (\\Flagged) {3+}\r\nabc {4+}\r\nwxyz\r\na7 NOOP\r\n",
       {{"a6", "APPEND", 3, 0}, {"a7", "NOOP"}}},
      {"a MULTIAPPEND with synchronising literals", "a8 APPEND Box {5}\r\nhello {3}\r\nabc\r\n",
       {{"a8", "APPEND", 2, 2}}},
      {"a literal holding line ends, tags and braces",
       "b1 APPEND Box {30+}\r\nb2 LOGOUT\r\nb3 APPEND X {9}\r\n\r\n\r\nb4 NOOP\r\n",
       {{"b1", "APPEND", 1, 0}, {"b4", "NOOP"}}},
      {"an empty literal, LITERAL- and a BINARY literal",
       "b5 APPEND Box {0+}\r\n {2-}\r\nab ~{3+}\r\nx" + std::string(1, '\0') + "y\r\n",
       {{"b5", "APPEND", 3, 0}}},
      {"braces that end no line", "b6 SEARCH SUBJECT \"{5}\" ALL\r\nb7 NOOP {x}\r\n", {{"b6", "SEARCH"}, {"b7", "NOOP"}}},
      {"a line split across reads", "c1 SELECT INBOX\r\nc2 NOOP\r\n", {{"c1", "SELECT"}, {"c2", "NOOP"}},
       {"c1 SEL", "ECT INB", "OX\r", "\nc2", " NOOP\r\n"}},
      {"a literal split across reads, its mark too",
       "c3 APPEND Box {10+}\r\n0123456789 {2+}\r\nab\r\n", {{"c3", "APPEND", 2, 0}},
       {"c3 APPEND Box {1", "0+", "}\r", "\n01234", "56789 {2+}\r\n", "a", "b\r\n"}},
      {"the DONE after an IDLE", "d1 IDLE\r\nDONE\r\n", {{"d1", "IDLE"}, {"DONE", ""}}},
      {"a server's FETCH with a literal, and its completion",
       "* 1 FETCH (UID 5 BODY[] {12}\r\nHello\r\nWorld)\r\n+ Ready\r\ne1 OK Done\r\n",
       {{"*", "1", 1, 1}, {"+", "READY"}, {"e1", "OK"}}},
  };
  return all;
}

void expect_units(const std::vector<ImapUnit>& got, const Case& c, const std::string& how) {
  SCOPED_TRACE(c.what + ", " + how);
  ASSERT_EQ(got.size(), c.units.size());
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].tag, c.units[i].tag) << i;
    EXPECT_EQ(got[i].name, c.units[i].name) << i;
    EXPECT_EQ(got[i].literals, c.units[i].literals) << i;
    EXPECT_EQ(got[i].synchronising, c.units[i].synchronising) << i;
    // The units follow one another with no gap, up to the last byte.
    EXPECT_EQ(got[i].begin, at) << i;
    EXPECT_GT(got[i].end, got[i].begin) << i;
    at = got[i].end;
  }
  EXPECT_EQ(at, c.bytes.size());
}

TEST(ImapCommandReader, UnitsRunOverTheirLiteralsWhateverPiecesTheyComeIn) {
  for (const auto& c : cases()) {
    expect_units(units_in({c.bytes}), c, "at once");
    std::vector<std::string> bytes;
    for (char ch : c.bytes) bytes.push_back(std::string(1, ch));
    expect_units(units_in(bytes), c, "a byte at a time");
    if (!c.pieces.empty()) {
      std::string joined;
      for (const auto& p : c.pieces) joined += p;
      ASSERT_EQ(joined, c.bytes) << c.what;
      expect_units(units_in(c.pieces), c, "in the pieces given");
    }
  }
}

// A synchronising MULTIAPPEND read a byte at a time: the name is known once
// the first line has come, each "{n}\r\n" is where the client waits for the
// server, and the command ends after its last line end; before its first
// line is whole, none of its bytes count as named.
TEST(ImapCommandReader, EventsComeWhereTheNameIsKnownTheClientWaitsAndTheCommandEnds) {
  const std::string first = "f1 NOOP\r\n";
  const std::string line1 = "f2 APPEND Box {5}\r\n", lit1 = "hello", line2 = " {3}\r\n", lit2 = "abc", end = "\r\n";
  const std::string bytes = first + line1 + lit1 + line2 + lit2 + end;
  ImapCommandReader reader;
  std::vector<ImapUnitEvent> events;
  std::vector<std::uint64_t> named_through;
  for (char ch : bytes) {
    for (auto& e : reader.read(std::string_view(&ch, 1))) events.push_back(e);
    named_through.push_back(reader.named_through());
  }
  using K = ImapUnitEvent::Kind;
  const std::uint64_t f2 = first.size();
  struct Want {
    K kind;
    std::uint64_t at;
    std::string tag;
  };
  const std::vector<Want> want = {
      {K::Named, first.size(), "f1"},
      {K::Ended, first.size(), "f1"},
      {K::Named, f2 + line1.size(), "f2"},
      {K::AwaitsServer, f2 + line1.size(), "f2"},
      {K::AwaitsServer, f2 + line1.size() + lit1.size() + line2.size(), "f2"},
      {K::Ended, bytes.size(), "f2"},
  };
  ASSERT_EQ(events.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(events[i].kind, want[i].kind) << i;
    EXPECT_EQ(events[i].at, want[i].at) << i;
    EXPECT_EQ(events[i].unit.tag, want[i].tag) << i;
  }
  EXPECT_EQ(events[3].unit.name, "APPEND");
  // Within f2's first line nothing of it counts as named; after it, all.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint64_t read = i + 1;
    const bool in_first_line = (read > 0 && read < first.size()) || (read > f2 && read < f2 + line1.size());
    const std::uint64_t expected = in_first_line ? (read < first.size() ? 0 : f2) : read;
    EXPECT_EQ(named_through[i], expected) << "after " << read << " bytes";
  }
}

}  // namespace
}  // namespace corvane::testing
