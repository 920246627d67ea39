#pragma once
// The reading rules shared by every record, written once for both roads:
// a parsed value (command arguments, no position in errors) and JSON text
// (state files, errors end with the position).
//
// A record is described by a traits type with
//   using Record = ...;                       default-constructible
//   static constexpr std::string_view kExpecting  = "struct X";
//   static constexpr std::string_view kCountText  = "struct X with N elements";
//   static constexpr std::array<std::string_view, N> kKeys;   declaration order
//   static constexpr std::array<bool, N> kRequired;
//   template <class Source> static Status read_field(Record&, std::size_t index, Source&);
// optionally
//   static constexpr std::size_t kSequenceLength;  fields of the array form, when
//                                                  later keys are object-only
// and, to be read nested inside another record,
//   static Result<Record> from_value(const nlohmann::json&);
//   static Result<Record> from_text(json::TextReader&);
// read_field reads the value of field `index` from the source by the field's
// type; the sources below offer the value readers.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json/describe.h"
#include "platform/json/error_texts.h"
#include "platform/json/text_reader.h"
#include "platform/json/value_reader.h"
#include "platform/result.h"

namespace corvane::records {

// The field number of a key (exact byte comparison), or none for a key that
// is passed over.
template <std::size_t N>
std::optional<std::size_t> field_index_of(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (keys[i] == key) return i;
  }
  return std::nullopt;
}

// A parsed value about to be read.
class ParsedSource {
 public:
  explicit ParsedSource(const nlohmann::json& v) : v_(v) {}
  Result<bool> read_bool() { return json::read_bool(v_); }
  Result<std::string> read_string() { return json::read_string(v_); }
  Result<std::optional<std::string>> read_optional_string() { return json::read_optional_string(v_); }
  Result<std::uint32_t> read_u32() { return json::read_u32(v_); }
  Result<std::uint64_t> read_u64() { return json::read_u64(v_); }
  Result<std::vector<std::string>> read_string_list() { return json::read_string_list(v_); }
  Result<nlohmann::json> read_value() { return v_; }
  bool next_is_null() const { return v_.is_null(); }
  // An error of a value just read (no position on this road).
  Error fail(const Error& e) const { return e; }
  // A nested record, by the readers that its traits name.
  template <typename Traits>
  Result<typename Traits::Record> read_record() {
    return Traits::from_value(v_);
  }
  // A map keyed by text: on_entry(key, source) for every member; a repeated
  // key has already kept its last value.
  template <typename OnEntry>
  Status read_map(OnEntry&& on_entry) {
    if (!v_.is_object()) return json::invalid_type(json::describe_value(v_), "a map");
    for (const auto& [key, value] : v_.items()) {
      ParsedSource member(value);
      if (auto s = on_entry(key, member); !s) return s;
    }
    return {};
  }
  // A list: on_element(source) for every element in order.
  template <typename OnElement>
  Status read_list(OnElement&& on_element) {
    if (!v_.is_array()) return json::invalid_type(json::describe_value(v_), "a sequence");
    for (const auto& value : v_) {
      ParsedSource element(value);
      if (auto s = on_element(element); !s) return s;
    }
    return {};
  }

 private:
  const nlohmann::json& v_;
};

// The next value of a JSON text.
class TextSource {
 public:
  explicit TextSource(json::TextReader& r) : r_(r) {}
  Result<bool> read_bool() { return r_.read_bool(); }
  Result<std::string> read_string() { return r_.read_string(); }
  Result<std::optional<std::string>> read_optional_string() { return r_.read_optional_string(); }
  Result<std::uint32_t> read_u32() { return r_.read_u32(); }
  Result<std::uint64_t> read_u64() { return r_.read_u64(); }
  Result<std::vector<std::string>> read_string_list() { return r_.read_string_list(); }
  Result<nlohmann::json> read_value() { return r_.read_value(); }
  bool next_is_null() { return r_.peek_kind() == json::TextReader::Kind::Null; }
  // An error of a value just read, with the reader's position.
  Error fail(const Error& e) const { return r_.fail(e.text); }
  template <typename Traits>
  Result<typename Traits::Record> read_record() {
    return Traits::from_text(r_);
  }
  // A map keyed by text, members in text order; a repeated key comes again
  // and the caller's assignment keeps the last value.
  template <typename OnEntry>
  Status read_map(OnEntry&& on_entry) {
    if (auto s = expect_container(json::TextReader::Kind::Object, "a map"); !s) return s;
    for (;;) {
      auto key = r_.next_key();
      if (!key) return key.failure();
      if (!*key) return {};
      if (auto s = on_entry(**key, *this); !s) return s;
    }
  }
  template <typename OnElement>
  Status read_list(OnElement&& on_element) {
    if (auto s = expect_container(json::TextReader::Kind::Array, "a sequence"); !s) return s;
    for (;;) {
      auto more = r_.next_element();
      if (!more) return more.failure();
      if (!*more) return {};
      if (auto s = on_element(*this); !s) return s;
    }
  }

