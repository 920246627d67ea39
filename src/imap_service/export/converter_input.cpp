/*
 * Serialises writes to the converter behind one mutex; both public writers go through
 * write_locked, which needs that mutex held and refuses bytes after a failure or close.
 */
#include "imap_service/export/converter_input.h"

#include "imap_service/export/converter_protocol.h"

namespace corvane::exporting {

Status ConverterInput::write_locked(std::string_view bytes) {
  // Tested before closed_, so the original error text outlives a close.
  if (failure_) return make_error(*failure_);
  if (closed_) return make_error("the converter's input is closed");
  Status s = write_(bytes);
  if (!s) failure_ = s.error();
  return s;
}

Status ConverterInput::write_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  return write_locked(line);
}

Status ConverterInput::write_item(std::string_view item, std::string_view folder, const MessageState& state) {
  std::lock_guard lock(mutex_);
  return write_convert_line(item, folder, state, [this](std::string_view piece) { return write_locked(piece); });
}

std::optional<std::string> ConverterInput::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void ConverterInput::close() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  // Set before the callback, so the destructor's later close does not repeat it.
  closed_ = true;
  if (close_) close_();
}

}  // namespace corvane::exporting
