#pragma once
// The records that the browsing commands and the runs hand to the page. They
// are only written, always in the compact form, every key present.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/writer.h"

namespace corvane::records {

// One folder of a folder list.
struct FolderInfo {
  std::string id;
  std::string name;
  std::uint32_t count = 0;
  std::optional<std::string> delimiter;
  // What the server's LIST says the folder is for, in one spelling (\All,
  // \Sent, \Trash, \Junk, \Drafts, \Flagged, \Important, \Noselect);
  // none for a folder listed without such marks.
  std::vector<std::string> attributes = {};

  bool operator==(const FolderInfo&) const = default;
};

// One message of a message page.
struct EmailSummary {
  std::string id;
  std::string from;
  std::string subject;
  std::string date;
  std::string size;

  bool operator==(const EmailSummary&) const = default;
};

// One attachment of an opened message.
struct AttachmentInfo {
  std::string filename;
  std::string mime_type;
  std::uint64_t size = 0;

  bool operator==(const AttachmentInfo&) const = default;
};

// One opened message.
struct EmailDetails {
  std::optional<std::string> body_html;
  std::optional<std::string> body_text;
  std::vector<AttachmentInfo> attachments;

  bool operator==(const EmailDetails&) const = default;
};

// The progress of the current run.
struct MigrationProgress {
  std::uint32_t current = 0;
  std::uint32_t total = 0;
  std::string folder;
  bool is_running = false;

  bool operator==(const MigrationProgress&) const = default;
};

void write_folder_info(const FolderInfo& r, json::Writer& w);
void write_email_summary(const EmailSummary& r, json::Writer& w);
void write_attachment_info(const AttachmentInfo& r, json::Writer& w);
void write_email_details(const EmailDetails& r, json::Writer& w);
void write_migration_progress(const MigrationProgress& r, json::Writer& w);

// Compact JSON texts of one record or of a list (a JSON array, "[]" when empty).
std::string to_compact_json(const FolderInfo& r);
std::string to_compact_json(const EmailSummary& r);
std::string to_compact_json(const AttachmentInfo& r);
std::string to_compact_json(const EmailDetails& r);
std::string to_compact_json(const MigrationProgress& r);
std::string to_compact_json(const std::vector<FolderInfo>& list);
std::string to_compact_json(const std::vector<EmailSummary>& list);

}  // namespace corvane::records
