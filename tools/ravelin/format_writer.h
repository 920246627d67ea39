#pragma once
// One interface for every output format: the session opens a folder, hands
// it its items one at a time, closes it, and finishes the export. A writer
// holds one item in memory and keeps open at most the file it is filling,
// except the eml and emlx writers, whose files are filled and named on a
// thread of their own: they hold a bounded number of small items waiting
// for it (see OrderedJobs).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "protocol.h"

namespace ravelin {

struct ExportFolder {
  std::string name;                     // as a person reads it (UTF-8)
  std::vector<std::string> parts;       // the folder path as a person reads it
  std::vector<std::string> components;  // the same parts, each a safe name
};

// The folder path of an IMAP folder name: a name in modified UTF-7 (as
// servers list non-ASCII names) decoded, split at "/", every part
// sanitised; an empty name becomes "INBOX".
ExportFolder export_folder(std::string_view name);

class FormatWriter {
 public:
  virtual ~FormatWriter() = default;
  // An error here means the folder cannot be written: the export ends.
  virtual corvane::Status begin_folder(const ExportFolder& folder) = 0;
  // An error here concerns this item only, unless the writer's files hold
  // many items: then the file it was going into is spoilt and the export
  // ends, rather than naming a file with messages missing as complete.
  // state is what the exporter sent of the message's flags and internal date.
  virtual corvane::Status add_item(std::string_view item, const MessageState& state) = 0;
  virtual bool files_hold_many_items() const { return false; }
  virtual corvane::Status end_folder() = 0;
  virtual corvane::Status finish() = 0;
  // The input ended before the done line: a file still open is named as
  // incomplete (" (incomplete)" before its extension); the files already
  // finished keep their names.
  virtual corvane::Status finish_cut_off() { return finish(); }
  // An error ended the export: what the writer made for the file it was
  // filling, and will not name now, goes with that file.
  virtual void abandon() {}

  // A failure of an item found after add_item returned, by a writer that
  // fills its files on a thread of its own: the item's number among those
  // handed over in its folder (1 for the first), and the error.
  struct LateFailure {
    std::uint64_t item = 0;
    corvane::Error error;
  };
  // The late failures found so far, oldest first; the session takes them
  // after every call.
  virtual std::vector<LateFailure> take_late_failures() { return {}; }

  // Where a writer reports what went wrong without failing the item.
  void on_warning(std::function<void(const std::string&)> sink) { warn_ = std::move(sink); }

  // The folder in hand lacks a message the exporter passed over: the file
  // that holds the folder's items now (or from its next item) is named as
  // incomplete, a file per message simply is not there.
  void lacks_item() { lacking_ = true; }

 protected:
  // Whether a file that holds many items is named whole as it is closed:
  // not cut short and lacking none; the mark goes with that file.
  bool whole_file(bool whole) { return !std::exchange(lacking_, false) && whole; }

  // On the thread of a job (see OrderedJobs) the warning waits with the
  // job's outcome, and the writer reports it in order.
  void warn(const std::string& text) const;

 private:
  std::function<void(const std::string&)> warn_;
  bool lacking_ = false;
};

}  // namespace ravelin
