/*
 * Renders messages as HTML pages or plain text, one file per message or one for the whole export.
 * make_readable picks the writer; either one gets a ReadableMessage with its attachments saved,
 * passes its problems on as warnings, gives up on an output failure, and otherwise builds the text
 * with html_section or text_section. An HTML body goes through sanitize_html before
 * point_cid_links, because sanitising keeps a src only with a data: or cid: address and would drop
 * one already pointed at a saved file.
 */
#include "html_writer.h"

#include "folder_file_writer.h"
#include "html_text.h"
#include "platform/ascii_case.h"
#include "per_message_writer.h"
#include "readable_message.h"

namespace ravelin {
namespace {

// Takes a link not yet escaped, since "%" is escaped too: "a b#1.png" becomes "a%20b%231.png". "/"
// stays, so folders in the link still work. The bytes are read as unsigned so that one above 0x7F
// prints as exactly two digits, which with "%" and the final null fills buf.
std::string link_escape(std::string_view link) {
  std::string out;
  for (unsigned char c : link) {
    if (c <= ' ' || c == '"' || c == '#' || c == '%' || c == '?' || c == '<' || c == '>' || c == '\'' || c >= 0x7F) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The Content-ID a cid: address names: its text percent-decoded (RFC 2392).
std::string cid_of(std::string_view address) {
  // "%40" gives 4 * 16 + 0 = 64, which is "@". A "%" without two hex digits after it is copied as
  // it stands.
  std::string out;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (address[i] == '%' && i + 2 < address.size()) {
      const int hi = corvane::ascii::hex_value(address[i + 1]);
      const int lo = corvane::ascii::hex_value(address[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(address[i]);
  }
  return out;
}

// Points every cid: address of the page (the scheme in any case) at the
// part saved beside it; a cid: without a saved part is left as it is (it
// loads nothing).
std::string point_cid_links(const std::string& html, const std::vector<SavedAttachment>& attachments) {
  std::string out;
  out.reserve(html.size());
  // A lowered copy of the same length, used for searching only: positions found in it hold for
  // html, from which the output is taken.
  const std::string lower = corvane::ascii::lower(html);
  std::size_t from = 0;
  for (;;) {
    std::size_t at = lower.find("cid:", from);
    if (at == std::string::npos) break;
    std::size_t end = html.find_first_of("\"' >)", at);
    if (end == std::string::npos) end = html.size();
    const std::string id = cid_of(std::string_view(html).substr(at + 4, end - at - 4));
    out.append(html, from, at - from);
    // When several attachments share a Content-ID, the last of them is used, as the loop does not
    // stop at a match.
    const SavedAttachment* part = nullptr;
    for (const auto& a : attachments)
      if (a.content_id && *a.content_id == id) part = &a;
    out += part ? link_escape(part->link) : html.substr(at, end - at);
    from = end;
  }
  out.append(html, from);
  return out;
}

// The policy starts from 'none' and opens only what a page needs: inline images and those saved
// beside it, and the inline styles that sanitize_html keeps as well as the sheet below. The title
// comes from outside and is therefore escaped.
std::string page_start(const std::string& title) {
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data: cid: 'self' file:; "
         "style-src 'unsafe-inline'\">\n<title>" +
         escape_html(title) +
         "</title>\n<style>body{font-family:sans-serif;margin:2em}table.headers td{padding:2px 8px;vertical-align:top}"
         "table.headers td:first-child{font-weight:bold}section.message{border-bottom:1px solid #999;"
         "margin-bottom:2em;padding-bottom:1em}pre{white-space:pre-wrap}</style>\n</head>\n<body>\n";
}

const char kPageEnd[] = "</body>\n</html>\n";

// Values, attachment names and a plain text body are escaped here. Labels go in as they are, so
// header_lines must not return one with markup in it.
std::string html_section(const ReadableMessage& m) {
  std::string out = "<section class=\"message\">\n<table class=\"headers\">\n";
  for (const auto& [label, value] : header_lines(m.headers))
    out += "<tr><td>" + label + ":</td><td>" + escape_html(value) + "</td></tr>\n";
  out += "</table>\n<div class=\"body\">\n";
  if (m.content.html) out += point_cid_links(sanitize_html(*m.content.html), m.attachments);
  else out += "<pre>" + escape_html(readable_text(m.content)) + "</pre>";
  out += "\n</div>\n";
  if (!m.attachments.empty()) {
    out += "<p>Attachments:</p>\n<ul class=\"attachments\">\n";
    for (const auto& a : m.attachments)
      out += "<li><a href=\"" + link_escape(a.link) + "\">" + escape_html(a.name) + "</a></li>\n";
    out += "</ul>\n";
  }
  return out + "</section>\n";
}

std::string text_section(const ReadableMessage& m) {
  std::string out;
  for (const auto& [label, value] : header_lines(m.headers)) out += label + ": " + value + "\n";
  out += "\n" + readable_text(m.content);
  // Gives the body a final line break, so that the "\n" put before the attachment list, or before
  // the next message's rule, makes an empty line.
  if (!out.ends_with("\n")) out += "\n";
  if (!m.attachments.empty()) {
    out += "\nAttachments:\n";
    for (const auto& a : m.attachments) out += "  " + a.link + "\n";
  }
  return out;
}

class SingleReadable : public PerMessageWriter {
 public:
  SingleReadable(fs::path root, std::string naming, std::string ext, bool html)
      : PerMessageWriter(std::move(root), std::move(naming), std::move(ext)), html_(html) {}

 protected:
  corvane::Status write_message(NewFile& file, std::string_view item, const MessageState&, const fs::path& dir,
                                std::string& stem) override {
    ReadableMessage m = read_readable_message(item, dir, PageName{&stem, html_ ? ".html" : ".txt"});
    // Set before the failure check below, so the folder is recorded even when this item fails.
    made_beside_ = m.folder;
    for (const auto& p : m.problems) warn(p);
    if (m.output_failure) return *m.output_failure;
    std::string text = html_ ? page_start(m.headers.subject) + html_section(m) + kPageEnd : text_section(m);
    return file.write(text);
  }

 private:
  bool html_;
};

class CombinedReadable : public FolderFileWriter {
 public:
  // root is copied for the base and moved only afterwards: a base is initialised before the
  // members, so moving it in the first place would leave attachments_ an empty path.
  CombinedReadable(fs::path root, const ExportSettings& s, std::string ext, bool html)
      : FolderFileWriter(root, true, s.folder_name, ext), attachments_(std::move(root), s.folder_name),
        title_(s.folder_name), html_(html) {}

 protected:
  corvane::Status write_start(NewFile& f) override { return html_ ? f.write(page_start(title_)) : corvane::Status(); }
  corvane::Status write_end(NewFile& f) override { return html_ ? f.write(kPageEnd) : corvane::Status(); }

  corvane::Status write_item(NewFile& f, std::uint64_t in_file, const std::string&, std::uint64_t,
                             std::string_view item) override {
    // Attachments of the whole export go below one folder, a folder per message.
    ReadableMessage m = attachments_.read(item, in_file);
    for (const auto& p : m.problems) warn(p);
    if (m.output_failure) return *m.output_failure;
    // The rule of 72 "=" goes before every message but the first in the file, so none trails at
    // the end. Pages need none, as their style sheet draws a border below each section.
    std::string text = html_ ? html_section(m) : (in_file == 0 ? "" : "\n" + std::string(72, '=') + "\n\n") + text_section(m);
    return f.write(text);
  }
  void abandon() override { attachments_.remove(); }

 private:
  CombinedAttachments attachments_;
  std::string title_;
  bool html_;
};

std::unique_ptr<FormatWriter> make_readable(const fs::path& root, const ExportSettings& s, bool html) {
  const std::string ext = html ? ".html" : ".txt";
  // The combined writer takes its file name from folder_name and has no use for naming_convention.
  if (s.combine_into_single_file) return std::make_unique<CombinedReadable>(root, s, ext, html);
  return std::make_unique<SingleReadable>(root, s.naming_convention, ext, html);
}

}  // namespace

std::unique_ptr<FormatWriter> make_html_writer(const fs::path& root, const ExportSettings& settings) {
  return make_readable(root, settings, true);
}

std::unique_ptr<FormatWriter> make_txt_writer(const fs::path& root, const ExportSettings& settings) {
  return make_readable(root, settings, false);
}

}  // namespace ravelin
