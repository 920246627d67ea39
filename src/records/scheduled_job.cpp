/*
 * Turns scheduled jobs and the list that holds them into JSON and back. A traits struct for each
 * record gives its keys, its required flags and a read_field, and the shared record readers work
 * from these, so a parsed value and a JSON text go through the same field code. The list's
 * read_field reads its elements as jobs, and a job reads its filters as a nested record. Writing
 * is spelled out by hand, in the order of the same keys.
 */
#include "records/scheduled_job.h"

#include "records/record_reading.h"

namespace corvane::records {
namespace {

// FilterSettings nested in a job, read by its own readers on either road.
struct NestedFilterSettings {
  using Record = FilterSettings;
  static Result<FilterSettings> from_value(const nlohmann::json& v) { return filter_settings_from_value(v); }
  static Result<FilterSettings> from_text(json::TextReader& r) { return read_filter_settings(r); }
};

struct ScheduledJobTraits {
  using Record = ScheduledJob;
  static constexpr std::string_view kExpecting = "struct ScheduledJob";
  static constexpr std::string_view kCountText = "struct ScheduledJob with 13 elements";
  // A key's position is its field index in kRequired, in the cases of read_field and in the k[...]
  // calls of write_scheduled_job. Moving or adding a key means changing all of them, and a new
  // count also changes kCountText.
  static constexpr std::array<std::string_view, 13> kKeys = {
      "id",     "cron_expression", "frequency",    "source_config", "target_config", "folders",    "filters",
      "format", "output_path",     "target_label", "is_export",     "last_run",      "last_status"};
  // The false entries, at 4, 11 and 12, are target_config, last_run and last_status, the members
  // held as std::optional.
  static constexpr std::array<bool, 13> kRequired = {true, true, true, true, false, true, true,
                                                     true, true, true, true, false, false};

  template <class Source>
  static Status read_field(ScheduledJob& j, std::size_t index, Source& src) {
    switch (index) {
      case 0: return assign(j.id, src.read_string());
      case 1: return assign(j.cron_expression, src.read_string());
      case 2: return assign(j.frequency, src.read_string());
      case 3: return assign(j.source_config, src.read_value());
      case 4: {
        auto v = src.read_value();
        if (!v) return v.failure();
        // A null becomes an empty optional, not an optional holding a JSON null; the two would
        // compare unequal.
        if (v->is_null()) j.target_config.reset();
        else j.target_config = std::move(*v);
        return {};
      }
      case 5: return assign(j.folders, src.read_string_list());
      case 6: return assign(j.filters, src.template read_record<NestedFilterSettings>());
      case 7: return assign(j.format, src.read_string());
      case 8: return assign(j.output_path, src.read_string());
      case 9: return assign(j.target_label, src.read_string());
      case 10: return assign(j.is_export, src.read_bool());
      case 11: return assign(j.last_run, src.read_optional_string());
      // Index 12, last_status. A new key needs its own case, or its value would land here and
      // overwrite last_status.
      default: return assign(j.last_status, src.read_optional_string());
    }
  }

  // This pair lets a job be read as a nested record, as the elements of a ScheduleConfig are.
  static Result<ScheduledJob> from_value(const nlohmann::json& v) { return record_from_value<ScheduledJobTraits>(v); }
  static Result<ScheduledJob> from_text(json::TextReader& r) { return read_record_text<ScheduledJobTraits>(r); }
};

struct ScheduleConfigTraits {
  using Record = ScheduleConfig;
  static constexpr std::string_view kExpecting = "struct ScheduleConfig";
  static constexpr std::string_view kCountText = "struct ScheduleConfig with 1 element";
  static constexpr std::array<std::string_view, 1> kKeys = {"jobs"};
  static constexpr std::array<bool, 1> kRequired = {true};

  template <class Source>
  static Status read_field(ScheduleConfig& c, std::size_t, Source& src) {
    // Emptied first, so the result holds just the jobs of this list, whatever the record held
    // before.
    c.jobs.clear();
    return src.read_list([&](auto& element) -> Status {
      auto job = element.template read_record<ScheduledJobTraits>();
      if (!job) return job.failure();
      c.jobs.push_back(std::move(*job));
      return {};
    });
  }
};

}  // namespace

Result<ScheduledJob> scheduled_job_from_value(const nlohmann::json& v) {
  return record_from_value<ScheduledJobTraits>(v);
}
Result<ScheduledJob> read_scheduled_job_map(const nlohmann::json& obj) {
  return read_record_map<ScheduledJobTraits>(obj);
}
Result<ScheduledJob> read_scheduled_job_seq(const nlohmann::json& arr) {
  return read_record_seq<ScheduledJobTraits>(arr);
}
Result<ScheduledJob> read_scheduled_job(json::TextReader& reader) { return read_record_text<ScheduledJobTraits>(reader); }
Result<ScheduleConfig> read_schedule_config(json::TextReader& reader) {
  return read_record_text<ScheduleConfigTraits>(reader);
}

Result<ScheduleConfig> parse_schedule_config_text(std::string_view text) {
  return parse_record_document<ScheduleConfigTraits>(text);
}

// Searches the table the readers use, so the answer fits read_field: "folders" is 5.
std::optional<std::size_t> scheduled_job_field_index(std::string_view key) {
  return field_index_of(ScheduledJobTraits::kKeys, key);
}

void write_scheduled_job(const ScheduledJob& j, json::Writer& w) {
  const auto& k = ScheduledJobTraits::kKeys;
  w.begin_object();
  w.key(k[0]);
  w.string(j.id);
  w.key(k[1]);
  w.string(j.cron_expression);
  w.key(k[2]);
  w.string(j.frequency);
  w.key(k[3]);
  w.value(j.source_config);
  w.key(k[4]);
  // The key is written even without a target; read_field turns the null back into an empty
  // optional.
  if (j.target_config) w.value(*j.target_config);
  else w.null();
  w.key(k[5]);
  w.string_list(j.folders);
  w.key(k[6]);
  write_filter_settings(j.filters, w);
  w.key(k[7]);
  w.string(j.format);
  w.key(k[8]);
  w.string(j.output_path);
  w.key(k[9]);
  w.string(j.target_label);
  w.key(k[10]);
  w.boolean(j.is_export);
  w.key(k[11]);
  w.optional_string(j.last_run);
  w.key(k[12]);
  w.optional_string(j.last_status);
  w.end_object();
}

void write_schedule_config(const ScheduleConfig& config, json::Writer& w) {
  w.begin_object();
  // Must stay equal to the entry in ScheduleConfigTraits::kKeys. That key is required, so an empty
  // list still writes it, with an empty array.
  w.key("jobs");
  w.begin_array();
  for (const auto& job : config.jobs) write_scheduled_job(job, w);
  w.end_array();
  w.end_object();
}

// A bare array, without the object and "jobs" key that write_schedule_config puts around it.
std::string scheduled_jobs_to_compact(const std::vector<ScheduledJob>& jobs) {
  std::string out;
  json::Writer w(out, json::Form::Compact);
  w.begin_array();
  for (const auto& job : jobs) write_scheduled_job(job, w);
  w.end_array();
  return out;
}

}  // namespace corvane::records
