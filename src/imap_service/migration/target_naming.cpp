#include "imap_service/migration/target_naming.h"

#include <vector>

#include <spdlog/fmt/fmt.h>

#include "platform/log/log.h"
#include "records/virtual_folder_id.h"

namespace corvane::migration {

namespace {

using session::FolderLayout;

// The label's levels: its "/" separates them; empty ones name nothing.
std::vector<std::string> label_levels(const std::string& label) {
  std::vector<std::string> levels;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = label.find('/', start);
    std::string level = label.substr(start, slash == std::string::npos ? slash : slash - start);
    if (!level.empty()) levels.push_back(std::move(level));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return levels;
}

std::string joined(const std::vector<std::string>& levels, char delimiter) {
  std::string out;
  for (const std::string& level : levels) {
    if (!out.empty()) out.push_back(delimiter);
    out += level;
  }
  return out;
}

// A name in the target's personal namespace: INBOX and names already below
// the prefix stay as they are.
std::string under_prefix(std::string name, const FolderLayout& target) {
  if (target.personal_prefix.empty() || name.empty() || session::is_inbox(name) ||
      session::below_personal_prefix(name, target)) {
    return name;
  }
  return target.personal_prefix + name;
}

}  // namespace

std::string label_on_target(const std::string& label, const FolderLayout& target) {
  if (label.empty() || !target.delimiter) return label;
  const std::vector<std::string> levels = label_levels(label);
  if (levels.empty()) return label;
  return under_prefix(joined(levels, *target.delimiter), target);
}

std::string target_name_of(bool maintain_folder_tree, const std::string& label, const std::string& source_folder,
                           const NamingLayouts& layouts) {
  const FolderLayout& target = layouts.target;
  if (!maintain_folder_tree) return label_on_target(label, target);
  if (!target.delimiter) return label.empty() ? source_folder : label + "/" + source_folder;
  const char delimiter = *target.delimiter;
  std::vector<std::string> levels = label_levels(label);
  std::vector<std::string> folder = records::is_virtual_folder(source_folder)
                                        ? std::vector<std::string>{source_folder}
                                        : session::folder_levels(source_folder, layouts.source);
  for (std::string& level : folder) {
    for (char& c : level)
      if (c == delimiter) c = '_';
    levels.push_back(std::move(level));
  }
  return under_prefix(joined(levels, delimiter), target);
}

TargetFolderNames::TargetFolderNames(bool maintain_folder_tree, std::string label, NamingLayouts layouts)
    : maintain_folder_tree_(maintain_folder_tree), label_(std::move(label)), layouts_(std::move(layouts)),
      label_folder_(label_on_target(label_, layouts_.target)) {}

std::string TargetFolderNames::name_for(const std::string& source_folder) {
  if (!maintain_folder_tree_) return label_folder_;
  if (auto it = given_.find(source_folder); it != given_.end()) return it->second;
  const std::string wanted = target_name_of(true, label_, source_folder, layouts_);
  std::string name = wanted;
  for (unsigned n = 1; taken_.count(name) > 0; ++n) name = fmt::format("{} ({})", wanted, n);
  if (name != wanted) {
    log::write(log::Level::Warn, log::kMailTarget,
               fmt::format("Folders {} and {} would both be copied to {} on the target; {} is copied to {}.",
                           taken_.at(wanted), source_folder, wanted, source_folder, name));
  }
  taken_.emplace(name, source_folder);
  given_.emplace(source_folder, name);
  return name;
}

}  // namespace corvane::migration
