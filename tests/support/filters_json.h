#pragma once
// A whole FilterSettings object as the pages send it (every required key,
// every option off), with the given keys set, for tests that call run
// commands through corvane-cli.
#include <nlohmann/json.hpp>

namespace corvane::testing {

inline nlohmann::json filters_with(const nlohmann::json& set) {
  nlohmann::json f = {{"removeDuplicates", false},     {"excludeAttachments", false}, {"excludeEmptyFolders", false},
                      {"namingConvention", ""},        {"isDateFilterEnabled", false}, {"dateFrom", nullptr},
                      {"dateTo", nullptr},             {"searchFrom", ""},             {"searchTo", ""},
                      {"searchSubject", ""},           {"combineIntoSingleFile", false}, {"splitPstMbox", false},
                      {"splitSizeBytes", 0},           {"maintainFolderTree", false},  {"deltaMigration", false},
                      {"sourceUser", nullptr},         {"targetUser", nullptr},        {"targetPath", nullptr}};
  f.update(set);
  return f;
}

}  // namespace corvane::testing
