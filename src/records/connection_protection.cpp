/*
 * Seals and opens the connection values of scheduled jobs in place, one JSON value at a time. On
 * the way out a value becomes compact JSON, then sealed text behind kProtectedPrefix; on the way
 * in the prefix is cut off, the rest unsealed and parsed again. The two directions treat failure
 * differently: sealing stops at the first error, while opening logs it and goes on.
 */
#include "records/connection_protection.h"

#include "platform/json/text_reader.h"
#include "platform/json/writer.h"
#include "platform/log/log.h"

namespace corvane::records {
namespace {

Status protect_value(nlohmann::json& v, secret::Protector& protector) {
  // Text still sealed after a failed opening passes through here, so it is not sealed a second
  // time.
  if (v.is_null() || is_protected_value(v)) return {};
  auto sealed = protector.protect(json::to_compact(v));
  if (!sealed) return make_error("cannot protect the connection values: " + sealed.error());
  v = std::string(kProtectedPrefix) + *sealed;
  return {};
}

Status unprotect_value(nlohmann::json& v, secret::Protector& protector) {
  if (!is_protected_value(v)) return {};
  // This refers into v itself, so v must not change until the unsealed text has been parsed; every
  // failure return therefore leaves v as stored.
  const auto& text = v.get_ref<const std::string&>();
  auto plain = protector.unprotect(std::string_view(text).substr(kProtectedPrefix.size()));
  if (!plain) return plain.failure();
  json::TextReader reader(*plain);
  auto value = reader.read_value();
  if (!value) return make_error("protected value holds no JSON value");
  if (auto s = reader.finish(); !s) return make_error("protected value holds no JSON value");
  v = std::move(*value);
  return {};
}

}  // namespace

bool is_protected_value(const nlohmann::json& v) {
  return v.is_string() && v.get_ref<const std::string&>().starts_with(kProtectedPrefix);
}

Result<ScheduleConfig> protect_connection_values(const ScheduleConfig& config, secret::Protector& protector) {
  ScheduleConfig stored = config;
  // Works on the copy, so an error midway leaves the caller's config untouched and hands out no
  // half-sealed result.
  for (auto& job : stored.jobs) {
    if (auto s = protect_value(job.source_config, protector); !s) return s.failure();
    if (job.target_config) {
      if (auto s = protect_value(*job.target_config, protector); !s) return s.failure();
    }
  }
  return stored;
}

void unprotect_connection_values(ScheduleConfig& config, secret::Protector& protector) {
  for (auto& job : config.jobs) {
    auto s = unprotect_value(job.source_config, protector);
    if (s && job.target_config) s = unprotect_value(*job.target_config, protector);
    // A failure affects this job alone, and parse_schedule_config still succeeds.
    if (!s) {
      log::warn("the connection values of scheduled job {} cannot be unprotected ({}); they are kept as stored",
                job.id, s.error());
    }
  }
}

Result<ScheduleConfig> parse_schedule_config(std::string_view text, secret::Protector& protector) {
  auto config = parse_schedule_config_text(text);
  if (config) unprotect_connection_values(*config, protector);
  return config;
}

}  // namespace corvane::records
