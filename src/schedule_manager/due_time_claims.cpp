#include "schedule_manager/due_time_claims.h"

#include <algorithm>
#include <cstdint>
#include <functional>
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
  std::optional<ClaimOwner> owner;  // none in the claims of earlier builds, which count as finished
  bool done = true;

  bool of(const std::string& job_id, const std::string& due_name) const { return job == job_id && due == due_name; }
  cron::Firing firing() const { return {std::chrono::system_clock::from_time_t(static_cast<std::time_t>(at)), due}; }
  bool held_by_living_process() const { return !done && owner && !has_ended(*owner); }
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
    Claim claim{job->get<std::string>(), due->get<std::string>(), at->get<std::int64_t>(), std::nullopt, true};
    if (auto owner = c.find("owner"); owner != c.end()) claim.owner = owner_from_json(*owner);
    auto done = c.find("done");
    claim.done = !claim.owner || done == c.end() || !done->is_boolean() || done->get<bool>();
    out.push_back(std::move(claim));
  }
  return out;
}

std::string claims_text(const std::vector<Claim>& claims) {
  nlohmann::json list = nlohmann::json::array();
  for (const Claim& c : claims) {
    nlohmann::json entry = {{"job", c.job}, {"due", c.due}, {"at", c.at}};
    if (c.owner) {
      entry["owner"] = owner_json(*c.owner);
      entry["done"] = c.done;
    }
    list.push_back(std::move(entry));
  }
  return json::to_pretty(nlohmann::json{{"claims", std::move(list)}});
}

// Runs change on the claims under this process's lock of the file and the
// lock across processes, and saves them when it returns true. False when the
// claims could not be locked (the warning is the caller's: lock_failure).
using ClaimsChange = std::function<bool(std::vector<Claim>&)>;
bool change_claims(const fs::path& data_dir, const ClaimsChange& change, std::string* lock_failure = nullptr,
                   std::string* save_failure = nullptr) {
  const fs::path file = data_dir / kDueClaimsFileName;
  std::lock_guard in_process(records::state_file_lock(file));
  const records::CrossProcessFileLock across_processes(file);
  if (!across_processes.held()) {
    if (lock_failure) *lock_failure = across_processes.failure();
    return false;
  }
  std::vector<Claim> claims = read_claims(file);
  if (!change(claims)) return true;
  if (Status saved = records::replace_file(file, claims_text(claims)); !saved && save_failure)
    *save_failure = saved.error();
  return true;
}

// The claims worth keeping beside a new claim of job_id at `due`, oldest
// first: an unfinished claim of a living process always; of the others,
// those of stored jobs within two days of the due time, and of job_id its
// latest finished ones up to the cap (the new claim included).
std::vector<Claim> kept_claims(std::vector<Claim> claims, const std::string& job_id, std::int64_t due,
                               const std::set<std::string>* stored_jobs) {
  std::vector<Claim> kept;
  std::size_t of_job = 0;
  for (auto c = claims.rbegin(); c != claims.rend(); ++c) {
    if (stored_jobs && !stored_jobs->count(c->job)) continue;
    if (!c->held_by_living_process()) {
      if (c->at < due - kKeptSeconds || c->at > due + kKeptSeconds) continue;
      if (c->job == job_id && c->done && ++of_job >= kKeptPerJob) continue;
    }
    kept.push_back(std::move(*c));
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

}  // namespace

DueTimeClaim claim_due_time(const fs::path& data_dir, const std::string& job_id, const cron::Firing& firing,
                            const std::set<std::string>* stored_jobs) {
  const std::int64_t due = std::chrono::system_clock::to_time_t(firing.due);
  DueTimeClaim result;
  std::string lock_failure, save_failure;
  const bool locked = change_claims(
      data_dir,
      [&](std::vector<Claim>& claims) {
        auto earlier = std::find_if(claims.begin(), claims.end(), [&](const Claim& c) { return c.of(job_id, firing.name); });
        if (earlier != claims.end()) {
          if (earlier->done || earlier->owner == this_process()) {
            result.outcome = ClaimOutcome::AlreadyRun;
            return false;
          }
          result.holder = earlier->owner;
          if (!has_ended(*earlier->owner)) {
            result.outcome = ClaimOutcome::HeldByLivingProcess;
            return false;
          }
          result.outcome = ClaimOutcome::TakenOver;
          claims.erase(earlier);
        }
        claims = kept_claims(std::move(claims), job_id, due, stored_jobs);
        claims.push_back({job_id, firing.name, due, this_process(), false});
        return true;
      },
      &lock_failure, &save_failure);
  if (!locked) {
    log::warn("The due time {} of scheduled job {} could not be claimed: {}; it is not run here", firing.name, job_id,
              lock_failure);
    return {ClaimOutcome::NoLock, std::nullopt};
  }
  if (!save_failure.empty())
    log::warn("The due time {} of scheduled job {} could not be recorded in {}: {}; it runs all the same", firing.name,
              job_id, (data_dir / kDueClaimsFileName).string(), save_failure);
  return result;
}

void finish_due_time(const fs::path& data_dir, const std::string& job_id, const cron::Firing& firing) {
  std::string lock_failure, save_failure;
  const bool locked = change_claims(
      data_dir,
      [&](std::vector<Claim>& claims) {
        for (Claim& c : claims) {
          if (!c.of(job_id, firing.name) || c.done || c.owner != this_process()) continue;
          c.done = true;
          return true;
        }
        return false;
      },
      &lock_failure, &save_failure);
  const std::string& failure = locked ? save_failure : lock_failure;
  if (!failure.empty())
    log::warn("The run of scheduled job {} for {} could not be recorded as finished: {}", job_id, firing.name, failure);
}

std::vector<ForsakenClaim> forsaken_claims(const fs::path& data_dir) {
  std::vector<ForsakenClaim> out;
  change_claims(data_dir, [&](std::vector<Claim>& claims) {
    for (const Claim& c : claims)
      if (!c.done && c.owner && has_ended(*c.owner)) out.push_back({c.job, c.firing(), *c.owner});
    return false;
  });
  return out;
}

void drop_claims_of_removed_jobs(const fs::path& data_dir, const std::set<std::string>& stored_jobs) {
  change_claims(data_dir, [&](std::vector<Claim>& claims) {
    return std::erase_if(claims, [&](const Claim& c) { return !stored_jobs.count(c.job); }) > 0;
  });
}

}  // namespace corvane
