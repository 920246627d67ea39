#include "platform/json/writer.h"

#include <cstdio>

#include "platform/json/number_text.h"
#include "platform/utf8/utf8.h"

namespace corvane::json {

namespace {

bool is_plain_ascii(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

}  // namespace

// The length of s as append_quoted writes it, quotes left out.
std::size_t quoted_length(std::string_view s) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const utf8::Span span = utf8::span_at(s, i);
      length += span.well_formed ? span.length : utf8::kReplacement.size();
      i += span.length - 1;
    } else if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
      length += 2;
    } else {
      length += c < 0x20 ? 6 : 1;
    }
  }
  return length;
}

void append_quoted(std::string& out, std::string_view s) {
  // A large text (a message body) takes its room once, with some to spare
  // for what follows it, instead of doubling the text written so far into
  // a block of twice its size.
  constexpr std::size_t kLargeText = std::size_t{1} << 20;
  constexpr std::size_t kRoomAfter = std::size_t{64} << 10;
  if (s.size() >= kLargeText) {
    const std::size_t needed = out.size() + quoted_length(s) + 2 + kRoomAfter;
    if (needed > out.capacity()) out.reserve(needed);
  }
  out.push_back('"');
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A run of printable ASCII other than the quote and the backslash (most
    // of any text) goes in at once.
    std::size_t plain = i;
    while (plain < s.size() && is_plain_ascii(static_cast<unsigned char>(s[plain]))) ++plain;
    if (plain > i) {
      out.append(s.data() + i, plain - i);
      i = plain;
      if (i == s.size()) break;
    }
    const char ch = s[i];
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      // Whatever a server or a file gave, the text written is UTF-8, mended
      // as utf8::mend mends it.
      const utf8::Span span = utf8::span_at(s, i);
      if (span.well_formed) out.append(s.substr(i, span.length));
      else out += utf8::kReplacement;
      i += span.length - 1;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_quoted(out, s);
  return out;
}

void Writer::newline_indent(std::size_t level) {
  out_.push_back('\n');
  out_.append(2 * level, ' ');
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;  // the document's own value
  // An element of an array.
  if (counts_.back() > 0) out_.push_back(',');
  if (form_ == Form::Pretty) newline_indent(static_cast<std::size_t>(base_depth_) + counts_.size());
  ++counts_.back();
}

void Writer::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  counts_.push_back(0);
}

void Writer::close(char bracket) {
  const std::size_t n = counts_.back();
  counts_.pop_back();
  if (n > 0 && form_ == Form::Pretty) newline_indent(static_cast<std::size_t>(base_depth_) + counts_.size());
  out_.push_back(bracket);
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view k) {
  if (counts_.back() > 0) out_.push_back(',');
  if (form_ == Form::Pretty) newline_indent(static_cast<std::size_t>(base_depth_) + counts_.size());
  ++counts_.back();
  append_quoted(out_, k);
  out_ += form_ == Form::Pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::string(std::string_view s) {
  before_value();
  append_quoted(out_, s);
}

void Writer::optional_string(const std::optional<std::string>& s) {
  if (s) string(*s);
  else null();
}

void Writer::unsigned_number(std::uint64_t n) {
  before_value();
  out_ += std::to_string(n);
}

void Writer::optional_unsigned(const std::optional<std::uint64_t>& n) {
  if (n) unsigned_number(*n);
  else null();
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::raw_value(std::string_view text) {
  before_value();
  out_ += text;
}

void Writer::string_list(const std::vector<std::string>& list) {
  begin_array();
  for (const auto& s : list) string(s);
  end_array();
}

void Writer::scalar(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::boolean: boolean(v.get<bool>()); break;
    case T::number_unsigned: unsigned_number(v.get<std::uint64_t>()); break;
    case T::number_integer: raw_value(std::to_string(v.get<std::int64_t>())); break;
    case T::number_float: raw_value(json_number_text(v.get<double>())); break;
    case T::string: string(v.get_ref<const std::string&>()); break;
    default: null(); break;
  }
}

void Writer::value(const nlohmann::json& v) {
  // Containers are walked with a stack of their own rather than by
  // recursion, so however deeply a held value nests, writing it cannot run
  // a thread out of stack. nlohmann::json keeps object members in a
  // std::map: ascending byte order.
  struct Open {
    const nlohmann::json* container;
    nlohmann::json::const_iterator next;
  };
  std::vector<Open> open;
  auto enter = [&](const nlohmann::json& c) {
    if (c.is_object()) begin_object();
    else begin_array();
    open.push_back({&c, c.cbegin()});
  };
  if (!v.is_structured()) {
    scalar(v);
    return;
  }
  enter(v);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.container->cend()) {
      if (top.container->is_object()) end_object();
      else end_array();
      open.pop_back();
      continue;
    }
    auto member = top.next++;
    if (top.container->is_object()) key(member.key());
    if (member->is_structured()) enter(*member);  // may move top: not used below
    else scalar(*member);
  }
}

std::string to_compact(const nlohmann::json& v) {
  std::string out;
  Writer(out, Form::Compact).value(v);
  return out;
}

std::string to_pretty(const nlohmann::json& v) {
  std::string out;
  Writer(out, Form::Pretty).value(v);
  return out;
}

}  // namespace corvane::json
