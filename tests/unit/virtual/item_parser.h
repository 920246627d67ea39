#pragma once
// Parses an iCalendar or vCard text with real parsers (Python's icalendar
// and vobject, from Debian) and gives the properties as they read them.
#include <map>
#include <string>

namespace corvane::virtual_folders {

struct ParsedItem {
  bool ok = false;
  std::string error;
  // Property name to value; values that are not texts in their JSON form.
  std::map<std::string, std::string> props;
};

// extension ".ics" or ".vcf"; time_zone, when given, is the parser's TZ
// (the zone whose days the ";DAY" properties name).
ParsedItem parse_item_text(const std::string& text, const std::string& extension, const std::string& time_zone = {});

}  // namespace corvane::virtual_folders
