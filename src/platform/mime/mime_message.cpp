#include "platform/mime/mime_message.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <mutex>

#include "platform/ascii_case.h"
#include "platform/base64/base64.h"
#include "platform/mime/gmime_owners.h"
#include "platform/utf8/utf8.h"

namespace corvane::mime {

void detail::ensure_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

namespace {

using detail::ensure_gmime;
using detail::GPtr;

struct FormatOptionsFree {
  void operator()(GMimeFormatOptions* p) const { g_mime_format_options_free(p); }
};

GMimeObject* obj(void* p) { return static_cast<GMimeObject*>(p); }

std::string stream_bytes(GMimeStream* mem) {
  GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  return std::string(reinterpret_cast<const char*>(arr->data), arr->len);
}

}  // namespace

void MimeMessage::Owner::operator()(void* m) const {
  if (m) g_object_unref(m);
}

struct MimeMessage::Bytes {
  std::string text;
  GByteArray* array = nullptr;  // a wrapper around text's own buffer
};

void MimeMessage::BytesOwner::operator()(Bytes* bytes) const {
  // The wrapper goes; the buffer it points at is text's, freed with it.
  if (bytes->array) g_byte_array_free(bytes->array, FALSE);
  delete bytes;
}

Result<MimeMessage> MimeMessage::parse(std::string_view bytes) { return parse_owned(std::string(bytes)); }

Result<MimeMessage> MimeMessage::parse_owned(std::string bytes) {
  if (bytes.size() > G_MAXUINT) return make_error("Failed to parse MIME message");
  std::unique_ptr<Bytes, BytesOwner> held(new Bytes{std::move(bytes), nullptr});
  held->array = g_byte_array_new_take(reinterpret_cast<guint8*>(held->text.data()), held->text.size());
  return parse_held(std::move(held));
}

namespace {

// The bytes up to and with the line end before the first empty line; the
// whole message when it has none.
std::string_view header_block(std::string_view message) {
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] != '\n') continue;
    if (i + 1 < message.size() && message[i + 1] == '\n') return message.substr(0, i + 1);
    if (i + 2 < message.size() && message[i + 1] == '\r' && message[i + 2] == '\n') return message.substr(0, i + 1);
  }
  return message;
}

}  // namespace

Result<MimeMessage> MimeMessage::parse_head(std::string_view message) {
  // The empty line that ends the block, so GMime reads no body.
  std::string head(header_block(message));
  head += "\n";
  return parse_owned(std::move(head));
}

Result<MimeMessage> MimeMessage::parse_held(std::unique_ptr<Bytes, BytesOwner> bytes) {
  ensure_gmime();
  // The stream reads the bytes where they stand and never frees them; the
  // parser leaves each part's content in it (a window on the stream), so no
  // part copies its body.
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(bytes->array));
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.get()), FALSE);
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_persist_stream(parser.get(), TRUE);
  GMimeMessage* message = g_mime_parser_construct_message(parser.get(), nullptr);
  if (message == nullptr) return make_error("Failed to parse MIME message");
  MimeMessage m;
  m.message_.reset(message);
  const std::string_view text(bytes->text);
  const auto lf = text.find('\n');
  m.crlf_ = lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r';
  m.bytes_ = std::move(bytes);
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

namespace {

// Base64 content as it stands in the message, undone piece by piece: only
// the alphabet between white space, padding only at the end, whole groups
// of four.
class Base64Content {
 public:
  template <typename Take>
  bool add(std::string_view raw, Take& take) {
    for (char c : raw) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
      if (ended_) return false;  // anything after the padding
      letters_.push_back(c);
      if (letters_.size() == kLetters && !decode(take)) return false;
    }
    return true;
  }
  template <typename Take>
  bool finish(Take& take) {
    return decode(take);
  }

 private:
  static constexpr std::size_t kLetters = 64 * 1024;  // a multiple of four

  template <typename Take>
  bool decode(Take& take) {
    if (letters_.empty()) return true;
    ended_ = letters_.back() == '=';
    auto n = base64::decode_in_place(letters_.data(), letters_.size());
    if (!n) return false;
    take(std::string_view(letters_.data(), *n));
    letters_.clear();
    return true;
  }

  std::string letters_;
  bool ended_ = false;
};

