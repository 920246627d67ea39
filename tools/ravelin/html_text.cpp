/*
 * Filters mail HTML with a small tag reader instead of a full parser, and turns HTML into plain
 * text. sanitize_html copies text as it stands and hands each other '<' to read_tag; the element
 * is then dropped, loses its tag alone, or is written again with the attributes that
 * keep_attribute lets through. Those checks look at an address in the plain form that address_of
 * gives it, while the output carries the attribute as it was written. html_to_text uses the same
 * read_tag and skip_element but keeps no markup.
 */
#include "html_text.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ascii_case.h"

namespace ravelin {
namespace {

// The checks read name and value, and the page gets raw back. An attribute without "=" has an
// empty value.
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
  // The result is empty, with end untouched, when no name follows the '<' or html runs out before
  // the closing '>'. The caller must then move past the '<' itself, or it would read the same
  // place again.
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
  // A '/' between attributes counts as white space, so "<br/>" reads as br without attributes, and
  // "<img/src=x>" still has its src seen and checked.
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
    // Only "=" can arrive here with no name before it. Taking it as the name means "<a =b>" reads
    // as two attributes, "=" and "b", and no attribute has an empty name.
    if (i == a) ++i;  // a stray character counts as a name of its own
    Attribute attr;
    attr.name = corvane::ascii::lower(html.substr(a, i - a));
    while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        // A quote that is never closed takes the value to the end of html, and the next round of
        // the loop then returns nothing for the whole tag.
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

// The character that a reference such as "&#106;", "&#x6A" or "&colon;"
// stands for, which a browser puts in an attribute's value before it reads
// it as an address. The reference's length goes to len; nothing when none
// starts at s[i].
std::optional<std::uint32_t> character_reference(std::string_view s, std::size_t i, std::size_t& len) {
  if (s[i] != '&' || i + 1 >= s.size()) return std::nullopt;
  if (s[i + 1] == '#') {
    // For "&#x6A;" the digits start three places in, cp becomes 6 * 16 + 10 = 106, which is "j",
    // and len is 6.
    const bool hex = i + 2 < s.size() && (s[i + 2] == 'x' || s[i + 2] == 'X');
    std::size_t k = i + (hex ? 3 : 2);
    std::uint32_t cp = 0;
    const std::size_t digits_start = k;
    for (; k < s.size(); ++k) {
      const char c = s[k];
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) break;
      // Adding stops once cp is past 0x10FFFF. The largest value that can arise is 0x10FFFF * 16 +
      // 15, which fits in 32 bits, so a long run of digits cannot wrap round to a harmless-looking
      // character.
      if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    }
    if (k == digits_start) return std::nullopt;
    // The semicolon is optional because browsers also accept "&#106" without it.
    if (k < s.size() && s[k] == ';') ++k;
    len = k - i;
    return cp == 0 || cp > 0x10FFFF ? 0xFFFD : cp;
  }
  struct Named {
    std::string_view name;
    char c;
  };
  // The named references that can spell out an address's scheme or hide
  // its separators.
  static constexpr Named named[] = {{"colon;", ':'}, {"tab;", '\t'},  {"newline;", '\n'}, {"sol;", '/'},
                                    {"bsol;", '\\'}, {"lpar;", '('}, {"rpar;", ')'},     {"period;", '.'},
                                    {"amp;", '&'},    {"amp", '&'},    {"nbsp;", ' '}};
  // "amp;" stands before "amp" in the table so that the semicolon is taken with the reference when
  // there is one. Names match in any case.
  for (const auto& n : named)
    if (corvane::ascii::lower(s.substr(i + 1, n.name.size())) == n.name) {
      len = 1 + n.name.size();
      return static_cast<unsigned char>(n.c);
    }
  return std::nullopt;
}

// A value as a browser reads it, with white space and control characters
// removed and in lower case, so "java\tscript:" and "&#106;avascript:" are
// seen for what they are. With css set, CSS escapes ("u\72l(") are undone
// too.
std::string address_of(std::string_view value, bool css = false) {
  std::string out;
  // Code points up to the space vanish, and everything from 0x80 on becomes "?", so a character
  // outside ASCII still takes a place and cannot complete a scheme by being dropped.
  auto keep = [&](std::uint32_t cp) {
    if (cp > ' ' && cp < 0x80) out.push_back(corvane::ascii::to_lower(static_cast<char>(cp)));
    else if (cp >= 0x80) out.push_back('?');
  };
  for (std::size_t i = 0; i < value.size();) {
    std::size_t len = 0;
    if (auto cp = character_reference(value, i, len)) {
      i += len;
      if (css && *cp == '\\') continue;
      keep(*cp);
      continue;
    }
    if (css && value[i] == '\\' && i + 1 < value.size()) {
      // A CSS escape has at most six hex digits, hence the bound i + 7. In "u\72l(" the digits 7
      // and 2 give 7 * 16 + 2 = 114, which is "r"; "l" is no hex digit and ends the escape, so the
      // whole reads "url(".
      std::size_t k = i + 1;
      std::uint32_t cp = 0;
      while (k < value.size() && k < i + 7 && std::isxdigit(static_cast<unsigned char>(value[k]))) {
        const char c = corvane::ascii::to_lower(value[k]);
        cp = cp * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        ++k;
      }
      // Without a hex digit after it, the backslash just stands for the next character: "ur\l("
      // reads "url(".
      if (k == i + 1) {
        keep(static_cast<unsigned char>(value[k]));
        i = k + 1;
        continue;
      }
      // One white space character after the digits belongs to the escape and ends it.
      if (k < value.size() && std::isspace(static_cast<unsigned char>(value[k]))) ++k;
      keep(cp);
      i = k;
      continue;
    }
    keep(static_cast<unsigned char>(value[i]));
    ++i;
  }
  return out;
}

// True when a style sheet or a style attribute loads something or runs an
// expression.
bool style_loads_something(std::string_view css) {
  // The searches rely on address_of having lowered the case and removed white space. One hit
  // condemns the whole text; nothing is cut out of a sheet.
  const std::string v = address_of(css, true);
  return v.find("url(") != std::string::npos || v.find("expression(") != std::string::npos ||
         v.find("@import") != std::string::npos || v.find("image-set(") != std::string::npos;
}

// The attributes that keep_attribute admits only with a data: or cid: address. href is not listed,
// so ordinary links stay.
bool loads_something(const std::string& name) {
  static const std::array<const char*, 9> names{"src", "background", "poster", "srcset", "action", "formaction",
                                                "data", "dynsrc", "lowsrc"};
  for (auto* n : names)
    if (name == n) return true;
  return false;
}

// Every name that begins with "on" goes, without a list of events to maintain. The script schemes
// are refused for all remaining attributes but style, href included. For example, src="cid:logo"
// stays and src="logo.png" goes.
bool keep_attribute(const Attribute& a) {
  if (a.name.starts_with("on")) return false;
  if (a.name == "style") return !style_loads_something(a.value);
  const std::string addr = address_of(a.value);
  if (addr.starts_with("javascript:") || addr.starts_with("vbscript:")) return false;
  if (loads_something(a.name) || a.name == "xlink:href") return addr.starts_with("data:") || addr.starts_with("cid:");
  return true;
}

// Skips to the end of the element closing `name` (or to the end of html).
std::size_t skip_element(std::string_view html, std::size_t from, const std::string& name) {
  // The first closing tag that matches, in any case, ends the element; nested ones are not
  // counted.
  for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
    if (corvane::ascii::lower(html.substr(at + 2, name.size())) != name) continue;
    std::size_t close = html.find('>', at);
    return close == std::string_view::npos ? html.size() : close + 1;
  }
  return html.size();
}

