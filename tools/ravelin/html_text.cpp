#include "html_text.h"

#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "platform/ascii_case.h"

namespace ravelin {
namespace {

struct Attribute {
  std::string name;  // lower case
  std::string raw;   // as written, with its value
  std::string value; // unquoted
};

struct Tag {
  std::string name;  // lower case, without "/"
  bool closing = false;
  std::vector<Attribute> attributes;
};

// Reads the tag that starts at html[pos] == '<'; its end in end.
std::optional<Tag> read_tag(std::string_view html, std::size_t pos, std::size_t& end) {
  std::size_t i = pos + 1;
  Tag tag;
  if (i < html.size() && html[i] == '/') {
    tag.closing = true;
    ++i;
  }
  std::size_t name_start = i;
  while (i < html.size() && (std::isalnum(static_cast<unsigned char>(html[i])) || html[i] == ':' || html[i] == '-')) ++i;
  if (i == name_start) return std::nullopt;
  tag.name = corvane::ascii::lower(html.substr(name_start, i - name_start));
  for (;;) {
    while (i < html.size() && (std::isspace(static_cast<unsigned char>(html[i])) || html[i] == '/')) ++i;
    if (i >= html.size()) return std::nullopt;
    if (html[i] == '>') {
      end = i + 1;
      return tag;
    }
    std::size_t a = i;
    while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '=' && html[i] != '>' &&
           html[i] != '/')
      ++i;
    if (i == a) ++i;  // a stray character counts as a name of its own
    Attribute attr;
    attr.name = corvane::ascii::lower(html.substr(a, i - a));
    while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        char q = html[i++];
        std::size_t v = i;
        while (i < html.size() && html[i] != q) ++i;
        attr.value = std::string(html.substr(v, i - v));
        if (i < html.size()) ++i;
      } else {
        std::size_t v = i;
        while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '>') ++i;
        attr.value = std::string(html.substr(v, i - v));
      }
    }
    attr.raw = std::string(html.substr(a, i - a));
    tag.attributes.push_back(std::move(attr));
  }
}

// Elements dropped with everything inside them.
bool dropped_with_content(const std::string& name) {
  static const std::array<const char*, 9> names{"script", "iframe", "frame", "frameset", "object", "applet",
                                                "noscript", "title", "template"};
  for (auto* n : names)
    if (name == n) return true;
  return false;
}

// Elements dropped alone (their content stays).
bool dropped_tag(const std::string& name) {
  static const std::array<const char*, 10> names{"html", "head", "body", "base", "meta", "link", "embed",
                                                 "form", "svg", "math"};
  for (auto* n : names)
    if (name == n) return true;
  return false;
}

// A value with white space and control characters removed, lower case, so
// "java\tscript:" is seen for what it is.
std::string address_of(const std::string& value) {
  std::string out;
  for (char c : value)
    if (static_cast<unsigned char>(c) > ' ') out.push_back(corvane::ascii::to_lower(c));
  return out;
}

bool loads_something(const std::string& name) {
  static const std::array<const char*, 9> names{"src", "background", "poster", "srcset", "action", "formaction",
                                                "data", "dynsrc", "lowsrc"};
  for (auto* n : names)
    if (name == n) return true;
  return false;
}

bool keep_attribute(const Attribute& a) {
  if (a.name.starts_with("on")) return false;
  if (a.name == "style") {
    std::string v = address_of(a.value);
    return v.find("url(") == std::string::npos && v.find("expression(") == std::string::npos &&
           v.find("@import") == std::string::npos;
  }
  const std::string addr = address_of(a.value);
  if (addr.starts_with("javascript:") || addr.starts_with("vbscript:")) return false;
  if (loads_something(a.name) || a.name == "xlink:href") return addr.starts_with("data:") || addr.starts_with("cid:");
  return true;
}

// Skips to the end of the element closing `name` (or to the end of html).
std::size_t skip_element(std::string_view html, std::size_t from, const std::string& name) {
  for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
    if (corvane::ascii::lower(html.substr(at + 2, name.size())) != name) continue;
    std::size_t close = html.find('>', at);
    return close == std::string_view::npos ? html.size() : close + 1;
  }
  return html.size();
}

std::string decode_entities(std::string_view s) {
  struct Entity {
    const char* name;
    const char* text;
  };
  static const Entity entities[] = {{"&amp;", "&"},  {"&lt;", "<"},   {"&gt;", ">"},
                                    {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}, {"&apos;", "'"}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool matched = false;
    if (s[i] == '&') {
      for (const auto& e : entities) {
        std::string_view n(e.name);
        if (s.substr(i, n.size()) == n) {
          out += e.text;
          i += n.size();
          matched = true;
          break;
        }
      }
    }
    if (!matched) out.push_back(s[i++]);
  }
  return out;
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string sanitize_html(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  std::size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      out.push_back(html[i++]);
      continue;
    }
    if (html.substr(i, 4) == "<!--") {
      std::size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    if (html.substr(i, 2) == "<!" || html.substr(i, 2) == "<?") {
      std::size_t end = html.find('>', i);
      i = end == std::string_view::npos ? html.size() : end + 1;
      continue;
    }
    std::size_t end = 0;
    auto tag = read_tag(html, i, end);
    if (!tag) {
      out += "&lt;";
      ++i;
      continue;
    }
    i = end;
    if (dropped_with_content(tag->name)) {
      if (!tag->closing) i = skip_element(html, i, tag->name);
      continue;
    }
    if (tag->name == "style") {
      // Inline style sheets stay unless they load something.
      if (tag->closing) continue;
      std::size_t close = skip_element(html, i, "style");
      std::string css(html.substr(i, close - i));
      std::string addr = address_of(css);
      if (addr.find("url(") == std::string::npos && addr.find("@import") == std::string::npos &&
          addr.find("expression(") == std::string::npos)
        out += "<style>" + css.substr(0, css.rfind("</")) + "</style>";
      i = close;
      continue;
    }
    if (dropped_tag(tag->name)) continue;
    out += tag->closing ? "</" : "<";
    out += tag->name;
    if (!tag->closing)
      for (const auto& a : tag->attributes)
        if (keep_attribute(a)) out += " " + a.raw;
    out += ">";
  }
  return out;
}

std::string html_to_text(std::string_view html) {
  std::string out;
  std::size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      std::size_t next = html.find('<', i);
      if (next == std::string_view::npos) next = html.size();
      out += decode_entities(html.substr(i, next - i));
      i = next;
      continue;
    }
    std::size_t end = 0;
    auto tag = read_tag(html, i, end);
    if (!tag) {
      std::size_t close = html.find('>', i);
      i = close == std::string_view::npos ? html.size() : close + 1;
      continue;
    }
    i = end;
    if (!tag->closing && (tag->name == "script" || tag->name == "style" || tag->name == "title" || tag->name == "head")) {
      i = skip_element(html, i, tag->name);
      continue;
    }
    if (tag->name == "br" || tag->name == "p" || tag->name == "div" || tag->name == "tr" || tag->name == "li" ||
        tag->name == "h1" || tag->name == "h2" || tag->name == "h3")
      out.push_back('\n');
  }
  // Runs of empty lines become one.
  std::string tidy;
  int newlines = 0;
  for (char c : out) {
    if (c == '\r') continue;
    newlines = c == '\n' ? newlines + 1 : 0;
    if (newlines <= 2) tidy.push_back(c);
  }
  return tidy;
}

}  // namespace ravelin
