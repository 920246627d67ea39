#include "session.h"

#include <utility>
#include <variant>

#include "writer_choice.h"

namespace ravelin {

std::optional<int> Session::fail(const std::string& text) {
  if (writer_) writer_->abandon();
  status_(error_line(text));
  return kExitConversionFailed;
}

std::optional<int> Session::handle_line(char* data, std::size_t size) {
  InputLine line = read_input_line(data, size);
  if (auto* bad = std::get_if<BadLine>(&line)) {
    if (!initialised_) return fail(bad->text);
    status_(warning_line(bad->text + "; the line was skipped"));
    return std::nullopt;
  }
  if (auto* init = std::get_if<InitLine>(&line)) {
    if (initialised_) {
      status_(warning_line("A second init line was ignored"));
      return std::nullopt;
    }
    return handle_init(init->settings);
  }
  if (!initialised_) return fail("The first line from the exporter must be the init line");
  if (auto* convert = std::get_if<ConvertLine>(&line)) return handle_item(convert->folder, convert->item, convert->state);
  if (auto* passed = std::get_if<PassedOverLine>(&line)) {
    // Before the folder's first item, it goes with the file that item opens.
    if (folder_ && *folder_ == passed->folder) {
      writer_->lacks_item();
    } else {
      lacking_folder_ = std::string(passed->folder);
    }
    return std::nullopt;
  }
  // The done line. After a stop the file being written is cut short and
  // named so; the files finished before keep their names.
  if (std::get<DoneLine>(line).stopped) {
    if (auto code = finish_cut_off()) return code;
    return kExitDone;
  }
  if (auto code = close_folder()) return code;
  if (auto s = writer_->finish(); !s) return fail(s.error());
  return kExitDone;
}

std::optional<int> Session::handle_init(const ExportSettings& settings) {
  initialised_ = true;
  auto writer = make_format_writer(WriterSetup{settings, settings.output_path});
  if (!writer) return fail(writer.error());
  if (!*writer) return fail("Format " + settings.format + " is not supported by this converter");
  writer_ = std::move(*writer);
  writer_->on_warning([this](const std::string& text) { status_(warning_line(text)); });
  return std::nullopt;
}

std::optional<int> Session::report_late_failures(const std::string& folder) {
  for (const auto& late : writer_->take_late_failures()) {
    if (late.error.kind == corvane::ErrorKind::Output)
      return fail("Folder " + folder + " cannot be written: " + late.error.text);
    status_(error_line("Item " + std::to_string(late.item) + " of folder " + folder +
                       " was not converted: " + late.error.text));
  }
  return std::nullopt;
}

std::optional<int> Session::close_folder() {
  if (!folder_) return std::nullopt;
  const std::string folder = *std::exchange(folder_, std::nullopt);
  const corvane::Status ended = writer_->end_folder();
  // The items handed over come before the folder's own end.
  if (auto code = report_late_failures(folder)) return code;
  if (!ended) return fail(ended.error());
  return std::nullopt;
}

std::optional<int> Session::finish_cut_off() {
  const std::string folder = folder_.value_or("");
  folder_.reset();
  const corvane::Status finished = writer_->finish_cut_off();
  if (auto code = report_late_failures(folder)) return code;
  if (!finished) return fail(finished.error());
  return std::nullopt;
}

std::optional<int> Session::handle_item(std::string_view folder, std::string_view item, const MessageState& state) {
  if (!folder_ || *folder_ != folder) {
    if (auto code = close_folder()) return code;
    folder_ = std::string(folder);
    items_in_folder_ = 0;
    if (auto s = writer_->begin_folder(export_folder(folder)); !s)
      return fail("Folder " + std::string(folder) + " cannot be written: " + s.error());
    if (lacking_folder_ == folder) writer_->lacks_item();
    lacking_folder_.reset();
  }
  ++items_in_folder_;
  ++items_;
  report_progress();
  if (auto s = writer_->add_item(item, state); !s) {
    // A file that held many items is spoilt; an output that takes no more
    // (a full disk, a read-only file system) takes no later item either.
    if (writer_->files_hold_many_items() || s.failure().kind == corvane::ErrorKind::Output)
      return fail("Folder " + std::string(folder) + " cannot be written: " + s.error());
    status_(error_line("Item " + std::to_string(items_in_folder_) + " of folder " + std::string(folder) +
                       " was not converted: " + s.error()));
  }
  return report_late_failures(std::string(folder));
}

void Session::report_progress() {
  const auto now = std::chrono::steady_clock::now();
  if (now - reported_ < kProgressEvery) return;
  reported_ = now;
  status_(progress_line(items_ - 1));
}

int Session::end_of_input() {
  if (!writer_) return kExitInputCutOff;
  // The folder being written when the input ended is not known to be
  // whole: it keeps a name that says so.
  const std::string folder = folder_.value_or("");
  folder_.reset();
  const corvane::Status finished = writer_->finish_cut_off();
  if (auto code = report_late_failures(folder)) return *code;
  if (!finished) status_(error_line(finished.error()));
  return kExitInputCutOff;
}

}  // namespace ravelin
