/*
 * Assembles events, contacts and tasks as calendar or vCard text, one property after another in a
 * single string. Provider values pass through ical_escape, single_line or a date helper on the way
 * in, so the CR LF pairs in the string are those written here. Folding comes last, over the whole
 * string, because a line's length includes its property name and parameters.
 */
#include "imap_service/virtual/item_texts.h"

#include <array>

#include "imap_service/virtual/ical_text.h"
#include "platform/ascii_case.h"

namespace corvane::virtual_folders {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kCalendarHead =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zentaro//Zentaro Corvane//EN\r\n";

// Length of the white-space character at the start of text, 0 when none.
std::size_t white_space_length(std::string_view text) {
  if (text.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(text[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  static constexpr std::array<std::string_view, 20> kWide = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
      "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", ""};
  for (auto w : kWide) {
    if (!w.empty() && text.substr(0, w.size()) == w) return w.size();
  }
  return 0;
}

}  // namespace

bool is_recurrence_line(std::string_view line) {
  for (std::string_view name : {"RRULE", "EXRULE", "RDATE", "EXDATE"}) {
    // The length test keeps the read of the next character in bounds, and that character must end
    // the name: "RRULE:FREQ=DAILY" passes, while "RRULE" alone and "RDATES:" do not.
    if (line.size() > name.size() && ascii::iequals(line.substr(0, name.size()), name) &&
        (line[name.size()] == ':' || line[name.size()] == ';')) {
      return true;
    }
  }
  return false;
}

std::string trim_white_space(std::string_view text) {
  while (std::size_t n = white_space_length(text)) text.remove_prefix(n);
  // From the end: try every start of a character that could be white space.
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
      std::string_view tail = text.substr(text.size() - len);
      // The tail must be one white-space character and nothing more. In "a b" the two-byte tail "
      // b" starts with a space, but its length 1 is not 2, so the text stays whole.
      if (white_space_length(tail) == len) {
        text.remove_suffix(len);
        trimmed = true;
        break;
      }
    }
  }
  return std::string(text);
}

std::string event_text(std::string_view uid, const EventValues& v, std::chrono::system_clock::time_point now) {
  std::string out(kCalendarHead);
  out += "BEGIN:VEVENT\r\n";
  out += "UID:" + single_line(uid) + "\r\n";
  out += "DTSTAMP:" + utc_basic(now) + "\r\n";
  if (v.all_day) {
    // Dates in no time zone: the day the provider shows, for every reader.
    const std::string start = ical_date(v.start, now);
    std::string end = ical_date(v.end, now);
    // DTEND is the first day after the event, so it must lie past the start: start and end both
    // 20240501 give an end of 20240502. Comparing the strings compares the dates, as both have
    // eight digits. An empty end is tested by itself because ical_date turns it into today's date,
    // which could pass for a real end.
    if (v.end.empty() || end <= start) end = next_day(start);
    out += "DTSTART;VALUE=DATE:" + start + "\r\n";
    out += "DTEND;VALUE=DATE:" + end + "\r\n";
  } else {
    out += "DTSTART:" + ical_datetime(v.start, now) + "\r\n";
    // No end: the event ends at its start (RFC 5545), not at the export.
    if (!v.end.empty()) out += "DTEND:" + ical_datetime(v.end, now) + "\r\n";
  }
  for (const std::string& line : v.recurrence) {
    // Lines of other names are left out, so this list cannot add a different property to the
    // event. The rest is not escaped, because ";" and "," are part of the rule's own syntax.
    if (is_recurrence_line(line)) out += single_line(line) + "\r\n";
  }
  for (const std::string& day : v.cancelled_days) {
    if (v.all_day) {
      out += "EXDATE;VALUE=DATE:" + ical_date(day, now) + "\r\n";
    } else {
      // From position 8 on, the UTC form of the start is its time: day 2024-05-08 with start
      // 2024-05-01T09:00:00Z gives 20240508T090000Z.
      out += "EXDATE:" + ical_date(day, now) + ical_datetime(v.start, now).substr(8) + "\r\n";
    }
  }
  out += "SUMMARY:" + ical_escape(v.summary) + "\r\n";
  out += "LOCATION:" + ical_escape(v.location) + "\r\n";
  out += "DESCRIPTION:" + ical_escape(v.description) + "\r\n";
  out += "END:VEVENT\r\nEND:VCALENDAR";
  return folded_lines(out);
}

std::string contact_text(const ContactFields& f) {
  std::string formatted = f.formatted_name;
  // Trimming removes the joining space when a name is missing: an empty given name with "Lee"
  // gives "Lee", and two empty names give an empty text, which lets the e-mail address take over.
  if (formatted.empty()) formatted = trim_white_space(f.given_name + " " + f.family_name);
  if (formatted.empty()) formatted = trim_white_space(f.email);
  if (formatted.empty()) formatted = "Unnamed";
  std::string out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
  if (!f.uid.empty()) out += "UID:" + single_line(f.uid) + "\r\n";
  auto line = [&](std::string_view name, const std::string& value) {
    if (!value.empty()) out.append(name).append(ical_escape(value)).append(kCrLf);
  };
  line("FN:", formatted);
  // The bare semicolons separate the five parts of N, the last three left empty, so each name is
  // escaped by itself and not the joined value.
  out += "N:" + ical_escape(f.family_name) + ";" + ical_escape(f.given_name) + ";;;\r\n";
  if (!f.email.empty()) out += "EMAIL;TYPE=PREF,INTERNET:" + single_line(f.email) + "\r\n";
  line("TEL;TYPE=CELL:", f.phone);
  line("ORG:", f.organisation);
  line("TITLE:", f.job_title);
  line("URL:", f.web_address);
  out += "END:VCARD";
  return folded_lines(out);
}

// The results are string literals, so the returned view stays valid after the local lower-case
// copy is gone.
std::string_view task_status(std::string_view provider_status) {
  std::string lower = ascii::lower(provider_status);
  if (lower == "inprogress" || lower == "in_process") return "IN-PROCESS";
  if (lower == "completed") return "COMPLETED";
  return "NEEDS-ACTION";
}

// Summary and description are written even when empty, unlike the optional lines of a contact. The
// due day is tested for being empty first, since ical_date would otherwise make the task due on
// the day of the export.
std::string task_text(std::string_view uid, const TaskValues& v, std::chrono::system_clock::time_point now) {
  std::string out(kCalendarHead);
  out += "BEGIN:VTODO\r\n";
  out += "UID:" + single_line(uid) + "\r\n";
  out += "DTSTAMP:" + utc_basic(now) + "\r\n";
  // A due is a day, not an instant: as a date it is that day in every zone.
  if (!v.due.empty()) out += "DUE;VALUE=DATE:" + ical_date(v.due, now) + "\r\n";
  out += "SUMMARY:" + ical_escape(v.title) + "\r\n";
  out += "DESCRIPTION:" + ical_escape(v.description) + "\r\n";
  out.append("STATUS:").append(task_status(v.status)).append(kCrLf);
  out += "END:VTODO\r\nEND:VCALENDAR";
  return folded_lines(out);
}

}  // namespace corvane::virtual_folders
