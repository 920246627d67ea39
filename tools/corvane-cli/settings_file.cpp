/*
 * Reads a JSON object from a file and lays its fields over a default Settings value. Each key is
 * looked up in a table of string members, then compared with the one list field, then looked up in
 * a table of unsigned members. The first unknown key or wrong type ends the reading with an error,
 * so a caller never gets partly applied settings.
 */
#include "settings_file.h"

#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/json/nesting.h"

namespace corvane::cli {
namespace {

using TextField = std::string Settings::*;

// Maps a JSON key to the member it sets, so a further string setting needs only a row here. The
// map is built on the first call and shared afterwards.
const std::map<std::string, TextField>& text_fields() {
  static const std::map<std::string, TextField> fields = {
      {"product_url", &Settings::product_url},
      {"extra_ca_file", &Settings::extra_ca_file},
      {"microsoft_identity_root", &Settings::microsoft_identity_root},
      {"google_token_root", &Settings::google_token_root},
      {"zoho_accounts_root", &Settings::zoho_accounts_root},
      {"office365_app_scope", &Settings::office365_app_scope},
      {"graph_root", &Settings::graph_root},
      {"google_calendar_root", &Settings::google_calendar_root},
      {"google_people_root", &Settings::google_people_root},
      {"google_tasks_root", &Settings::google_tasks_root},
      {"zoho_calendar_root", &Settings::zoho_calendar_root},
      {"zoho_contacts_root", &Settings::zoho_contacts_root},
  };
  return fields;
}

using UnsignedField = unsigned Settings::*;

// These members are kept apart from the strings because a pointer to member carries the type of
// its field.
const std::map<std::string, UnsignedField>& unsigned_fields() {
  static const std::map<std::string, UnsignedField> fields = {
      {"imap_io_timeout_ms", &Settings::imap_io_timeout_ms},
      {"reconnect_first_pause_ms", &Settings::reconnect_first_pause_ms},
      {"scheduled_run_stall_s", &Settings::scheduled_run_stall_s},
  };
  return fields;
}

}  // namespace

Result<Settings> read_settings_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return make_error("cannot read the settings file " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = json::parse_document(text.str());
  if (!parsed || !parsed->is_object()) {
    // The parser's own text is added only for excessive nesting; other syntax errors and valid
    // JSON such as [1] get the plain message.
    std::string why = !parsed && parsed.too_deep() ? ": " + parsed.error() : "";
    return make_error("the settings file " + file.string() + " is not a JSON object" + why);
  }
  const nlohmann::json& object = *parsed;
  // Keys absent from the file keep the values set here by default.
  Settings settings;
  for (const auto& [key, value] : object.items()) {
    auto wrong_type = [&key](const char* expected) {
      return make_error("settings field `" + key + "` must be " + expected);
    };
    if (auto field = text_fields().find(key); field != text_fields().end()) {
      if (!value.is_string()) return wrong_type("a string");
      settings.*(field->second) = value.get<std::string>();
    } else if (key == "zoho_regions") {
      if (!value.is_array()) return wrong_type("an array of strings");
      // The list replaces the defaults instead of adding to them, so an empty array leaves no
      // regions.
      settings.zoho_regions.clear();
      for (const auto& region : value) {
        if (!region.is_string()) return wrong_type("an array of strings");
        settings.zoho_regions.push_back(region.get<std::string>());
      }
    } else if (auto number = unsigned_fields().find(key); number != unsigned_fields().end()) {
      // This test looks at the stored number type: 5 passes, while -5 and 5.0 are refused.
      if (!value.is_number_unsigned()) return wrong_type("a non-negative integer");
      settings.*(number->second) = value.get<unsigned>();
    } else {
      // Refusing unknown keys makes a misspelled field name show up instead of leaving its default
      // silently in force.
      return make_error("unknown settings field `" + key + "`");
    }
  }
  return settings;
}

}  // namespace corvane::cli