// Hands a leaf part's body to take() piece by piece with its transfer
// encoding undone; false when it cannot be undone. Nothing but one piece is
// held at a time.
template <typename Take>
bool each_decoded_piece(GMimePart* part, Take&& take) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content == nullptr) return true;
  GMimeStream* raw = g_mime_data_wrapper_get_stream(content);
  const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
  g_mime_stream_reset(raw);
  GPtr<GMimeStream> decoded;
  GMimeStream* source = raw;
  if (encoding != GMIME_CONTENT_ENCODING_BASE64 && encoding != GMIME_CONTENT_ENCODING_DEFAULT) {
    // GMime's own decoder (quoted-printable, uuencode), read through.
    decoded.reset(g_mime_stream_filter_new(raw));
    GPtr<GMimeFilter> filter(g_mime_filter_basic_new(encoding, FALSE));
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded.get()), filter.get());
    source = decoded.get();
  }
  Base64Content base64_content;
  std::string buffer(64 * 1024, '\0');
  bool ok = true;
  // A decoder may give nothing for a piece it holds back; a stream that
  // keeps giving nothing without ending is taken as ended.
  for (int empty_reads = 0; ok && empty_reads < 8 && !g_mime_stream_eos(source);) {
    const gssize n = g_mime_stream_read(source, buffer.data(), buffer.size());
    if (n < 0) {
      ok = false;
    } else if (n == 0) {
      ++empty_reads;
    } else {
      empty_reads = 0;
      const std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
      if (encoding == GMIME_CONTENT_ENCODING_BASE64) {
        ok = base64_content.add(piece, take);
      } else {
        take(piece);
      }
    }
  }
  if (ok && encoding == GMIME_CONTENT_ENCODING_BASE64) ok = base64_content.finish(take);
  g_mime_stream_reset(raw);
  return ok;
}

// GMime's writing of a container (a multipart or an attached message) into
// the stream, with the line ends the message came with.
bool write_container(GMimeObject* object, bool crlf, GMimeStream* out) {
  std::unique_ptr<GMimeFormatOptions, FormatOptionsFree> options(g_mime_format_options_new());
  if (crlf) g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
  return g_mime_object_write_content_to_stream(object, options.get(), out) >= 0;
}

}  // namespace

std::optional<std::string> MimePart::decoded_bytes() const {
  if (object_ == nullptr) return std::nullopt;
  if (!GMIME_IS_PART(object_)) {
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    if (!write_container(obj(object_), crlf_, out.get())) return std::nullopt;
    return stream_bytes(out.get());
  }
  std::string bytes;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object_));
  if (content != nullptr) {
    // Room for the whole body at once: decoding never takes more bytes
    // than it reads.
    const gint64 raw = g_mime_stream_length(g_mime_data_wrapper_get_stream(content));
    if (raw > 0) bytes.reserve(static_cast<std::size_t>(raw));
  }
  if (!each_decoded_piece(GMIME_PART(object_), [&](std::string_view piece) { bytes.append(piece); }))
    return std::nullopt;
  return bytes;
}

std::optional<std::uint64_t> MimePart::decoded_size() const {
  if (object_ == nullptr) return std::nullopt;
  if (!GMIME_IS_PART(object_)) {
    GPtr<GMimeStream> out(g_mime_stream_null_new());
    if (!write_container(obj(object_), crlf_, out.get())) return std::nullopt;
    return GMIME_STREAM_NULL(out.get())->written;
  }
  std::uint64_t size = 0;
  if (!each_decoded_piece(GMIME_PART(object_), [&](std::string_view piece) { size += piece.size(); }))
    return std::nullopt;
  return size;
}

std::optional<std::string> MimePart::text_utf8() const {
  auto bytes = decoded_bytes();
  if (!bytes) return std::nullopt;
  return to_utf8(std::move(*bytes), content_type_param("charset"));
}

std::optional<std::string> MimePart::attached_message_subject() const {
  if (object_ == nullptr || !GMIME_IS_MESSAGE_PART(object_)) return std::nullopt;
  if (content_type() != "message/rfc822") return std::nullopt;
  GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object_));
  const char* subject = inner ? g_mime_message_get_subject(inner) : nullptr;
  return std::string(subject ? subject : "");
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
  // iconv's own idea of UTF-8 is looser than ours: a label it folds to
  // UTF-8 (such as "utf=8") passes encoded surrogates and other forms a
  // strict reader refuses straight through.
  if (!utf8::is_valid(out)) return utf8::mend(out);
  return out;
}

}  // namespace

std::optional<std::string> to_utf8(std::string&& bytes, const std::optional<std::string>& charset) {
  std::string from = charset ? ascii::lower(*charset) : std::string();
  const bool utf8_or_unnamed =
      from.empty() || from == "us-ascii" || from == "ascii" || from == "utf-8" || from == "utf8";
  if (utf8_or_unnamed && utf8::is_valid(bytes)) return std::move(bytes);
  return to_utf8(std::string_view(bytes), charset);
}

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

}  // namespace corvane::mime
