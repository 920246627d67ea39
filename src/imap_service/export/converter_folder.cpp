/*
 * Turns a server's folder name into the "/"-separated path the converter reads, passing through
 * names that need no change.
 */
#include "imap_service/export/converter_folder.h"

#include "records/virtual_folder_id.h"

namespace corvane::exporting {

std::string converter_folder(const std::string& folder, const session::FolderLayout& layout) {
  if (records::is_virtual_folder(folder)) return folder;
  if (layout.personal_prefix.empty() && layout.delimiter == '/') return folder;
  std::string out;
  for (std::string& level : session::folder_levels(folder, layout)) {
    // Replaced before joining: with delimiter ".", level A/B becomes A_B, not two levels.
    for (char& c : level)
      if (c == '/') c = '_';
    if (!out.empty()) out.push_back('/');
    out += level;
  }
  return out;
}

}  // namespace corvane::exporting