// One pass, and what it puts out is not read again: "&amp;lt;" becomes "&lt;", not "<". References
// outside the table stay as written.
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

// The single quote is left alone, so the result fits element text and double-quoted attribute
// values, not single-quoted ones.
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
      // A comment that is never closed drops the rest of the input.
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
      // A '<' that starts no tag is shown as text: "a < b" becomes "a &lt; b". Only this one
      // character is consumed, so what follows is examined as usual.
      out += "&lt;";
      ++i;
      continue;
    }
    i = end;
    if (dropped_with_content(tag->name)) {
      // A stray closing tag is dropped alone; skipping from it would lose content that belongs to
      // no such element.
      if (!tag->closing) i = skip_element(html, i, tag->name);
      continue;
    }
    if (tag->name == "style") {
      // Inline style sheets stay unless they load something.
      if (tag->closing) continue;
      std::size_t close = skip_element(html, i, "style");
      std::string css(html.substr(i, close - i));
      // css runs up to the end of the closing tag, so rfind cuts that tag off again; an unclosed
      // sheet is given one here. The opening tag is written without its attributes.
      if (!style_loads_something(css)) out += "<style>" + css.substr(0, css.rfind("</")) + "</style>";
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
      // read_tag refuses "<!" and "<?", so declarations such as a doctype come here and are passed
      // over.
      std::size_t close = html.find('>', i);
      i = close == std::string_view::npos ? html.size() : close + 1;
      continue;
    }
    i = end;
    // Only an opening tag may skip: from "</head>" the search would look for another closing tag
    // and could run to the end of html.
    if (!tag->closing && (tag->name == "script" || tag->name == "style" || tag->name == "title" || tag->name == "head")) {
      i = skip_element(html, i, tag->name);
      continue;
    }
    // Opening and closing tags both break the line, so "<p>a</p><p>b</p>" gives "\na\n\nb\n".
    if (tag->name == "br" || tag->name == "p" || tag->name == "div" || tag->name == "tr" || tag->name == "li" ||
        tag->name == "h1" || tag->name == "h2" || tag->name == "h3")
      out.push_back('\n');
  }
  // Runs of empty lines become one.
  std::string tidy;
  // Two line breaks in a row, that is one empty line, are the most that pass. Carriage returns are
  // dropped before counting, so "\r\n\r\n\r\n" also comes out as two.
  int newlines = 0;
  for (char c : out) {
    if (c == '\r') continue;
    newlines = c == '\n' ? newlines + 1 : 0;
    if (newlines <= 2) tidy.push_back(c);
  }
  return tidy;
}

}  // namespace ravelin
