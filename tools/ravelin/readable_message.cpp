#include "readable_message.h"

#include <cstdio>
#include <ctime>

#include "output_files.h"

namespace ravelin {

std::string readable_date(const MessageHeaders& h) {
  if (!h.date) return {};
  std::time_t t = static_cast<std::time_t>(h.date->unix_seconds + std::int64_t{h.date->offset_minutes} * 60);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char day[32];
  std::strftime(day, sizeof day, "%Y-%m-%d %H:%M", &tm);
  int off = h.date->offset_minutes < 0 ? -h.date->offset_minutes : h.date->offset_minutes;
  char zone[16];
  std::snprintf(zone, sizeof zone, " %c%02d%02d", h.date->offset_minutes < 0 ? '-' : '+', off / 60, off % 60);
  return std::string(day) + zone;
}

std::vector<std::pair<std::string, std::string>> header_lines(const MessageHeaders& h) {
  std::vector<std::pair<std::string, std::string>> lines = {{"From", h.from}, {"To", h.to}};
  if (!h.cc.empty()) lines.emplace_back("Cc", h.cc);
  lines.emplace_back("Date", readable_date(h));
  lines.emplace_back("Subject", h.subject);
  return lines;
}

ReadableMessage read_readable_message(std::string_view item, const fs::path& dir, const std::string& folder_name,
                                      bool save_attachments) {
  ReadableMessage m;
  m.headers = read_message_headers(item);
  m.content = read_message_content(item);
  if (!save_attachments || m.content.attachments.empty()) return m;
  if (auto made = make_folders(dir); !made) {
    m.problems.push_back(made.error());
    return m;
  }
  auto folder = make_new_folder(dir, folder_name);
  if (!folder) {
    m.problems.push_back(folder.error());
    return m;
  }
  for (const auto& a : m.content.attachments) {
    auto bytes = a.part.decoded_bytes();
    if (!bytes) {
      m.problems.push_back("The attachment " + a.name + " of the message \"" + m.headers.subject +
                           "\" cannot be decoded; the message is saved without it");
      continue;
    }
    auto file = NewFile::create(*folder);
    if (!file) {
      m.problems.push_back(file.error());
      continue;
    }
    if (auto w = file->write(*bytes); !w) {
      m.problems.push_back(w.error());
      continue;
    }
    std::size_t dot = a.name.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? a.name : a.name.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? "" : a.name.substr(dot);
    auto named = file->commit(stem, ext);
    if (!named) {
      m.problems.push_back(named.error());
      continue;
    }
    const std::string saved = named->filename().string();
    m.attachments.push_back(SavedAttachment{saved, folder->filename().string() + "/" + saved});
  }
  return m;
}

}  // namespace ravelin
