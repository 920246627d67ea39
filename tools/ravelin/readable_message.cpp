/*
 * Reads a message into headers and content and saves its attachments in a folder. One way in takes
 * a page name and numbers it so that page and folder match; the other makes a folder of a given
 * name and serves CombinedAttachments. Both end in save_attachments, which records the saved names
 * and links. Failures are returned within the ReadableMessage: as problems that leave the rest
 * usable, or as output_failure when the output can take no more.
 */
#include "readable_message.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "file_names.h"
#include "output_files.h"

namespace ravelin {

std::string readable_date(const MessageHeaders& h) {
  if (!h.date) return {};
  return own_zone_time(*h.date, "%Y-%m-%d %H:%M") + " " + zone_offset(*h.date, "");
}

// Cc is left out when empty; the other lines are there even without a value.
std::vector<std::pair<std::string, std::string>> header_lines(const MessageHeaders& h) {
  std::vector<std::pair<std::string, std::string>> lines = {{"From", h.from}, {"To", h.to}};
  if (!h.cc.empty()) lines.emplace_back("Cc", h.cc);
  lines.emplace_back("Date", readable_date(h));
  lines.emplace_back("Subject", h.subject);
  return lines;
}

namespace {

// The first free number for a stem: many messages share a subject.
std::unordered_map<std::string, unsigned>& number_hints() {
  static std::unordered_map<std::string, unsigned> hints;
  // The hints only save time. After clearing, the search begins at 0 again and finds the taken
  // names on the disk.
  if (hints.size() >= 4096) hints.clear();
  return hints;
}

// Makes "<stem (n)>_files" in dir for the first n whose page name and
// folder name are both free; the numbered stem.
corvane::Result<std::string> claim_page_folder(const fs::path& dir, const std::string& stem, std::string_view extension) {
  const std::string key = (dir / stem).string();
  for (unsigned n = number_hints()[key];; ++n) {
    const std::string suffix = n == 0 ? std::string() : " (" + std::to_string(n) + ")";
    // The stem is shortened to leave room for the number and "_files": with " (12)" it may take
    // kMaxNameBytes less 11 bytes.
    std::string base(cut_utf8(stem, kMaxNameBytes - std::string_view("_files").size() - suffix.size()));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    const std::string numbered = base + suffix;
    std::error_code ec;
    // The link itself is looked at, not its target, so a dangling link also counts as a taken
    // name.
    if (fs::exists(fs::symlink_status(dir / (numbered + std::string(extension)), ec))) continue;
    const fs::path folder = dir / (numbered + "_files");
    // Making the folder is also the test whether its name is free, so nothing can take it between
    // a look and the making.
    if (::mkdir(folder.c_str(), 0755) == 0) {
      number_hints()[key] = n + 1;
      return numbered;
    }
    // Only a taken name is worth another number. Other errors, such as a missing parent folder,
    // would come back for each n and the loop would not end.
    if (errno != EEXIST) return file_system_error("Cannot create the folder", folder, errno);
  }
}

// A problem of one attachment is noted and the others are saved; one that
// says the output can take no more ends the saving.
bool note_problem(ReadableMessage& m, const corvane::Error& e) {
  if (e.kind == corvane::ErrorKind::Output) {
    m.output_failure = e;
    return false;
  }
  m.problems.push_back(e.text);
  return true;
}

void save_attachments(ReadableMessage& m, const fs::path& folder) {
  // Recorded before the first attachment is saved, so the caller can remove the folder even if
  // saving stops early.
  m.folder = folder;
  for (const auto& a : m.content.attachments) {
    auto bytes = a.part.decoded_bytes();
    if (!bytes) {
      m.problems.push_back("The attachment " + a.name + " of the message \"" + m.headers.subject +
                           "\" cannot be decoded; the message is saved without it");
      continue;
    }
    auto file = NewFile::create(folder);
    if (!file) {
      if (!note_problem(m, file.failure())) return;
      continue;
    }
    if (auto w = file->write(*bytes); !w) {
      if (!note_problem(m, w.failure())) return;
      continue;
    }
    // Splits at the last dot: "a.tar.gz" gives "a.tar" and ".gz". A name whose only dot comes
    // first, such as ".profile", is all stem.
    std::size_t dot = a.name.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? a.name : a.name.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? "" : a.name.substr(dot);
    auto named = file->commit(stem, ext);
    if (!named) {
      if (!note_problem(m, named.failure())) return;
      continue;
    }
    // The link is built from the name that commit reports, not from the one the message gave.
    const std::string& saved = *named;
    m.attachments.push_back(SavedAttachment{saved, folder.filename().string() + "/" + saved, a.part.content_id()});
  }
}

}  // namespace

ReadableMessage read_readable_message(std::string_view item, const fs::path& dir, const std::string& folder_name,
                                      bool save) {
  ReadableMessage m;
  m.headers = read_message_headers(item);
  m.content = read_message_content(item);
  // No folder is made for a message without attachments.
  if (!save || m.content.attachments.empty()) return m;
  if (auto made = make_folders(dir); !made) {
    note_problem(m, made.failure());
    return m;
  }
  auto folder = make_new_folder(dir, folder_name);
  if (!folder) {
    note_problem(m, folder.failure());
    return m;
  }
  save_attachments(m, *folder);
  return m;
}

ReadableMessage read_readable_message(std::string_view item, const fs::path& dir, PageName page) {
  ReadableMessage m;
  m.headers = read_message_headers(item);
  m.content = read_message_content(item);
  if (m.content.attachments.empty()) return m;
  // Only the last folder level is made here, so dir must already exist. Without attachments this
  // is not reached and the stem stays as it was.
  auto numbered = claim_page_folder(dir, *page.stem, page.extension);
  if (!numbered) {
    note_problem(m, numbered.failure());
    return m;
  }
  *page.stem = *numbered;
  save_attachments(m, dir / (*numbered + "_files"));
  return m;
}

ReadableMessage CombinedAttachments::read(std::string_view item, std::uint64_t in_file) {
  // Items count from 0 and folders from 1, so item 4 asks for the folder "5".
  ReadableMessage m = read_readable_message(item, root_ / files_, std::to_string(in_file + 1));
  if (m.folder) made_.push_back(*m.folder);
  // The links so far start at the message's folder. With files_ in front, "5/a.txt" can be
  // followed from root_.
  for (auto& a : m.attachments) a.link = files_ + "/" + a.link;
  return m;
}

// Removes just the folders noted by read. The list is then cleared, so a second call does not try
// them again.
void CombinedAttachments::remove() {
  for (const auto& folder : made_) remove_made_folder(folder);
  made_.clear();
  // Only when nothing else is in it (an earlier export's folders).
  ::rmdir((root_ / files_).c_str());
}

}  // namespace ravelin
