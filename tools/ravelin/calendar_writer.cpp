/*
 * Writes calendar items or contacts either as one file per item or as one combined file, with a
 * Kind holding what differs between the two. begin_folder sets the target directory, add_item
 * checks and mends the text and then writes it, and finish or finish_cut_off closes the combined
 * file. Directories and the combined file are made only when the first accepted item needs them,
 * so an export without such items leaves nothing behind. Items of another type cause a warning and
 * do not stop the export.
 */
#include "calendar_writer.h"

#include <cctype>
#include <optional>

#include "file_names.h"
#include "output_files.h"
#include "platform/ascii_case.h"
#include "platform/utf8/utf8.h"

namespace ravelin {
namespace {

// Content lines with folded continuations joined, line ends removed.
std::vector<std::string> content_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Unfolding drops the line end and exactly one white space character: "SUMMARY:Team", then "
    // work" gives "SUMMARY:Teamwork". A first line that begins with white space has nothing to
    // join and stands alone.
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty()) lines.back() += line.substr(1);
    else lines.emplace_back(line);
  }
  return lines;
}

// The value of the first property `name` (parameters allowed), unescaped.
std::string property(const std::vector<std::string>& lines, std::string_view name) {
  for (const auto& l : lines) {
    std::size_t colon = l.find(':');
    if (colon == std::string::npos) continue;
    // The key ends at the first ";" or ":", so "summary;LANGUAGE=en:Lunch" gives SUMMARY. Without
    // a ";" find returns npos and min picks the colon. Only the key is put in upper case, so name
    // must be passed in upper case.
    std::string key = corvane::ascii::upper(l.substr(0, std::min(colon, l.find(';'))));
    if (key != name) continue;
    std::string value;
    std::string_view v = std::string_view(l).substr(colon + 1);
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\\' && i + 1 < v.size()) {
        char e = v[++i];
        // An escaped line break becomes a space because the value serves as a file name; any other
        // escaped character stands for itself, so "\," gives ",". A lone backslash at the very end
        // is kept.
        value.push_back(e == 'n' || e == 'N' ? ' ' : e);
      } else {
        value.push_back(v[i]);
      }
    }
    return value;
  }
  return {};
}

bool begins_with_object(std::string_view text, std::string_view object) {
  std::size_t i = 0;
  if (text.substr(0, 3) == "\xef\xbb\xbf") i = 3;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  // The 6 is the length of "BEGIN:". i never passes text.size(), so substr cannot throw, and a
  // text that is too short simply compares unequal.
  return corvane::ascii::upper(text.substr(i, 6 + object.size())) == "BEGIN:" + std::string(object);
}

// The members point at string literals, so a Kind can be copied freely and its pointers stay
// valid.
struct Kind {
  const char* object;     // VCALENDAR or VCARD
  const char* name_property;
  const char* extension;
  const char* fallback;
  const char* what;       // for the warning
};

const Kind kCalendar{"VCALENDAR", "SUMMARY", ".ics", "Untitled", "calendar item"};
const Kind kContact{"VCARD", "FN", ".vcf", "Unnamed contact", "contact"};

class ItemFileWriter : public FormatWriter {
 public:
  ItemFileWriter(fs::path root, const ExportSettings& s, const Kind& kind)
      : root_(std::move(root)), combined_(s.combine_into_single_file), export_name_(s.folder_name), kind_(kind) {}

  corvane::Status begin_folder(const ExportFolder& folder) override {
    folder_ = folder.name;
    index_ = 0;
    if (combined_) return {};
    dir_ = root_;
    for (const auto& c : folder.components) dir_ /= c;
    made_ = false;
    return {};
  }

  corvane::Status add_item(std::string_view item, const MessageState&) override {
    // Skipped items are counted too, so the number in a warning is the item's position in its
    // folder, starting at 1.
    ++index_;
    if (!begins_with_object(item, kind_.object)) {
      warn("Item " + std::to_string(index_) + " of folder " + folder_ + " is not a " + kind_.what +
           " and was skipped");
      return {};
    }
    const std::string text = corvane::utf8::mend(item);
    if (combined_) return add_to_combined(text);
    // made_ is cleared by begin_folder, so each folder's directory is made once, before its first
    // file.
    if (!made_) {
      if (auto s = make_folders(dir_); !s) return s;
      made_ = true;
    }
    auto file = NewFile::create(dir_);
    if (!file) return file.failure();
    if (auto w = file->write(text); !w) return w;
    // An item without the name property yields an empty string here, which sanitize_component
    // turns into the kind's fallback.
    std::string name = sanitize_component(property(content_lines(text), kind_.name_property), kind_.fallback);
    auto named = file->commit(name, kind_.extension);
    if (!named) return named.failure();
    return {};
  }

