#pragma once
// The connection values of stored jobs (source_config, target_config) hold
// credentials, so schedules.json keeps them protected for the current user:
// each value is written as one JSON string, the prefix below followed by the
// protector's sealed text of the value's compact JSON. A value stored as a
// plain JSON value is still read as it stands.
#include <string_view>

#include "platform/result.h"
#include "platform/secret/protector.h"
#include "records/scheduled_job.h"

namespace corvane::records {

inline constexpr std::string_view kProtectedPrefix = "zentaro-corvane-protected:";

// Whether a held value is a protected value that could not be turned back
// (it is then written back exactly as stored).
bool is_protected_value(const nlohmann::json& v);

// The stored form of the jobs: every connection value other than null
// protected. Fails when no protection key can be had: credentials are never
// written in the clear.
Result<ScheduleConfig> protect_connection_values(const ScheduleConfig& config, secret::Protector& protector);

// Turns protected connection values back into the values they hold. A value
// that cannot be turned back (another user's, a lost key) stays as stored and
// a warning naming the job is logged.
void unprotect_connection_values(ScheduleConfig& config, secret::Protector& protector);

// The text of schedules.json read as a ScheduleConfig, its protected
// connection values turned back.
Result<ScheduleConfig> parse_schedule_config(std::string_view text, secret::Protector& protector);

}  // namespace corvane::records
