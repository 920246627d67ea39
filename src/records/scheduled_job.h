#pragma once
// A stored, unattended run (a migration or an export) with its cron timing,
// and the list of them kept in schedules.json.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/text_reader.h"
#include "platform/json/writer.h"
#include "platform/result.h"
#include "records/filter_settings.h"

namespace corvane::records {

struct ScheduledJob {
  std::string id;
  std::string cron_expression;
  std::string frequency;
  // The connection objects, held whole whatever their kind; objects keep
  // their keys in ascending byte order.
  nlohmann::json source_config;
  std::optional<nlohmann::json> target_config;
  std::vector<std::string> folders;
  FilterSettings filters;
  std::string format;
  std::string output_path;
  std::string target_label;
  bool is_export = false;
  std::optional<std::string> last_run;
  std::optional<std::string> last_status;

  bool operator==(const ScheduledJob&) const = default;
};

struct ScheduleConfig {
  std::vector<ScheduledJob> jobs;

  bool operator==(const ScheduleConfig&) const = default;
};

// From a parsed value (the `job` argument); errors carry no position.
Result<ScheduledJob> scheduled_job_from_value(const nlohmann::json& v);
Result<ScheduledJob> read_scheduled_job_map(const nlohmann::json& obj);
Result<ScheduledJob> read_scheduled_job_seq(const nlohmann::json& arr);

// From JSON text at the reader's position, either form.
Result<ScheduledJob> read_scheduled_job(json::TextReader& reader);
Result<ScheduleConfig> read_schedule_config(json::TextReader& reader);

// A whole JSON text: one ScheduleConfig and only white space after it. The
// connection values are left as the text holds them (see
// connection_protection.h for turning protected ones back).
Result<ScheduleConfig> parse_schedule_config_text(std::string_view text);

std::optional<std::size_t> scheduled_job_field_index(std::string_view key);

void write_scheduled_job(const ScheduledJob& job, json::Writer& w);
void write_schedule_config(const ScheduleConfig& config, json::Writer& w);

// The reply of get_scheduled_jobs: the compact array of jobs.
std::string scheduled_jobs_to_compact(const std::vector<ScheduledJob>& jobs);

}  // namespace corvane::records