  bool files_hold_many_items() const override { return combined_; }
  corvane::Status end_folder() override { return {}; }
  corvane::Status finish() override { return close_combined(true); }
  corvane::Status finish_cut_off() override { return close_combined(false); }

 private:
  corvane::Status close_combined(bool whole) {
    // No item was accepted, so there is no file to end or name.
    if (!combined_file_) return {};
    // The closing line is written for a cut-off export as well, because add_to_combined opened the
    // calendar when it made the file.
    if (std::string(kind_.object) == "VCALENDAR")
      if (auto w = combined_file_->write("END:VCALENDAR\r\n"); !w) return w;
    auto named = whole ? combined_file_->commit(export_name_, kind_.extension)
                       : combined_file_->commit_incomplete(export_name_, kind_.extension);
    // Reset before the result is looked at, so a further call finds no file, even after a failed
    // commit.
    combined_file_.reset();
    if (!named) return named.failure();
    return {};
  }

  corvane::Status add_to_combined(const std::string& text) {
    // Converting to std::string compares the characters; comparing the two const char pointers
    // would compare addresses.
    const bool calendar = std::string(kind_.object) == "VCALENDAR";
    if (!combined_file_) {
      if (auto s = make_folders(root_); !s) return s;
      auto f = NewFile::create(root_);
      if (!f) return f.failure();
      combined_file_.emplace(std::move(*f));
      if (calendar)
        if (auto w = combined_file_->write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zentaro Corvane//ravelin//EN\r\n"); !w)
          return w;
    }
    if (!calendar) {
      std::string card = text;
      // A card without a final line end would run into the BEGIN:VCARD of the next one.
      if (!card.ends_with("\n")) card += "\r\n";
      return combined_file_->write(card);
    }
    // The components inside the item's VCALENDAR, lines as they stand.
    std::string inner;
    // Depth counts open BEGIN lines. For an item with one event, BEGIN:VCALENDAR gives 1 and is
    // dropped, as are VERSION and PRODID at depth 1; BEGIN:VEVENT gives 2, and everything through
    // END:VEVENT is copied; END:VCALENDAR is back at 1 and dropped.
    int depth = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t nl = text.find('\n', pos);
      std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
      std::string_view raw = std::string_view(text).substr(pos, end - pos);
      pos = end;
      // Lines are not unfolded here. A folded continuation begins with white space, so its text
      // cannot be taken for a BEGIN or END line.
      std::string key = corvane::ascii::upper(raw.substr(0, raw.find_first_of("\r\n")));
      if (key.starts_with("BEGIN:")) ++depth;
      bool calendar_line = (key == "BEGIN:VCALENDAR" && depth == 1) || (key == "END:VCALENDAR" && depth == 1);
      if (depth >= 2 || (depth == 1 && key.starts_with("END:") && !calendar_line)) {
        inner += raw;
        if (!raw.ends_with("\n")) inner += "\r\n";
      }
      // Lowered only after the copy decision, so that a component's own END line still counts as
      // inside it.
      if (key.starts_with("END:")) --depth;
    }
    return combined_file_->write(inner);
  }

  fs::path root_;
  bool combined_;
  std::string export_name_;
  Kind kind_;
  std::string folder_;
  std::uint64_t index_ = 0;
  fs::path dir_;
  bool made_ = false;
  std::optional<NewFile> combined_file_;
};

}  // namespace

std::unique_ptr<FormatWriter> make_ics_writer(const fs::path& root, const ExportSettings& settings) {
  return std::make_unique<ItemFileWriter>(root, settings, kCalendar);
}

std::unique_ptr<FormatWriter> make_vcf_writer(const fs::path& root, const ExportSettings& settings) {
  return std::make_unique<ItemFileWriter>(root, settings, kContact);
}

}  // namespace ravelin
