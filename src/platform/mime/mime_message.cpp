#include "platform/mime/mime_message.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <mutex>

#include "platform/ascii_case.h"
#include "platform/base64/base64.h"
#include "platform/utf8/utf8.h"

namespace corvane::mime {
namespace {

void ensure_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

struct Unref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, Unref>;

struct GFreeText {
  void operator()(gchar* p) const { g_free(p); }
};

struct FormatOptionsFree {
  void operator()(GMimeFormatOptions* p) const { g_mime_format_options_free(p); }
};

GMimeObject* obj(void* p) { return static_cast<GMimeObject*>(p); }

std::string stream_bytes(GMimeStream* mem) {
  GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  return std::string(reinterpret_cast<const char*>(arr->data), arr->len);
}

// Base64 content as it stands in the message: only the alphabet between
// white space, padding only at the end, whole groups of four.
std::optional<std::string> decode_base64_strictly(std::string_view raw) {
  std::string compact;
  compact.reserve(raw.size());
  for (char c : raw)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact.push_back(c);
  return base64::decode(compact);
}

}  // namespace

void MimeMessage::Owner::operator()(void* m) const {
  if (m) g_object_unref(m);
}

Result<MimeMessage> MimeMessage::parse(std::string_view bytes) {
  ensure_gmime();
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  GMimeMessage* message = g_mime_parser_construct_message(parser.get(), nullptr);
  if (message == nullptr) return make_error("Failed to parse MIME message");
  MimeMessage m;
  m.message_.reset(message);
  const auto lf = bytes.find('\n');
  m.crlf_ = lf != std::string_view::npos && lf > 0 && bytes[lf - 1] == '\r';
  return m;
}

MimePart MimeMessage::root() const {
  return MimePart(g_mime_message_get_mime_part(static_cast<GMimeMessage*>(message_.get())), crlf_);
}

namespace {

GMimeHeader* first_header(void* message, std::string_view name) {
  GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(message));
  int count = g_mime_header_list_get_count(list);
  for (int i = 0; i < count; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    const char* n = g_mime_header_get_name(h);
    if (n != nullptr && ascii::iequals(n, name)) return h;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> MimeMessage::header(std::string_view name) const {
  GMimeHeader* h = first_header(message_.get(), name);
  if (h == nullptr) return std::nullopt;
  const char* v = g_mime_header_get_value(h);
  return std::string(v ? v : "");
}

std::optional<std::string> MimeMessage::untrimmed_header(std::string_view name) const {
  GMimeHeader* h = first_header(message_.get(), name);
  if (h == nullptr) return std::nullopt;
  // GMime's decoded value drops trailing blanks, so the raw value is read.
  const char* raw = g_mime_header_get_raw_value(h);
  if (raw == nullptr) return std::nullopt;
  std::string value;
  for (const char* p = raw; *p; ++p)
    if (*p != '\r' && *p != '\n') value.push_back(*p);
  value.erase(0, value.find_first_not_of(" \t"));
  if (value.find("=?") == std::string::npos) return value;
  std::unique_ptr<gchar, GFreeText> decoded(g_mime_utils_header_decode_text(nullptr, value.c_str()));
  if (!decoded) return std::nullopt;
  return std::string(decoded.get());
}

std::string MimePart::content_type() const {
  if (object_ == nullptr) return "text/plain";
  GMimeContentType* ct = g_mime_object_get_content_type(obj(object_));
  if (ct == nullptr) return "text/plain";
  // A type without its subtype ("Content-Type: text") is not a valid
  // Content-Type, which a reader takes as text/plain (RFC 2045 5.2); GMime
  // would make it application/octet-stream.
  if (const char* raw = g_mime_object_get_header(obj(object_), "Content-Type")) {
    const std::string_view field(raw);
    const std::size_t slash = field.find('/');
    if (slash == std::string_view::npos || slash > field.find(';')) return "text/plain";
  }
  const char* type = g_mime_content_type_get_media_type(ct);
  const char* sub = g_mime_content_type_get_media_subtype(ct);
  if (type == nullptr || *type == '\0' || sub == nullptr || *sub == '\0') return "text/plain";
  return ascii::lower(std::string(type) + "/" + sub);
}

std::optional<std::string> MimePart::disposition_param(const char* name) const {
  if (object_ == nullptr) return std::nullopt;
  const char* v = g_mime_object_get_content_disposition_parameter(obj(object_), name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> MimePart::content_type_param(const char* name) const {
  if (object_ == nullptr) return std::nullopt;
  const char* v = g_mime_object_get_content_type_parameter(obj(object_), name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> MimePart::disposition() const {
  if (object_ == nullptr) return std::nullopt;
  const char* v = g_mime_object_get_disposition(obj(object_));
  if (v == nullptr) return std::nullopt;
  return ascii::lower(v);
}

std::optional<std::string> MimePart::content_id() const {
  if (object_ == nullptr) return std::nullopt;
  const char* v = g_mime_object_get_content_id(obj(object_));
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

std::vector<MimePart> MimePart::children() const {
  std::vector<MimePart> out;
  if (object_ == nullptr || !GMIME_IS_MULTIPART(object_)) return out;
  auto* mp = GMIME_MULTIPART(object_);
  int n = g_mime_multipart_get_count(mp);
  for (int i = 0; i < n; ++i) out.emplace_back(g_mime_multipart_get_part(mp, i), crlf_);
  return out;
}

bool MimePart::is_container() const { return object_ != nullptr && !GMIME_IS_PART(object_); }

std::optional<std::string> MimePart::decoded_bytes() const {
  if (object_ == nullptr) return std::nullopt;
  GPtr<GMimeStream> out(g_mime_stream_mem_new());
  if (!GMIME_IS_PART(object_)) {
    // A container or an attached message: GMime writes it out again, with
    // LF line ends unless told otherwise.
    std::unique_ptr<GMimeFormatOptions, FormatOptionsFree> options(g_mime_format_options_new());
    if (crlf_) g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
    if (g_mime_object_write_content_to_stream(obj(object_), options.get(), out.get()) < 0) return std::nullopt;
    return stream_bytes(out.get());
  }
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object_));
  if (content == nullptr) return std::string();
  if (g_mime_data_wrapper_get_encoding(content) == GMIME_CONTENT_ENCODING_BASE64) {
    GMimeStream* raw = g_mime_data_wrapper_get_stream(content);
    g_mime_stream_reset(raw);
    GPtr<GMimeStream> copy(g_mime_stream_mem_new());
    if (g_mime_stream_write_to_stream(raw, copy.get()) < 0) return std::nullopt;
    g_mime_stream_reset(raw);
    return decode_base64_strictly(stream_bytes(copy.get()));
  }
  if (g_mime_data_wrapper_write_to_stream(content, out.get()) < 0) return std::nullopt;
  return stream_bytes(out.get());
}

std::optional<std::string> MimePart::text_utf8() const {
  auto bytes = decoded_bytes();
  if (!bytes) return std::nullopt;
  return to_utf8(*bytes, content_type_param("charset"));
}

namespace {

struct IconvClose {
  void operator()(iconv_t* cd) const {
    iconv_close(*cd);
    delete cd;
  }
};

// Converts to UTF-8 through iconv; a sequence that is not valid in the
// charset becomes U+FFFD and the conversion goes on after it. None when
// iconv does not know the charset.
std::optional<std::string> convert_leniently(std::string_view bytes, const char* from) {
  iconv_t raw = iconv_open("UTF-8", from);
  if (raw == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::unique_ptr<iconv_t, IconvClose> cd(new iconv_t(raw));
  std::string out;
  char buf[4096];
  char* in = const_cast<char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    char* o = buf;
    std::size_t room = sizeof buf;
    const std::size_t rc = iconv(*cd, &in, &left, &o, &room);
    out.append(buf, static_cast<std::size_t>(o - buf));
    if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (errno != EILSEQ && errno != EINVAL) break;
    out += "\xEF\xBF\xBD";
    ++in;
    --left;
    iconv(*cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace

std::optional<std::string> to_utf8(std::string_view bytes, const std::optional<std::string>& charset) {
  ensure_gmime();
  std::string from;
  if (charset && !charset->empty()) from = ascii::lower(*charset);
  if (from.empty() || from == "us-ascii" || from == "ascii") {
    // No charset (or 7-bit declared): UTF-8 when it is, else Latin-1.
    if (utf8::is_valid(bytes)) return std::string(bytes);
    from = "iso-8859-1";
  } else if (from == "utf-8" || from == "utf8") {
    return utf8::mend(bytes);
  }
  const char* iconv_name = g_mime_charset_iconv_name(from.c_str());
  if (auto converted = convert_leniently(bytes, iconv_name ? iconv_name : from.c_str())) return converted;
  // A label nobody knows: UTF-8 when it is, else Latin-1.
  if (utf8::is_valid(bytes)) return std::string(bytes);
  return convert_leniently(bytes, "ISO-8859-1");
}

std::string to_valid_utf8(std::string_view text) {
  std::unique_ptr<gchar, GFreeText> valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return std::string(valid.get());
}

}  // namespace corvane::mime
