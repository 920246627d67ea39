#pragma once
// The texts of virtual items, built from the values a provider gave: an
// iCalendar event, a vCard 3.0 contact and an iCalendar task. Lines end in
// CR LF except the last and are folded past 75 octets; no provider value can
// start a line of its own or put a control character into one.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::virtual_folders {

struct EventValues {
  std::string summary;
  std::string start;  // provider date-time texts
  std::string end;
  std::string location;
  std::string description;
  // An event of whole days: its start and end are dates, written as such.
  bool all_day = false;
  // A recurring event: its RRULE, EXRULE, RDATE and EXDATE content lines
  // (RFC 5545), and the days (provider date texts) whose occurrence its
  // provider cancelled, written as EXDATE at the time of DTSTART.
  std::vector<std::string> recurrence = {};
  std::vector<std::string> cancelled_days = {};
};

struct ContactFields {
  // When empty: the given and family name, else the e-mail address, else
  // "Unnamed" (a vCard must have a formatted name).
  std::string formatted_name;
  std::string given_name;
  std::string family_name;
  std::string email;
  std::string phone;
  std::string organisation;
  std::string job_title;
  std::string web_address;
  std::string uid = {};  // the provider's contact id; empty: no UID line
};

struct TaskValues {
  std::string title;
  std::string description;
  std::string status;  // the provider's status text
  // The day the task is due (a provider date or date-time text whose date
  // is the day the provider shows); empty: no DUE line.
  std::string due;
};

std::string event_text(std::string_view uid, const EventValues& v, std::chrono::system_clock::time_point now);
std::string contact_text(const ContactFields& f);
std::string task_text(std::string_view uid, const TaskValues& v, std::chrono::system_clock::time_point now);

// "IN-PROCESS" for inprogress and in_process, "COMPLETED" for completed (in
// any letter case), else "NEEDS-ACTION".
std::string_view task_status(std::string_view provider_status);

// A content line that says when an event recurs: RRULE, EXRULE, RDATE or
// EXDATE (any letter case), with its parameters and value.
bool is_recurrence_line(std::string_view line);

// The text with white space trimmed at both ends (ASCII and the Unicode
// spaces).
std::string trim_white_space(std::string_view text);

}  // namespace corvane::virtual_folders
