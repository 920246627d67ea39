/*
 * Makes one file per message, either within add_item or as a job on a separate thread. Both ways
 * lead to fill_and_name, which creates the file, has the subclass fill it and then names it. A
 * failure of direct writing is the result of add_item, whereas warnings and failures of jobs are
 * gathered later by collect, on the caller's side.
 */
#include "per_message_writer.h"

#include <system_error>

#include "message_headers.h"
#include "message_naming.h"

namespace ravelin {

corvane::Status PerMessageWriter::begin_folder(const ExportFolder& folder) {
  // The folders and the names in them are made by one thread at a time.
  wait_for_jobs();
  items_in_folder_ = 0;
  fs::path dir = root_;
  for (const auto& c : folder.components) dir /= c;
  // Waiting jobs hold the old path through their own pointer, so a new object is made instead of
  // changing the one they share.
  dir_ = std::make_shared<const fs::path>(std::move(dir));
  return make_folders(*dir_);
}

corvane::Status PerMessageWriter::add_item(std::string_view item, const MessageState& state) {
  std::string stem = message_file_stem(read_naming_headers(item, naming_holds_sender(naming_)), naming_);
  if (own_thread_ && !jobs_) {
    try {
      jobs_ = std::make_unique<OrderedJobs>();
    } catch (const std::system_error&) {
      own_thread_ = false;  // no thread to be had: the files are written here
    }
  }
  if (!own_thread_) return fill_and_name(*dir_, item, state, std::move(stem));
  ++items_in_folder_;
  const bool copied = item.size() <= kCopiedItemBytes;
  // An empty copy tells the job to read the caller's bytes. An empty item takes that way too, with
  // an empty view, and comes out the same.
  std::string copy = copied ? std::string(item) : std::string();
  jobs_->submit(items_in_folder_, copy.size(),
                [this, dir = dir_, copy = std::move(copy), view = copied ? std::string_view() : item, state,
                 stem = std::move(stem)] { return fill_and_name(*dir, copy.empty() ? view : copy, state, stem); });
  // The caller's bytes are theirs again once this returns.
  if (!copied) jobs_->wait_idle();
  collect();
  return {};
}

corvane::Status PerMessageWriter::fill_and_name(const fs::path& dir, std::string_view item, const MessageState& state,
                                                std::string stem) {
  auto file = NewFile::create(dir);
  if (!file) return file.failure();
  // Without this, a failure here could remove the attachment folder of the message before.
  made_beside_.reset();
  const auto not_kept = [this](corvane::Error e) -> corvane::Status {
    if (made_beside_) remove_made_folder(*made_beside_);
    return e;
  };
  if (auto w = write_message(*file, item, state, dir, stem); !w) return not_kept(w.failure());
  // Naming comes last, so a file that was only partly filled does not get the message's name. The
  // stem may have been changed by write_message.
  auto named = file->commit(stem, extension_);
  if (!named) return not_kept(named.failure());
  return {};
}

void PerMessageWriter::collect() {
  if (!jobs_) return;
  for (auto& outcome : jobs_->take_outcomes()) {
    for (const auto& text : outcome.warnings) warn(text);
    if (!outcome.status) late_failures_.push_back(LateFailure{outcome.number, outcome.status.failure()});
  }
}

void PerMessageWriter::wait_for_jobs() {
  if (!jobs_) return;
  jobs_->wait_idle();
  collect();
}

corvane::Status PerMessageWriter::end_folder() {
  wait_for_jobs();
  return {};
}

corvane::Status PerMessageWriter::finish() {
  wait_for_jobs();
  return {};
}

void PerMessageWriter::abandon() {
  if (jobs_) jobs_->drop_waiting();
}

std::vector<FormatWriter::LateFailure> PerMessageWriter::take_late_failures() {
  // The list is left empty, so each failure is handed over once.
  return std::exchange(late_failures_, {});
}

}  // namespace ravelin
