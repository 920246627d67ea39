#pragma once
// The process that holds a claim on a due time (due_time_claims.h), as the
// claims file records it: its machine, that machine's boot, its process id
// and the moment it started, so that a process id used again by a later
// process is not taken for the claimant.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace corvane {

struct ClaimOwner {
  std::string host;   // the machine's name
  std::string boot;   // the boot's id (/proc/sys/kernel/random/boot_id)
  std::int64_t pid = 0;
  std::string start;  // the process's start, in clock ticks since the boot

  bool operator==(const ClaimOwner&) const = default;
};

// This process.
const ClaimOwner& this_process();

// True when the owner has ended: on this machine since its boot, no process
// of its id that started when it did; on another boot of this machine,
// always. A process of another machine (a home folder that two machines
// share) cannot be looked at and counts as living.
bool has_ended(const ClaimOwner& owner);

// "process 4242 on host" for the log.
std::string owner_text(const ClaimOwner& owner);

nlohmann::json owner_json(const ClaimOwner& owner);
// None for what is not an owner's record.
std::optional<ClaimOwner> owner_from_json(const nlohmann::json& value);

}  // namespace corvane
