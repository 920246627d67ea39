#include "schedule_manager/due_time_claims.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/nesting.h"
#include "platform/json/writer.h"
#include "platform/log/log.h"
#include "records/state_file_io.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kKeptSeconds = 2 * 24 * 60 * 60;
constexpr std::size_t kKeptPerJob = 64;

struct Claim {
  std::string job;
  std::string due;    // the due time's name
  std::int64_t at;    // the due time, in seconds since the epoch
};

// The claims in the file, oldest first; anything unusable counts as none.
// Something in the file's place that cannot be read at all (no regular file,
// or larger than any claims file this program writes) is kept aside, once,
// so that no later firing has to look at it again.
std::vector<Claim> read_claims(const fs::path& file) {
  std::vector<Claim> out;
  auto read = records::read_state_file(file);
  if (read.unusable) {
    auto bad = records::keep_as_bad(file);
    if (bad)
      log::warn("{} is {}; it is kept as {} and the claims start anew", file.string(), *read.unusable,
                bad->filename().string());
    else
      log::warn("{} is {} and could not be kept aside: {}; it is read as empty", file.string(), *read.unusable,
                bad.error());
  }
  if (!read.text) return out;
  auto doc = json::parse_document(*read.text);
  if (!doc || !doc->is_object()) return out;
  auto list = doc->find("claims");
  if (list == doc->end() || !list->is_array()) return out;
  for (const auto& c : *list) {
    if (!c.is_object()) continue;
    auto job = c.find("job"), due = c.find("due"), at = c.find("at");
    if (job == c.end() || due == c.end() || at == c.end() || !job->is_string() || !due->is_string() ||
        !at->is_number_integer())
      continue;
    out.push_back({job->get<std::string>(), due->get<std::string>(), at->get<std::int64_t>()});
  }
  return out;
}

std::string claims_text(const std::vector<Claim>& claims) {
  nlohmann::json list = nlohmann::json::array();
  for (const Claim& c : claims) list.push_back({{"job", c.job}, {"due", c.due}, {"at", c.at}});
  return json::to_pretty(nlohmann::json{{"claims", std::move(list)}});
}

}  // namespace

bool claim_due_time(const fs::path& data_dir, const std::string& job_id, const cron::Firing& firing) {
  const fs::path file = data_dir / kDueClaimsFileName;
  std::lock_guard in_process(records::state_file_lock(file));
  const records::CrossProcessFileLock across_processes(file);
  const std::int64_t due = std::chrono::system_clock::to_time_t(firing.due);

  // Newest first, so the cap keeps each job's latest claims.
  std::vector<Claim> claims = read_claims(file);
  std::vector<Claim> kept;
  std::size_t of_job = 0;
  for (auto c = claims.rbegin(); c != claims.rend(); ++c) {
    if (c->at < due - kKeptSeconds || c->at > due + kKeptSeconds) continue;
    if (c->job == job_id) {
      if (c->due == firing.name) return false;
      if (++of_job >= kKeptPerJob) continue;
    }
    kept.push_back(std::move(*c));
  }
  std::reverse(kept.begin(), kept.end());
  kept.push_back({job_id, firing.name, due});
  if (Status saved = records::replace_file(file, claims_text(kept)); !saved)
    log::warn("The due time {} of scheduled job {} could not be recorded in {}: {}; it runs all the same", firing.name,
              job_id, file.string(), saved.error());
  return true;
}

}  // namespace corvane
