#pragma once
// The filters and options of one run, as the pages build them.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/json/text_reader.h"
#include "platform/json/writer.h"
#include "platform/result.h"

namespace corvane::records {

struct FilterSettings {
  bool remove_duplicates = false;
  bool exclude_attachments = false;
  bool exclude_empty_folders = false;
  std::string naming_convention;
  bool is_date_filter_enabled = false;
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
  std::string search_from;
  std::string search_to;
  std::string search_subject;
  bool combine_into_single_file = false;
  bool split_pst_mbox = false;
  std::uint64_t split_size_bytes = 0;
  bool maintain_folder_tree = false;
  bool delta_migration = false;
  std::optional<std::string> source_user;
  std::optional<std::string> target_user;
  std::optional<std::string> target_path;

  bool operator==(const FilterSettings&) const = default;
};

// From a parsed value: an object or an array, anything else fails with
// "struct FilterSettings". Errors carry no position.
Result<FilterSettings> filter_settings_from_value(const nlohmann::json& v);
Result<FilterSettings> read_filter_settings_map(const nlohmann::json& obj);
Result<FilterSettings> read_filter_settings_seq(const nlohmann::json& arr);

// From JSON text at the reader's position, either form; errors end with the
// position.
Result<FilterSettings> read_filter_settings(json::TextReader& reader);

// The field number (0-based, declaration order) of a key, or none.
std::optional<std::size_t> filter_settings_field_index(std::string_view key);

// Appends the record as one object in the writer's form at its depth.
void write_filter_settings(const FilterSettings& f, json::Writer& w);

}  // namespace corvane::records