 private:
  Status expect_container(json::TextReader::Kind kind, std::string_view expecting) {
    const auto found = r_.peek_kind();
    if (found == kind) {
      return kind == json::TextReader::Kind::Object ? r_.begin_object() : r_.begin_array();
    }
    if (found == json::TextReader::Kind::Object || found == json::TextReader::Kind::Array) {
      const auto what = found == json::TextReader::Kind::Object ? json::describe_map() : json::describe_sequence();
      return r_.fail_at_next(json::invalid_type(what, expecting).text);
    }
    auto v = r_.read_value();
    if (!v) return v.failure();
    return r_.fail(json::invalid_type(json::describe_value(*v), expecting).text);
  }

  json::TextReader& r_;
};

namespace detail {

// How many fields the array form holds: the leading ones, when the record
// has keys that only the object form carries.
template <typename Traits>
constexpr std::size_t sequence_length() {
  if constexpr (requires { Traits::kSequenceLength; }) {
    return Traits::kSequenceLength;
  } else {
    return Traits::kKeys.size();
  }
}

template <typename Traits>
Status check_required(const std::array<bool, Traits::kKeys.size()>& seen) {
  for (std::size_t i = 0; i < Traits::kKeys.size(); ++i) {
    if (Traits::kRequired[i] && !seen[i]) return json::missing_field(Traits::kKeys[i]);
  }
  return {};
}

}  // namespace detail

// Object form over a parsed object: members in ascending key order (as the
// parsed value holds them), unknown keys passed over, then the first missing
// required field in declaration order.
template <typename Traits>
Result<typename Traits::Record> read_record_map(const nlohmann::json& obj) {
  typename Traits::Record rec{};
  std::array<bool, Traits::kKeys.size()> seen{};
  for (const auto& [key, value] : obj.items()) {
    const auto index = field_index_of(Traits::kKeys, key);
    if (!index) continue;
    ParsedSource src(value);
    if (auto s = Traits::read_field(rec, *index, src); !s) return s.failure();
    seen[*index] = true;
  }
  if (auto s = detail::check_required<Traits>(seen); !s) return s.failure();
  return rec;
}

// Array form over a parsed array: every field in declaration order; too few
// elements give the count text, too many "fewer elements in array".
template <typename Traits>
Result<typename Traits::Record> read_record_seq(const nlohmann::json& arr) {
  typename Traits::Record rec{};
  constexpr std::size_t n = detail::sequence_length<Traits>();
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= arr.size()) return json::invalid_length(i, Traits::kCountText);
    ParsedSource src(arr[i]);
    if (auto s = Traits::read_field(rec, i, src); !s) return s.failure();
  }
  if (arr.size() > n) return json::invalid_length(arr.size(), json::kFewerElements);
  return rec;
}

template <typename Traits>
Result<typename Traits::Record> record_from_value(const nlohmann::json& v) {
  if (v.is_object()) return read_record_map<Traits>(v);
  if (v.is_array()) return read_record_seq<Traits>(v);
  return json::invalid_type(json::describe_value(v), Traits::kExpecting);
}

// Either form from JSON text at the reader's position; the reader is left
// behind the closing bracket.
template <typename Traits>
Result<typename Traits::Record> read_record_text(json::TextReader& reader) {
  using Kind = json::TextReader::Kind;
  typename Traits::Record rec{};
  constexpr std::size_t n = Traits::kKeys.size();
  TextSource src(reader);
  const Kind kind = reader.peek_kind();
  if (kind == Kind::Object) {
    if (auto s = reader.begin_object(); !s) return s.failure();
    std::array<bool, n> seen{};
    for (;;) {
      auto key = reader.next_key();
      if (!key) return key.failure();
      if (!*key) break;
      const auto index = field_index_of(Traits::kKeys, **key);
      if (!index) {
        if (auto s = reader.skip_value(); !s) return s.failure();
        continue;
      }
      if (seen[*index]) return reader.fail(json::duplicate_field(Traits::kKeys[*index]).text);
      if (auto s = Traits::read_field(rec, *index, src); !s) return s.failure();
      seen[*index] = true;
    }
    if (auto s = detail::check_required<Traits>(seen); !s) return reader.fail(s.error());
    return rec;
  }
  if (kind == Kind::Array) {
    if (auto s = reader.begin_array(); !s) return s.failure();
    for (std::size_t i = 0; i < detail::sequence_length<Traits>(); ++i) {
      auto more = reader.next_element();
      if (!more) return more.failure();
      if (!*more) return reader.fail(json::invalid_length(i, Traits::kCountText).text);
      if (auto s = Traits::read_field(rec, i, src); !s) return s.failure();
    }
    if (auto s = reader.end_array(); !s) return s.failure();
    return rec;
  }
  auto v = reader.read_value();
  if (!v) return v.failure();
  return reader.fail(json::invalid_type(json::describe_value(*v), Traits::kExpecting).text);
}

// A whole JSON text: one record and only white space after it.
template <typename Traits>
Result<typename Traits::Record> parse_record_document(std::string_view text) {
  json::TextReader reader(text);
  auto rec = read_record_text<Traits>(reader);
  if (!rec) return rec;
  if (auto s = reader.finish(); !s) return s.failure();
  return rec;
}

// The field readers' way to store a read value: Status of the read.
template <typename T, typename U>
Status assign(T& field, Result<U> r) {
  if (!r) return r.failure();
  field = std::move(*r);
  return {};
}

}  // namespace corvane::records
