#pragma once
// The names a migration gives its folders on the target. The label goes
// below the target's personal prefix ("INBOX.Zentaro_Migration" on Courier)
// unless it was written with it; its "/" separates levels on every target.
// A source folder keeps its levels below the label, without the source's
// prefix (INBOX.Projects.2024 from Courier is Label/Projects/2024 on
// Dovecot) and with INBOX as it is; the levels are joined with the target's
// delimiter. Two source folders never share a target folder: the later one
// gets " (1)" (or the next free number) and a log line.
#include <map>
#include <string>

#include "imap_service/session/folder_layout.h"

namespace corvane::migration {

struct NamingLayouts {
  session::FolderLayout source;
  session::FolderLayout target;
};

// The label's folder on the target; an empty label stays empty.
std::string label_on_target(const std::string& label, const session::FolderLayout& target);

// The target folder of a source folder, or of a virtual folder id (one
// level): with the tree kept, the label's levels and then the folder's,
// under the target's prefix unless the whole begins with it or is INBOX;
// without it, the label alone. A level's own target delimiter becomes "_",
// so it makes no level of its own; a level that is "." or ".." gets "_" for
// each dot and an empty one is "_", so none of them is ever passed on (a
// server that takes names for paths would step out of the label with
// them). A target without a hierarchy gets label "/" name, as it stands
// but for those levels.
std::string target_name_of(bool maintain_folder_tree, const std::string& label, const std::string& source_folder,
                           const NamingLayouts& layouts);

// The target folders of one run: the same source folder always gets the
// same name, two source folders never one (with the tree kept).
class TargetFolderNames {
 public:
  TargetFolderNames(bool maintain_folder_tree, std::string label, NamingLayouts layouts);

  // The label's folder, made before the others.
  const std::string& label_folder() const { return label_folder_; }
  std::string name_for(const std::string& source_folder);

 private:
  bool maintain_folder_tree_;
  std::string label_;
  NamingLayouts layouts_;
  std::string label_folder_;
  std::map<std::string, std::string> given_;  // source folder -> target folder
  std::map<std::string, std::string> taken_;  // target folder -> source folder
};

}  // namespace corvane::migration
