#pragma once
// run_migration through corvane-cli for the end-to-end tests: the command's
// arguments for two accounts on 127.0.0.1, and the progress events it wrote.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/filters_json.h"

namespace corvane::testing {

// An account on a plain IMAP port of 127.0.0.1.
struct LoopbackAccount {
  std::string user, password;
  std::uint16_t port = 0;
};

inline nlohmann::json migration_args(const LoopbackAccount& source, const LoopbackAccount& target,
                                     const std::vector<std::string>& folders, const std::string& label,
                                     const nlohmann::json& filters) {
  return nlohmann::json{{"sourceServer", "127.0.0.1"},  {"sourcePort", source.port},
                        {"sourceUser", source.user},    {"sourcePass", source.password},
                        {"sourceSsl", false},           {"targetServer", "127.0.0.1"},
                        {"targetPort", target.port},    {"targetUser", target.user},
                        {"targetPass", target.password}, {"targetSsl", false},
                        {"folders", folders},           {"targetLabel", label},
                        {"filters", filters_with(filters)}};
}

struct Progress {
  std::uint32_t current, total;
  std::string folder;
};

// The "migration-progress" events among corvane-cli's standard error lines.
inline std::vector<Progress> progress_events(const std::vector<std::string>& lines) {
  std::vector<Progress> out;
  for (const auto& line : lines) {
    if (line.rfind("{\"event\"", 0) != 0) continue;
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || j["event"] != "migration-progress") continue;
    const nlohmann::json& p = j["payload"];
    EXPECT_EQ(p["is_running"], true);
    out.push_back({p["current"].get<std::uint32_t>(), p["total"].get<std::uint32_t>(), p["folder"].get<std::string>()});
  }
  return out;
}

}  // namespace corvane::testing
