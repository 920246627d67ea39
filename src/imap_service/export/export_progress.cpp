/*
 * Writes one item to the converter first and reports the new counts only when that write
 * succeeded, so the recorded progress does not run ahead of what the converter was given.
 */
#include "imap_service/export/export_progress.h"

namespace corvane::exporting {

Status emit_export_progress(Shell& shell, ProgressManager& progress, ConverterInput& converter,
                            std::uint32_t current, std::uint32_t total, const std::string& folder,
                            std::string item, const MessageState& state) {
  const Status written = converter.write_item(item, folder, state);
  item = std::string();  // the bytes are not needed any longer
  if (!written) return make_error(kConverterWriteFailed + written.error());
  emit_migration_progress(shell, progress, current, total, folder);
  return {};
}

}  // namespace corvane::exporting
