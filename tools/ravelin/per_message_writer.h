#pragma once
// The frame of writers that make one file per message in the folder's own
// folder (<folder path>/<name><extension>), named by the naming convention.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format_writer.h"
#include "ordered_jobs.h"
#include "output_files.h"

namespace ravelin {

class PerMessageWriter : public FormatWriter {
 public:
  corvane::Status begin_folder(const ExportFolder& folder) override;
  corvane::Status add_item(std::string_view item, const MessageState& state) override;
  corvane::Status end_folder() override;
  corvane::Status finish() override;
  corvane::Status finish_cut_off() override { return finish(); }
  void abandon() override;
  std::vector<LateFailure> take_late_failures() override;

 protected:
  // own_thread: the files are filled and named on a thread of their own,
  // in order (see OrderedJobs); write_message then runs on that thread and
  // must touch nothing but the file, the item and its state.
  PerMessageWriter(fs::path root, std::string naming, std::string extension, bool own_thread = false)
      : root_(std::move(root)), naming_(std::move(naming)), extension_(std::move(extension)), own_thread_(own_thread) {}

  // Fills the message's file; dir and stem are where it will be named, for
  // files that go beside it (a writer may give stem a number to match them).
  virtual corvane::Status write_message(NewFile& file, std::string_view item, const MessageState& state,
                                        const fs::path& dir, std::string& stem) = 0;
  // A folder write_message made beside the file (its attachments); removed
  // when the file is not kept.
  std::optional<fs::path> made_beside_;

 private:
  // Items up to this size are copied and wait for the thread; a larger one
  // is written from the caller's bytes while the caller waits.
  static constexpr std::size_t kCopiedItemBytes = std::size_t{1} << 20;

  corvane::Status fill_and_name(const fs::path& dir, std::string_view item, const MessageState& state,
                                std::string stem);
  // Hands over the outcomes of the jobs that ran: their warnings now, their
  // failures to take_late_failures.
  void collect();
  void wait_for_jobs();

  fs::path root_;
  std::string naming_;
  std::string extension_;
  // The folder in hand, shared with the jobs that wait to name files in it.
  std::shared_ptr<const fs::path> dir_ = std::make_shared<const fs::path>();
  bool own_thread_;  // cleared when no thread can be started
  std::unique_ptr<OrderedJobs> jobs_;
  std::uint64_t items_in_folder_ = 0;
  std::vector<LateFailure> late_failures_;
};

}  // namespace ravelin
