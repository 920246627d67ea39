#pragma once
// Reading back what an export wrote: the files below a folder, and the
// messages of an mboxrd file.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

// Every regular file below root, as paths relative to it, sorted.
inline std::vector<std::string> files_below(const std::filesystem::path& root) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(root)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (!e.is_directory()) out.push_back(std::filesystem::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// The messages of an mboxrd file: entries begin at "From " lines; one ">"
// comes off every ">*From " line and the empty line that ends an entry goes.
// Nothing when the text is not mboxrd (text before the first From_ line, an
// entry without its ending line feed).
inline std::optional<std::vector<std::string>> read_mboxrd(const std::string& text) {
  std::vector<std::string> messages;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    std::string line = text.substr(pos, end - pos);
    pos = end;
    if (line.starts_with("From ")) {
      messages.emplace_back();
      continue;
    }
    if (messages.empty()) return std::nullopt;
    const std::size_t q = line.find_first_not_of('>');
    if (q != std::string::npos && q > 0 && line.compare(q, 5, "From ") == 0) line.erase(0, 1);
    messages.back() += line;
  }
  for (auto& m : messages) {
    if (!m.ends_with("\n")) return std::nullopt;
    m.pop_back();
  }
  return messages;
}

}  // namespace corvane::testing
