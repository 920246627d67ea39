#include "imap_service/migration/target_naming.h"

#include <optional>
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

// A level as it is written on the target. The target's delimiter in it
// becomes "_", so it makes no level of its own; so does each dot of a level
// that is "." or "..", which a server taking names for paths would read as
// a step in its own tree (out of the label's folder), and an empty level is
// "_": neither is passed on.
std::string written_level(std::string level, std::optional<char> delimiter) {
  if (level.empty()) return "_";
  if (level == "." || level == "..") return std::string(level.size(), '_');
  if (delimiter) {
    for (char& c : level)
      if (c == *delimiter) c = '_';
  }
  return level;
}

// A name for a target without a hierarchy: as it stands, but for its
// source levels that are "." or ".." (written as above); an empty name is
// "_".
std::string written_flat(const std::string& name, std::optional<char> source_delimiter) {
  if (name.empty() || !source_delimiter) return written_level(name, std::nullopt);
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find(*source_delimiter, start);
    const std::string level = name.substr(start, end == std::string::npos ? end : end - start);
    out += (level == "." || level == "..") ? written_level(level, std::nullopt) : level;
    if (end == std::string::npos) break;
    out.push_back(*source_delimiter);
    start = end + 1;
  }
  return out;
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
  std::vector<std::string> levels = label_levels(label);
  if (levels.empty()) return label;
  for (std::string& level : levels) level = written_level(std::move(level), std::nullopt);
  return under_prefix(joined(levels, *target.delimiter), target);
}

std::string target_name_of(bool maintain_folder_tree, const std::string& label, const std::string& source_folder,
                           const NamingLayouts& layouts) {
  const FolderLayout& target = layouts.target;
  if (!maintain_folder_tree) return label_on_target(label, target);
  if (!target.delimiter) {
    const std::string name = written_flat(source_folder, layouts.source.delimiter);
    return label.empty() ? name : label + "/" + name;
  }
  const char delimiter = *target.delimiter;
  std::vector<std::string> levels = label_levels(label);
  for (std::string& level : levels) level = written_level(std::move(level), std::nullopt);
  std::vector<std::string> folder = records::is_virtual_folder(source_folder)
                                        ? std::vector<std::string>{source_folder}
                                        : session::folder_levels(source_folder, layouts.source);
  for (std::string& level : folder) levels.push_back(written_level(std::move(level), delimiter));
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
