/*
 * Turns result records into JSON. Each write function appends one object to a writer that the
 * caller supplies, so it works alone, inside a list or nested in another record. The
 * to_compact_json overloads pair a record type with its write function and pass both to
 * compact_one or compact_list, which own the output string. Keys are literals here, with no table
 * shared with a reader.
 */
#include "records/result_records.h"

namespace corvane::records {
namespace {

// Record is deduced from both arguments, so a write function for another record type does not
// compile.
template <typename Record>
std::string compact_one(const Record& r, void (*write)(const Record&, json::Writer&)) {
  // Declared before the writer, which appends to it and so must not outlive it.
  std::string out;
  json::Writer w(out, json::Form::Compact);
  write(r, w);
  return out;
}

// One writer serves the whole list, so the records become elements of a single array; an empty
// list gives an empty array.
template <typename Record>
std::string compact_list(const std::vector<Record>& list, void (*write)(const Record&, json::Writer&)) {
  std::string out;
  json::Writer w(out, json::Form::Compact);
  w.begin_array();
  for (const auto& r : list) write(r, w);
  w.end_array();
  return out;
}

}  // namespace

void write_folder_info(const FolderInfo& r, json::Writer& w) {
  w.begin_object();
  w.key("id");
  w.string(r.id);
  w.key("name");
  w.string(r.name);
  w.key("count");
  w.unsigned_number(r.count);
  w.key("delimiter");
  w.optional_string(r.delimiter);
  w.key("attributes");
  w.begin_array();
  for (const std::string& a : r.attributes) w.string(a);
  w.end_array();
  w.end_object();
}

void write_email_summary(const EmailSummary& r, json::Writer& w) {
  w.begin_object();
  w.key("id");
  w.string(r.id);
  w.key("from");
  w.string(r.from);
  w.key("subject");
  w.string(r.subject);
  w.key("date");
  w.string(r.date);
  w.key("size");
  // Text in this record, whereas write_attachment_info writes its size as a number.
  w.string(r.size);
  w.end_object();
}

void write_attachment_info(const AttachmentInfo& r, json::Writer& w) {
  w.begin_object();
  w.key("filename");
  w.string(r.filename);
  w.key("mime_type");
  w.string(r.mime_type);
  w.key("size");
  w.unsigned_number(r.size);
  w.end_object();
}

void write_email_details(const EmailDetails& r, json::Writer& w) {
  w.begin_object();
  w.key("body_html");
  w.optional_string(r.body_html);
  w.key("body_text");
  w.optional_string(r.body_text);
  w.key("attachments");
  w.begin_array();
  // Passing the same writer on places each attachment object inside the open array.
  for (const auto& a : r.attachments) write_attachment_info(a, w);
  w.end_array();
  w.end_object();
}

void write_migration_progress(const MigrationProgress& r, json::Writer& w) {
  w.begin_object();
  w.key("current");
  w.unsigned_number(r.current);
  w.key("total");
  w.unsigned_number(r.total);
  w.key("folder");
  w.string(r.folder);
  w.key("is_running");
  w.boolean(r.is_running);
  w.end_object();
}

// The argument's type picks the overload; a new record needs its write function and a line here.
std::string to_compact_json(const FolderInfo& r) { return compact_one(r, &write_folder_info); }
std::string to_compact_json(const EmailSummary& r) { return compact_one(r, &write_email_summary); }
std::string to_compact_json(const AttachmentInfo& r) { return compact_one(r, &write_attachment_info); }
std::string to_compact_json(const EmailDetails& r) { return compact_one(r, &write_email_details); }
std::string to_compact_json(const MigrationProgress& r) { return compact_one(r, &write_migration_progress); }
std::string to_compact_json(const std::vector<FolderInfo>& list) { return compact_list(list, &write_folder_info); }
std::string to_compact_json(const std::vector<EmailSummary>& list) {
  return compact_list(list, &write_email_summary);
}

}  // namespace corvane::records
