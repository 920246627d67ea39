#pragma once
// run_migration through corvane-cli for the end-to-end tests: the command's
// arguments for two accounts on 127.0.0.1, and the progress and reconnect
// events it wrote.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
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
// The payloads of the events named `name` among corvane-cli's standard error lines.
// corvane-cli's standard error without the progress events: what the run
// said of itself (drops, reconnects, folders passed over).
inline std::string log_of(const ChildResult& r) {
  std::string log;
  for (const auto& line : r.err_lines())
    if (line.find("\"migration-progress\"") == std::string::npos) log += line + "\n";
  return log;
}

inline std::vector<nlohmann::json> event_payloads(const std::vector<std::string>& lines, std::string_view name) {
  std::vector<nlohmann::json> out;
  for (const auto& line : lines) {
    if (line.rfind("{\"event\"", 0) != 0) continue;
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_discarded() && j["event"] == name) out.push_back(j["payload"]);
  }
  return out;
}

inline std::vector<Progress> progress_events(const std::vector<std::string>& lines) {
  std::vector<Progress> out;
  for (const auto& p : event_payloads(lines, "migration-progress")) {
    EXPECT_EQ(p["is_running"], true);
    out.push_back({p["current"].get<std::uint32_t>(), p["total"].get<std::uint32_t>(), p["folder"].get<std::string>()});
  }
  return out;
}

// The "run-reconnect" events among corvane-cli's standard error lines.
struct ReconnectEvent {
  std::string side;
  std::size_t try_number = 0, of = 0;
};

inline std::vector<ReconnectEvent> reconnect_events(const std::vector<std::string>& lines) {
  std::vector<ReconnectEvent> out;
  for (const auto& p : event_payloads(lines, "run-reconnect")) {
    out.push_back({p["side"].get<std::string>(), p["try"].get<std::size_t>(), p["of"].get<std::size_t>()});
  }
  return out;
}

// The pages heard of the side's reconnect while it lasted: its tries, counted
// from 1, then its end (try 0).
inline void expect_reconnect_told(const std::vector<std::string>& lines, const std::string& side) {
  const auto events = reconnect_events(lines);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().try_number, 1u);
  EXPECT_EQ(events.back().try_number, 0u);
  for (const auto& e : events) {
    EXPECT_EQ(e.side, side);
    EXPECT_EQ(e.of, 6u);
  }
}

}  // namespace corvane::testing
