/*
 * Turns a folder name into a file name by decoding it into characters, trimming both ends and
 * cutting the rest to the room the suffix leaves. Each character carries its UTF-16 width, since
 * the limit counts units while the output is UTF-8. The joined name is then checked against the
 * reserved ones. No state is kept between calls, so callers resolve clashes by raising n.
 */
#include "thunderbird_names.h"

#include <array>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/utf8/utf8.h"

namespace ravelin {
namespace {

bool refused(std::uint32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  // The range test must come before the cast: U+012F cut to one byte would be 0x2F, a slash.
  return cp < 0x80 && std::string_view("/\\:*?\"<>|;#").find(static_cast<char>(cp)) != std::string_view::npos;
}

// Names Thunderbird passes over when it lists the files of a mail folder.
bool taken_by_thunderbird(std::string_view name) {
  const std::string lower = corvane::ascii::lower(name);
  static const std::array<std::string_view, 5> endings{".msf", ".sbd", ".snm", ".toc", ".mozmsgs"};
  for (auto e : endings)
    if (lower.ends_with(e)) return true;
  static const std::array<std::string_view, 19> names{
      "msgfilterrules.dat", "rules.dat",          "filterlog.html",        "junklog.html",
      "rulesbackup.dat",    "popstate.dat",       "sort.dat",              "mailfilt.log",
      "filters.js",         "feeds.json",         "feeds.json.tmp",        "feeds.json.backup",
      "feeds.json.corrupt", "feeditems.json",     "feeditems.json.tmp",    "feeditems.json.backup",
      "feeditems.json.corrupt", "feeds.rdf",      "feeditems.rdf"};
  for (auto n : names)
    if (lower == n) return true;
  return lower.starts_with("feeditems_error");
}

struct Character {
  std::string bytes;
  std::size_t units;  // UTF-16 units
};

std::vector<Character> characters(std::string_view text) {
  std::vector<Character> out;
  for (std::size_t i = 0; i < text.size();) {
    const corvane::utf8::Sequence ch = corvane::utf8::read_at(text, i);
    const std::uint32_t cp = ch.code_point;
    i += ch.length;
    std::string bytes;
    corvane::utf8::append(bytes, refused(cp) ? '_' : cp);
    out.push_back({std::move(bytes), cp >= 0x10000 ? 2u : 1u});
  }
  return out;
}

bool is_one_of(const Character& c, std::string_view set) {
  return c.bytes.size() == 1 && set.find(c.bytes[0]) != std::string_view::npos;
}

void trim_end(std::vector<Character>& cs) {
  while (!cs.empty() && is_one_of(cs.back(), ".~ ")) cs.pop_back();
}

}  // namespace

std::string thunderbird_file_name(std::string_view folder_name, unsigned n, std::string_view mark) {
  std::vector<Character> cs = characters(folder_name);
  std::size_t first = 0;
  while (first < cs.size() && is_one_of(cs[first], ". ")) ++first;
  cs.erase(cs.begin(), cs.begin() + static_cast<std::ptrdiff_t>(first));
  trim_end(cs);
  // The suffix is ASCII: its bytes are its UTF-16 units.
  const std::string suffix = std::string(mark) + (n == 0 ? std::string() : " (" + std::to_string(n) + ")");
  auto joined = [&](std::size_t room) {
    std::string out;
    std::size_t units = 0;
    std::vector<Character> kept;
    for (const auto& c : cs) {
      // Stops before a character that does not fit whole: with 54 of 55 units used, a two-unit
      // emoji is left out.
      if (units + c.units > room) break;
      units += c.units;
      kept.push_back(c);
    }
    // The cut can expose a space, dot or tilde that stood inside the name, so the end is trimmed
    // again.
    trim_end(kept);
    for (const auto& c : kept) out += c.bytes;
    return out.empty() ? std::string("_") : out;
  };
  // The subtraction is unsigned, so the suffix must not exceed the limit. " (incomplete) (2)"
  // takes 17 units and leaves 38 for the name.
  std::string name = joined(kThunderbirdNameUnits - suffix.size()) + suffix;
  if (taken_by_thunderbird(name)) name = joined(kThunderbirdNameUnits - 1) + "_";
  return name;
}

}  // namespace ravelin
