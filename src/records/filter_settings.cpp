/*
 * Binds FilterSettings to its JSON form. One traits type names the keys, says which are required
 * and reads a field by its number; the templates of record_reading.h use it to read parsed values
 * and JSON text, each as an object or an array. Writing goes the other way through the same key
 * table, so reader and writer cannot differ in spelling. The field number ties all of it together.
 */
#include "records/filter_settings.h"

#include "records/record_reading.h"

namespace corvane::records {
namespace {

// Keys, required flags and the cases of read_field are parallel: position i means the same field
// in each. A new field needs an entry in all three, the new count in both array sizes and in
// kCountText, and a line in write_filter_settings.
struct FilterSettingsTraits {
  using Record = FilterSettings;
  static constexpr std::string_view kExpecting = "struct FilterSettings";
  // The array form takes all 18 elements, optional ones included: with 17, reading stops at i = 17
  // and reports length 17 with this text.
  static constexpr std::string_view kCountText = "struct FilterSettings with 18 elements";
  static constexpr std::array<std::string_view, 18> kKeys = {
      "removeDuplicates",      "excludeAttachments", "excludeEmptyFolders", "namingConvention",
      "isDateFilterEnabled",   "dateFrom",           "dateTo",              "searchFrom",
      "searchTo",              "searchSubject",      "combineIntoSingleFile", "splitPstMbox",
      "splitSizeBytes",        "maintainFolderTree", "deltaMigration",      "sourceUser",
      "targetUser",            "targetPath"};
  // The false entries are 5, 6, 15, 16 and 17, the fields held as std::optional. Without dateFrom
  // an object still reads and date_from stays empty; without searchFrom it fails, though an empty
  // string would do.
  static constexpr std::array<bool, 18> kRequired = {true, true, true, true, true,  false, false, true,  true,
                                                     true, true, true, true, true,  true,  false, false, false};

  // Instantiated for ParsedSource and for TextSource, so a reader used here must exist in both.
  template <class Source>
  static Status read_field(FilterSettings& f, std::size_t index, Source& src) {
    switch (index) {
      case 0: return assign(f.remove_duplicates, src.read_bool());
      case 1: return assign(f.exclude_attachments, src.read_bool());
      case 2: return assign(f.exclude_empty_folders, src.read_bool());
      case 3: return assign(f.naming_convention, src.read_string());
      case 4: return assign(f.is_date_filter_enabled, src.read_bool());
      case 5: return assign(f.date_from, src.read_optional_string());
      case 6: return assign(f.date_to, src.read_optional_string());
      case 7: return assign(f.search_from, src.read_string());
      case 8: return assign(f.search_to, src.read_string());
      case 9: return assign(f.search_subject, src.read_string());
      case 10: return assign(f.combine_into_single_file, src.read_bool());
      case 11: return assign(f.split_pst_mbox, src.read_bool());
      case 12: return assign(f.split_size_bytes, src.read_u64());
      case 13: return assign(f.maintain_folder_tree, src.read_bool());
      case 14: return assign(f.delta_migration, src.read_bool());
      case 15: return assign(f.source_user, src.read_optional_string());
      case 16: return assign(f.target_user, src.read_optional_string());
      // Stands for index 17; callers pass only numbers below 18, from field_index_of or from the
      // array loop.
      default: return assign(f.target_path, src.read_optional_string());
    }
  }
};

}  // namespace

Result<FilterSettings> filter_settings_from_value(const nlohmann::json& v) {
  return record_from_value<FilterSettingsTraits>(v);
}
Result<FilterSettings> read_filter_settings_map(const nlohmann::json& obj) {
  return read_record_map<FilterSettingsTraits>(obj);
}
Result<FilterSettings> read_filter_settings_seq(const nlohmann::json& arr) {
  return read_record_seq<FilterSettingsTraits>(arr);
}
Result<FilterSettings> read_filter_settings(json::TextReader& reader) {
  return read_record_text<FilterSettingsTraits>(reader);
}

// For example "dateTo" gives 6, while "dateto" gives none because the comparison is exact.
std::optional<std::size_t> filter_settings_field_index(std::string_view key) {
  return field_index_of(FilterSettingsTraits::kKeys, key);
}

// Writes in table order, and each k[i] must stand before the member that read_field stores for
// case i. A wrong pairing of two fields of the same type would still compile and would swap their
// values on the next read.
void write_filter_settings(const FilterSettings& f, json::Writer& w) {
  const auto& k = FilterSettingsTraits::kKeys;
  w.begin_object();
  w.key(k[0]);
  w.boolean(f.remove_duplicates);
  w.key(k[1]);
  w.boolean(f.exclude_attachments);
  w.key(k[2]);
  w.boolean(f.exclude_empty_folders);
  w.key(k[3]);
  w.string(f.naming_convention);
  w.key(k[4]);
  w.boolean(f.is_date_filter_enabled);
  w.key(k[5]);
  w.optional_string(f.date_from);
  w.key(k[6]);
  w.optional_string(f.date_to);
  w.key(k[7]);
  w.string(f.search_from);
  w.key(k[8]);
  w.string(f.search_to);
  w.key(k[9]);
  w.string(f.search_subject);
  w.key(k[10]);
  w.boolean(f.combine_into_single_file);
  w.key(k[11]);
  w.boolean(f.split_pst_mbox);
  w.key(k[12]);
  w.unsigned_number(f.split_size_bytes);
  w.key(k[13]);
  w.boolean(f.maintain_folder_tree);
  w.key(k[14]);
  w.boolean(f.delta_migration);
  w.key(k[15]);
  w.optional_string(f.source_user);
  w.key(k[16]);
  w.optional_string(f.target_user);
  w.key(k[17]);
  w.optional_string(f.target_path);
  w.end_object();
}

}  // namespace corvane::records
