/*
 * Writes messages as a JSON array or as CSV rows. Both writers only fill in the hooks of
 * FolderFileWriter, which opens, closes and names the files; each item becomes a MessageRecord, is
 * put together as one string in memory and goes out in a single write.
 */
#include "json_writer.h"

#include "folder_file_writer.h"
#include "message_record.h"
#include "platform/json/writer.h"

namespace ravelin {
namespace {

class JsonWriter : public FolderFileWriter {
 public:
  JsonWriter(fs::path root, const ExportSettings& s)
      : FolderFileWriter(std::move(root), s.combine_into_single_file, s.folder_name, ".json") {}

 protected:
  // The bracket has no line break after it because each item brings its own. A file without items
  // comes out as "[\n]\n", still a valid array.
  corvane::Status write_start(NewFile& f) override { return f.write("["); }
  corvane::Status write_end(NewFile& f) override { return f.write("\n]\n"); }

  corvane::Status write_item(NewFile& f, std::uint64_t in_file, const std::string& folder, std::uint64_t index,
                             std::string_view item) override {
    MessageRecord r = message_record(folder, index, item);
    // The comma depends on the place in the file, not on index, which restarts with each folder:
    // in a combined file the second folder's first item still needs one.
    std::string out = in_file == 0 ? "\n  " : ",\n  ";
    corvane::json::Writer w(out, corvane::json::Form::Compact);
    w.begin_object();
    // Keys go out in alphabetical order.
    w.key("attachments");
    w.string_list(r.attachments);
    w.key("cc");
    w.string(r.cc);
    w.key("date");
    w.string(r.date);
    w.key("folder");
    w.string(r.folder);
    w.key("from");
    w.string(r.from);
    w.key("index");
    w.unsigned_number(r.index);
    w.key("messageId");
    w.string(r.message_id);
    w.key("size");
    w.unsigned_number(r.size);
    w.key("subject");
    w.string(r.subject);
    w.key("textBody");
    w.string(r.text_body);
    w.key("to");
    w.string(r.to);
    w.end_object();
    return f.write(out);
  }
};

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a "b", c becomes "a ""b"", c". Line breaks stay within the quotes, so one record may
// span several lines.
std::string csv_field(std::string_view s) {
  if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += "\"\"";
    else out.push_back(c);
  }
  return out + "\"";
}

class CsvWriter : public FolderFileWriter {
 public:
  CsvWriter(fs::path root, const ExportSettings& s)
      : FolderFileWriter(std::move(root), s.combine_into_single_file, s.folder_name, ".csv") {}

 protected:
  corvane::Status write_start(NewFile& f) override {
    return f.write("folder,index,date,from,to,cc,subject,message_id,size,attachments,text_body\r\n");
  }

  corvane::Status write_item(NewFile& f, std::uint64_t, const std::string& folder, std::uint64_t index,
                             std::string_view item) override {
    MessageRecord r = message_record(folder, index, item);
    std::string names;
    for (const auto& a : r.attachments) names += (names.empty() ? "" : "; ") + a;
    // The order must match the heading in write_start, as nothing else ties a value to its column.
    const std::string fields[] = {r.folder, std::to_string(r.index), r.date, r.from, r.to, r.cc,
                                  r.subject, r.message_id, std::to_string(r.size), names, r.text_body};
    std::string row;
    for (std::size_t i = 0; i < std::size(fields); ++i) row += (i == 0 ? "" : ",") + csv_field(fields[i]);
    return f.write(row + "\r\n");
  }
};

}  // namespace

std::unique_ptr<FormatWriter> make_json_writer(const std::filesystem::path& root, const ExportSettings& settings) {
  return std::make_unique<JsonWriter>(root, settings);
}

std::unique_ptr<FormatWriter> make_csv_writer(const std::filesystem::path& root, const ExportSettings& settings) {
  return std::make_unique<CsvWriter>(root, settings);
}

}  // namespace ravelin
