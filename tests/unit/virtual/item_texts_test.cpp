/*
 * Checks the text builders without any network: escaping and date conversion, whole event, contact
 * and task texts, the mail message that carries an item, and the rules that read a provider from a
 * server name. Item texts are compared byte by byte with a literal, handed to parse_item_text to
 * see what a real reader gets back, or both. The fixed kNow is passed wherever a text needs the
 * current time, which makes the DTSTAMP line predictable.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "imap_service/virtual/ical_text.h"
#include "imap_service/virtual/item_message.h"
#include "imap_service/virtual/item_texts.h"
#include "imap_service/virtual/virtual_kinds.h"
#include "item_parser.h"
#include "platform/base64/base64.h"

namespace corvane::virtual_folders {
namespace {

using namespace std::chrono;

// 2024-03-05 14:07:09 UTC.
const system_clock::time_point kNow = sys_days(year(2024) / 3 / 5) + hours(14) + minutes(7) + seconds(9);

// A CR LF turns into the two characters \n, while a lone CR vanishes. Text that already looks
// escaped is escaped again: the two characters \; become four, so that a reader gets back exactly
// what was put in.
TEST(IcalEscape, EscapesTextValuesCharacterByCharacter) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a;b,c\\d", "a\\;b\\,c\\\\d"},
      {"line one\r\nline two", "line one\\nline two"},
      {"lone\rreturn", "lonereturn"},
      {"", ""},
      {"colon: \"quoted\" stays", "colon: \"quoted\" stays"},
      {"\\;", "\\\\\\;"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
  };
  for (const auto& c : cases) EXPECT_EQ(ical_escape(c.in), c.out) << c.in;
  EXPECT_EQ(ical_escape(std::string(500, 'x')), std::string(500, 'x'));  // no folding
}

// An offset is subtracted to reach UTC: 01:00 at +05:30 is 19:30 of the day before. Time without
// an offset counts as UTC. A text too short to hold a date, or with none in it, gives kNow
// instead.
TEST(IcalDatetime, GivesUtcBasicFormAndAppliesOffsets) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"2024-03-05T14:07:09.0000000", "20240305T140709Z"},  // Graph: UTC without designator
      {"2024-03-05T14:07:09Z", "20240305T140709Z"},
      {"2024-03-05T14:07:09.123Z", "20240305T140709Z"},
      {"2024-03-05T14:07:09+05:30", "20240305T083709Z"},  // Google
      {"2024-03-05T01:00:00-08:00", "20240305T090000Z"},
      {"20240305T010000+0530", "20240304T193000Z"},  // Zoho, across midnight
      {"2024-12-31T23:30:00-01:00", "20250101T003000Z"},
      {"2024-03-05", "20240305T000000Z"},
      {"2024-03-05T14:07", "20240305T140700Z"},  // hours and minutes kept
      {"2024-03-05T14:07+01:00", "20240305T130700Z"},
      {"20240305T140709Z", "20240305T140709Z"},
      {"2024-13-05T14:07:09", "20241305T140709Z"},  // passed on as written
      {"", "20240305T140709Z"},
      {"2024-03", "20240305T140709Z"},
      {"no date", "20240305T140709Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(ical_datetime(c.in, kNow), c.out) << c.in;
}

TEST(ItemTexts, EventTextHasThirteenLinesAndParses) {
  EventValues v{"Team sync", "2024-03-05T14:00:00.0000000", "2024-03-05T15:00:00.0000000", "Room 1; floor 2",
                "<p>Agenda</p>\r\nfirst, second"};
  std::string text = event_text("AAMk/1=", v, kNow);
  // The last line has no CR LF after it, so whoever joins this text to something else must add the
  // break.
  EXPECT_EQ(text,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zentaro//Zentaro Corvane//EN\r\nBEGIN:VEVENT\r\n"
            "UID:AAMk/1=\r\nDTSTAMP:20240305T140709Z\r\nDTSTART:20240305T140000Z\r\nDTEND:20240305T150000Z\r\n"
            "SUMMARY:Team sync\r\nLOCATION:Room 1\\; floor 2\r\nDESCRIPTION:<p>Agenda</p>\\nfirst\\, second\r\n"
            "END:VEVENT\r\nEND:VCALENDAR");
  auto parsed = parse_item_text(text, ".ics");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  // The [] of the map inserts an empty text for an absent name, so a property that was not read
  // fails here as a plain mismatch.
  EXPECT_EQ(parsed.props["LOCATION"], "Room 1; floor 2");
  EXPECT_EQ(parsed.props["DESCRIPTION"], "<p>Agenda</p>\nfirst, second");
  EXPECT_EQ(parsed.props["UID"], "AAMk/1=");
}

// The fields are, in order, full name, first name, last name, e-mail, phone, company, title and
// URL. N puts the last name first. A first name of one blank is kept in N but does not count as a
// name for FN, which then takes the e-mail address. A comma is escaped in ORG and URL but stays
// bare in EMAIL.
TEST(ItemTexts, ContactLinesFollowTheFieldsThatAreSet) {
  struct Case {
    ContactFields fields;
    std::string text;
  } cases[] = {
      {{"Ana Ruiz", "Ana", "Ruiz", "ana@example.com", "+1 555", "", "", ""},
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ana Ruiz\r\nN:Ruiz;Ana;;;\r\nEMAIL;TYPE=PREF,INTERNET:ana@example.com\r\n"
       "TEL;TYPE=CELL:+1 555\r\nEND:VCARD"},
      {{"", "Ana", "", "", "", "", "", ""}, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ana\r\nN:;Ana;;;\r\nEND:VCARD"},
      {{"", "", "Ruiz", "", "", "", "", ""}, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ruiz\r\nN:Ruiz;;;;\r\nEND:VCARD"},
      // A vCard must have FN: the e-mail address stands in for a missing
      // name, and "Unnamed" for both.
      {{}, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Unnamed\r\nN:;;;;\r\nEND:VCARD"},
      {{"", " ", "", "bo@example.com", "", "", "", ""},
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:bo@example.com\r\nN:; ;;;\r\nEMAIL;TYPE=PREF,INTERNET:bo@example.com\r\n"
       "END:VCARD"},
      {{"Bo", "", "", "a,b@example.com", "", "Smith, Jones; Partners", "Lead", "https://x.example/a,b"},
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo\r\nN:;;;;\r\nEMAIL;TYPE=PREF,INTERNET:a,b@example.com\r\n"
       "ORG:Smith\\, Jones\\; Partners\r\nTITLE:Lead\r\nURL:https://x.example/a\\,b\r\nEND:VCARD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contact_text(c.fields), c.text);
    auto parsed = parse_item_text(contact_text(c.fields), ".vcf");
    EXPECT_TRUE(parsed.ok) << parsed.error << "\n" << c.text;
  }

  auto parsed = parse_item_text(contact_text(cases[0].fields), ".vcf");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.props["FN"], "Ana Ruiz");
  EXPECT_EQ(parsed.props["TEL"], "+1 555");
}

TEST(ItemTexts, StrictReadersTakeEveryTextAndReadBackItsValues) {
  // Control characters but the tab go; lines past 75 octets are folded,
  // never inside a character; an all-day event is dated, not timed.
  const std::string controls = std::string("Bell\a, form\f, tab\t, vt\v, nul") + '\0' + "\x7F" + "end";
  // Each piece is 18 bytes long, with a two-byte and a four-byte character, and 23 of them make
  // 414 bytes, enough for several folds. The semicolons also have to survive escaping and reading
  // back.
  std::string long_text;
  while (long_text.size() < 400) long_text += "Caf\xC3\xA9 \xF0\x9F\x8E\x89 notes; ";
  const std::string read_long = long_text;

  // A name such as "DTSTART;VALUE" stands for the VALUE parameter of that property. The end of an
  // all-day event is the first day after it: 31 December to 2 January covers two days, and an
  // event on 29 February 2024 without an end gets 1 March.
  struct Case {
    std::string name, text, ext;
    std::map<std::string, std::string> props;
  } cases[] = {
      {"controls in an event", event_text("e1", {controls, "2024-03-05T14:00:00", "", controls, controls}, kNow),
       ".ics",
       {{"SUMMARY", "Bell, form, tab\t, vt, nulend"}, {"LOCATION", "Bell, form, tab\t, vt, nulend"}}},
      {"long texts in an event", event_text(long_text, {long_text, "", "", long_text, long_text}, kNow), ".ics",
       {{"SUMMARY", read_long}, {"DESCRIPTION", read_long}, {"UID", read_long}}},
      {"google all-day event", event_text("g1", {"Holiday", "2024-03-05", "2024-03-06", "", "", true}, kNow), ".ics",
       {{"DTSTART", "20240305"}, {"DTSTART;VALUE", "DATE"}, {"DTEND", "20240306"}, {"DTEND;VALUE", "DATE"}}},
      {"graph all-day event over two days",
       event_text("m1", {"Trip", "2024-12-31T00:00:00.0000000", "2025-01-02T00:00:00.0000000", "", "", true}, kNow),
       ".ics", {{"DTSTART", "20241231"}, {"DTEND", "20250102"}}},
      {"all-day event without an end", event_text("z1", {"Day", "20240229", "", "", "", true}, kNow), ".ics",
       {{"DTSTART", "20240229"}, {"DTEND", "20240301"}}},
      {"controls and long texts in a task", task_text("t1", {controls, long_text, "completed", ""}, kNow), ".ics",
       {{"SUMMARY", "Bell, form, tab\t, vt, nulend"}, {"DESCRIPTION", read_long}}},
      {"controls and long texts in a contact",
       contact_text({controls, "", "", "a\x01@example.com", long_text, long_text, "", ""}), ".vcf",
       {{"FN", "Bell, form, tab\t, vt, nulend"}, {"EMAIL", "a@example.com"}, {"ORG", read_long}}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_item_text(c.text, c.ext);
    ASSERT_TRUE(parsed.ok) << c.name << ": " << parsed.error << "\n" << c.text;
    for (const auto& [key, value] : c.props) EXPECT_EQ(parsed.props[key], value) << c.name << " " << key;
  }
}

// A status that has no counterpart, such as "deferred" or an empty one, falls back to
// NEEDS-ACTION.
TEST(ItemTexts, TaskStatusAndDueLine) {
  struct Case {
    std::string status;
    std::string mapped;
  } statuses[] = {{"inProgress", "IN-PROCESS"}, {"IN_PROCESS", "IN-PROCESS"}, {"completed", "COMPLETED"},
                  {"Completed", "COMPLETED"},   {"notStarted", "NEEDS-ACTION"}, {"waitingOnOthers", "NEEDS-ACTION"},
                  {"deferred", "NEEDS-ACTION"}, {"needsAction", "NEEDS-ACTION"}, {"", "NEEDS-ACTION"}};
  for (const auto& c : statuses) EXPECT_EQ(task_status(c.status), c.mapped) << c.status;

  EXPECT_EQ(task_text("AAA/BBB", {"Buy milk, eggs", "", "completed", "2024-03-05T00:00:00.000Z"}, kNow),
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zentaro//Zentaro Corvane//EN\r\nBEGIN:VTODO\r\n"
            "UID:AAA/BBB\r\nDTSTAMP:20240305T140709Z\r\nDUE;VALUE=DATE:20240305\r\nSUMMARY:Buy milk\\, eggs\r\n"
            "DESCRIPTION:\r\nSTATUS:COMPLETED\r\nEND:VTODO\r\nEND:VCALENDAR");
  std::string undated = task_text("t1", {"Task Item", "", "notStarted", ""}, kNow);
  // SUMMARY directly after DTSTAMP shows that an empty due date leaves out the whole DUE line,
  // whereas an empty description above still gets its line.
  EXPECT_NE(undated.find("DTSTAMP:20240305T140709Z\r\nSUMMARY:Task Item\r\n"), std::string::npos);
  auto parsed = parse_item_text(undated, ".ics");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.props["component"], "VTODO");
}

TEST(ItemTexts, LineBreaksInProviderValuesNeverStartALine) {
  // The CR LF would begin a new property if it were copied as it is, and the bare LF would do so
  // for a lenient reader.
  const std::string hostile = "x\r\nATTENDEE:mailto:evil@example.com\nX";
  std::string event = event_text(hostile, {hostile, hostile, "", hostile, hostile}, kNow);
  std::string contact = contact_text({hostile, hostile, hostile, hostile, hostile, hostile, hostile, hostile});
  std::string task = task_text(hostile, {hostile, hostile, hostile, hostile}, kNow);
  for (const std::string* text : {&event, &contact, &task}) {
    EXPECT_EQ(text->find("\r\nATTENDEE"), std::string::npos) << *text;
    EXPECT_EQ(text->find("\nX"), std::string::npos) << *text;
    // Every line break is a CR LF.
    for (std::size_t at = text->find('\n'); at != std::string::npos; at = text->find('\n', at + 1)) {
      // Position 0 has no character before it, so the test stops here rather than let at - 1 wrap
      // around.
      ASSERT_GT(at, 0u);
      EXPECT_EQ((*text)[at - 1], '\r');
    }
  }
  for (auto [text, ext] : {std::pair{event, ".ics"}, {contact, ".vcf"}, {task, ".ics"}}) {
    auto parsed = parse_item_text(text, ext);
    ASSERT_TRUE(parsed.ok) << parsed.error << "\n" << text;
    // count is used because [] would insert the name it looks for.
    EXPECT_EQ(parsed.props.count("ATTENDEE"), 0u);
  }
}

TEST(ItemTexts, ZohoNamesAreTrimmedOfUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t Ana \xC2\xA0"), "Ana");
  // The literal is split because a hex escape takes in every hex digit that follows, and the A of
  // Ana is one.
  EXPECT_EQ(trim_white_space("\xE3\x80\x80" "Ana Ruiz\xE2\x80\x83"), "Ana Ruiz");
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space("caf\xC3\xA9"), "caf\xC3\xA9");
}

// Cuts out the lines between the blank line after Content-Disposition and the closing boundary,
// joins them and decodes the result. The attachment must be the last part, and both marks must be
// present for the positions to mean anything.
std::string decoded_attachment(const std::string& message) {
  std::size_t start = message.find("\r\n\r\n", message.find("Content-Disposition")) + 4;
  std::size_t end = message.rfind("\r\n--boundary_v1--");
  std::string lines = message.substr(start, end - start), joined;
  for (std::size_t at = 0; at < lines.size();) {
    std::size_t eol = lines.find("\r\n", at);
    std::string line = lines.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
    EXPECT_LE(line.size(), 76u);
    joined += line;
    // The break before the boundary was cut off with it, so the last line has no CR LF of its own.
    if (eol == std::string::npos) break;
    at = eol + 2;
  }
  return base64::decode(joined).value_or("<not base64>");
}

TEST(ItemMessage, WrapsTheItemAsABase64Attachment) {
  auto kind = virtual_item_kind("virtual_calendar");
  ASSERT_TRUE(kind);
  std::string message =
      build_virtual_item_message(kind->migration_label, "x", kind->file_name, kind->folder_id);
  EXPECT_EQ(message,
            "Subject: Calendar Appointment\r\nX-Zentaro-Virtual-Type: virtual_calendar\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"boundary_v1\"\r\n\r\n--boundary_v1\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n\r\nThis is an exported Calendar Appointment item.\r\n\r\n"
            "--boundary_v1\r\nContent-Type: application/octet-stream; name=\"event.ics\"\r\n"
            "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"event.ics\"\r\n\r\n"
            "eA==\r\n--boundary_v1--");

  // Base64 turns three bytes into four characters: 57 bytes fill one line of 76, byte 58 starts a
  // second line of 4, and 200 bytes are three full lines plus 29 bytes, which take 40 characters.
  struct Case {
    std::size_t bytes;
    std::vector<std::size_t> line_lengths;
  } cases[] = {{57, {76}}, {58, {76, 4}}, {200, {76, 76, 76, 40}}};
  for (const auto& c : cases) {
    std::string item(c.bytes, 'a');
    item[0] = '\xC3';  // any bytes travel
    std::string m = build_virtual_item_message("Contact Info", item, "contact.vcf", "virtual_contacts");
    EXPECT_EQ(decoded_attachment(m), item);
    std::size_t start = m.find("\r\n\r\n", m.find("Content-Disposition")) + 4;
    std::vector<std::size_t> lengths;
    // No base64 line can start with "--", since the hyphen is not in its alphabet, so this stops
    // at the boundary.
    for (std::size_t at = start; m.compare(at, 2, "--") != 0;) {
      std::size_t eol = m.find("\r\n", at);
      lengths.push_back(eol - at);
      at = eol + 2;
    }
    EXPECT_EQ(lengths, c.line_lengths) << c.bytes;
  }
}

// Names are matched by their case: "Outlook.com" is not taken for Microsoft and ends up with
// Google, the kind for all that is left. Outlook is looked for before Zoho. The region is what
// follows the last "zoho.", hence "eu" for "zoho.in.zoho.eu", and "com" when there is no "zoho."
// at all.
TEST(VirtualKinds, ProviderRuleAndZohoRegion) {
  struct Case {
    std::string server;
    RestProviderKind kind;
    std::string region;
    std::vector<std::string_view> migrated;
  } cases[] = {
      {"outlook.office365.com", RestProviderKind::Microsoft, "", {kCalendar, kContacts, kTasks, kJournals}},
      {"imap.zoho.outlook.com", RestProviderKind::Microsoft, "", {kCalendar, kContacts, kTasks, kJournals}},
      {"imap.gmail.com", RestProviderKind::Google, "", {kCalendar, kContacts, kTasks}},
      {"IMAP.GMAIL.COM", RestProviderKind::Google, "", {}},
      {"Outlook.com", RestProviderKind::Google, "", {}},
      {"imap.example.org", RestProviderKind::Google, "", {}},
      {"imap.zoho.eu", RestProviderKind::Zoho, "eu", {}},
      {"imappro.zoho.com.au", RestProviderKind::Zoho, "com.au", {}},
      {"zoho-mail.example", RestProviderKind::Zoho, "com", {}},
      {"imap.zoho.", RestProviderKind::Zoho, "", {}},
      {"zoho.in.zoho.eu", RestProviderKind::Zoho, "eu", {}},
  };
  for (const auto& c : cases) {
    auto p = rest_provider(c.server);
    EXPECT_EQ(p.kind, c.kind) << c.server;
    EXPECT_EQ(p.zoho_region, c.region) << c.server;
    EXPECT_EQ(migration_virtual_folders(c.server), c.migrated) << c.server;
  }
  for (std::string_view id : {"virtual_", "Virtual_calendar", "virtual_calendar ", "virtual_notes", ""}) {
    EXPECT_FALSE(virtual_item_kind(id)) << id;
  }
  EXPECT_EQ(virtual_item_kind("virtual_journals")->file_name, "note.txt");
  EXPECT_EQ(virtual_item_kind("virtual_tasks")->migration_label, "Task Item");
}

}  // namespace
}  // namespace corvane::virtual_folders
