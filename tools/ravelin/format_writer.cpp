/*
 * Splits a mailbox name into folder parts, and passes a writer's warnings on.
 */
#include "format_writer.h"

#include "file_names.h"
#include "ordered_jobs.h"
#include "platform/imap/mailbox_name.h"
#include "platform/utf8/utf8.h"

namespace ravelin {

ExportFolder export_folder(std::string_view held) {
  ExportFolder f;
  f.name = corvane::utf8::mend(corvane::imap::readable_mailbox_name(held));
  const std::string_view name = f.name;
  std::size_t start = 0;
  // "Work//../2024" yields the parts "Work" and "2024": the empty part and ".." are passed over. A
  // name without any usable part falls through to "INBOX" below, so components is never empty and
  // callers may take back() of it.
  for (;;) {
    std::size_t slash = name.find('/', start);
    std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Empty parts ("a//b", a trailing "/") and parts of dots alone ("..")
    // name no folder.
    if (part.find_first_not_of(". ") != std::string_view::npos) {
      f.parts.emplace_back(part);
      f.components.push_back(sanitize_component(part));
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (f.components.empty()) {
    f.parts.push_back("INBOX");
    f.components.push_back("INBOX");
  }
  return f;
}

void FormatWriter::warn(const std::string& text) const {
  if (OrderedJobs::collect_warning(text)) return;
  if (warn_) warn_(text);
}

}  // namespace ravelin
