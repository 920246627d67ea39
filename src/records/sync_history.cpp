/*
 * Reads and writes the sync history as JSON. Each record has a traits type with its key tables and
 * a read_field, which the templates of record_reading.h take as their parameter; the history's
 * traits walk two nested maps and read each innermost value through the folder state's traits. The
 * writers use no traits and spell the keys out themselves, so a key that is added or renamed has
 * to be changed on both sides.
 */
#include "records/sync_history.h"

#include "records/record_reading.h"

namespace corvane::records {
namespace {

struct FolderSyncStateTraits {
  using Record = FolderSyncState;
  static constexpr std::string_view kExpecting = "struct FolderSyncState";
  static constexpr std::string_view kCountText = "struct FolderSyncState with 2 elements";
  // The position of a key is the index read_field branches on: 0 the date, 1 last_uid, 2
  // uid_validity, 3 part_way. A new order here needs the same change there and in kRequired.
  static constexpr std::array<std::string_view, 4> kKeys = {"last_sync_date", "last_uid", "uid_validity",
                                                            "part_way"};
  static constexpr std::array<bool, 4> kRequired = {true, false, false, false};
  // The array form holds the date and the UID only.
  static constexpr std::size_t kSequenceLength = 2;

  template <class Source>
  static Status read_field(FolderSyncState& s, std::size_t index, Source& src) {
    if (index == 0) {
      auto v = src.read_value();
      if (!v) return v.failure();
      if (!v->is_string()) {
        return src.fail(json::invalid_type(json::describe_value(*v), "an RFC 3339 formatted date and time string"));
      }
      // The check for a string has to come first, since get_ref throws on a value of another type.
      auto t = parse_rfc3339(v->template get_ref<const std::string&>());
      if (!t) return src.fail(t.failure());
      s.last_sync_date = *t;
      return {};
    }
    if (index == 3) {
      // A null reads as false, but its value is still taken from the source so that reading goes
      // on behind it.
      if (src.next_is_null()) {
        s.part_way = false;
        auto skipped = src.read_value();
        return skipped ? Status{} : Status{skipped.failure()};
      }
      return assign(s.part_way, src.read_bool());
    }
    // Indexes 0 and 3 have returned by now, so whatever is not 1 is uid_validity. A null clears
    // the number.
    std::optional<std::uint32_t>& number = index == 1 ? s.last_uid : s.uid_validity;
    if (src.next_is_null()) {
      number.reset();
      auto skipped = src.read_value();
      return skipped ? Status{} : Status{skipped.failure()};
    }
    return assign(number, src.read_u32());
  }
  static Result<FolderSyncState> from_value(const nlohmann::json& v) {
    return record_from_value<FolderSyncStateTraits>(v);
  }
  static Result<FolderSyncState> from_text(json::TextReader& r) { return read_record_text<FolderSyncStateTraits>(r); }
};

struct MigrationStateTraits {
  using Record = MigrationState;
  static constexpr std::string_view kExpecting = "struct MigrationState";
  static constexpr std::string_view kCountText = "struct MigrationState with 1 element";
  static constexpr std::array<std::string_view, 1> kKeys = {"history"};
  static constexpr std::array<bool, 1> kRequired = {true};

  template <class Source>
  static Status read_field(MigrationState& m, std::size_t, Source& src) {
    m.history.clear();
    return src.read_map([&](const std::string& account, auto& folders_src) -> Status {
      // The folders are gathered apart and stored only once their map was read whole. An account
      // met twice is replaced, not merged: folder "x" under the first and "y" under the second
      // leaves "y" alone.
      FolderSyncMap folders;
      auto s = folders_src.read_map([&](const std::string& folder, auto& state_src) -> Status {
        auto state = state_src.template read_record<FolderSyncStateTraits>();
        if (!state) return state.failure();
        folders[folder] = *state;  // a later member replaces an earlier one
        return {};
      });
      if (!s) return s;
      m.history[account] = std::move(folders);
      return {};
    });
  }
};

}  // namespace

std::string sync_account_key(std::string_view source_user, std::string_view target_user,
                             std::string_view target_path) {
  // Both colons are written even around empty texts: "a", "b" and an empty path give "a:b:".
  std::string key(source_user);
  key += ':';
  key += target_user;
  key += ':';
  key += target_path;
  return key;
}

Result<FolderSyncState> read_folder_sync_state(json::TextReader& reader) {
  return read_record_text<FolderSyncStateTraits>(reader);
}

Result<MigrationState> read_migration_state(json::TextReader& reader) {
  return read_record_text<MigrationStateTraits>(reader);
}

Result<MigrationState> parse_migration_state_text(std::string_view text) {
  return parse_record_document<MigrationStateTraits>(text);
}

void write_folder_sync_state(const FolderSyncState& s, json::Writer& w) {
  w.begin_object();
  w.key("last_sync_date");
  w.string(format_rfc3339_utc(s.last_sync_date));
  w.key("last_uid");
  // An unknown last_uid is written as null, while the two keys after it are left out when they
  // have nothing to tell.
  if (s.last_uid) w.unsigned_number(*s.last_uid);
  else w.null();
  if (s.uid_validity) {
    w.key("uid_validity");
    w.unsigned_number(*s.uid_validity);
  }
  if (s.part_way) {
    w.key("part_way");
    w.boolean(true);
  }
  w.end_object();
}

void write_migration_state(const MigrationState& m, json::Writer& w) {
  w.begin_object();
  w.key("history");
  w.begin_object();
  for (const auto& [account, folders] : m.history) {
    w.key(account);
    w.begin_object();
    for (const auto& [folder, state] : folders) {
      w.key(folder);
      write_folder_sync_state(state, w);
    }
    w.end_object();
  }
  w.end_object();
  w.end_object();
}

}  // namespace corvane::records
