#include "thunderbird_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "mboxrd.h"
#include "output_files.h"
#include "thunderbird_names.h"

namespace ravelin {
namespace {

// An empty mbox file for a folder that only holds other folders.
corvane::Status make_empty_mbox(const fs::path& path) {
  return make_empty_file(path.parent_path(), path.filename().string());
}

class ThunderbirdWriter : public FormatWriter {
 public:
  ThunderbirdWriter(fs::path local_folders, std::string top_name)
      : local_folders_(std::move(local_folders)), top_name_(std::move(top_name)) {}

  corvane::Status begin_folder(const ExportFolder& folder) override {
    if (auto s = make_top(); !s) return s;
    dir_ = top_sbd_;
    for (std::size_t i = 0; i + 1 < folder.parts.size(); ++i) dir_ /= file_name_in(dir_, folder.parts[i]) + ".sbd";
    part_ = folder.parts.back();
    leaf_ = file_name_in(dir_, part_);
    // The same folder sent again after another: its messages go to a
    // sibling file, as the first file is complete and named.
    if (filled_.count((dir_ / leaf_).string())) leaf_ = new_name_in(dir_, part_, 1);
    if (auto s = make_folders(dir_); !s) return s;
    auto f = NewFile::create(dir_);
    if (!f) return f.failure();
    file_.emplace(std::move(*f));
    return {};
  }

  corvane::Status add_item(std::string_view item, const MessageState& state) override {
    if (!file_) return corvane::make_error("The folder's file could not be created");
    return write_mboxrd_entry(*file_, mbox_from_line(item, state), mbox_state_headers(state), item);
  }

  bool files_hold_many_items() const override { return true; }

  corvane::Status end_folder() override { return close_file(true); }
  corvane::Status finish() override { return finish_tree(true); }
  corvane::Status finish_cut_off() override { return finish_tree(false); }

 private:
  corvane::Status close_file(bool whole) {
    if (!file_) return {};
    // Cut short, it is named by the same rule, so Thunderbird reads it too.
    auto named = whole_file(whole) ? file_->commit(leaf_, "") : file_->commit_named([this](unsigned n) {
      return thunderbird_file_name(part_, n, " (incomplete)");
    });
    file_.reset();
    if (!named) return named.failure();
    filled_.insert((dir_ / *named).string());
    return {};
  }

  corvane::Status finish_tree(bool whole) {
    if (auto s = close_file(whole); !s) return s;
    if (top_sbd_.empty()) return {};
    // Every ".sbd" folder needs its folder file beside it.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(top_sbd_, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path p = it->path();
      if (it->is_directory() && !it->is_symlink() && p.extension() == ".sbd")
        if (auto s = make_empty_mbox(p.parent_path() / p.stem()); !s) return s;
    }
    return make_empty_mbox(top_sbd_.parent_path() / top_sbd_.stem());
  }

  corvane::Status make_top() {
    if (!top_sbd_.empty()) return {};
    if (auto s = make_folders(local_folders_); !s) return s;
    for (unsigned n = 0;; ++n) {
      const std::string name = thunderbird_file_name(top_name_, n);
      const fs::path base = local_folders_ / name;
      std::error_code ec;
      if (fs::exists(fs::symlink_status(base, ec)) || fs::exists(fs::symlink_status(base.string() + ".msf", ec)))
        continue;
      const fs::path sbd = base.string() + ".sbd";
      if (::mkdir(sbd.c_str(), 0755) == 0) {
        top_sbd_ = sbd;
        return {};
      }
      if (errno != EEXIST) return file_system_error("Cannot create the folder", sbd, errno);
    }
  }

  // The file name of a mail folder's part in dir: the same part always
  // gets the same name (its children live in "<name>.sbd"); two parts that
  // Thunderbird's rules make alike get " (1)", " (2)", ...
  std::string file_name_in(const fs::path& dir, const std::string& part) {
    const std::string key = dir.string() + '\0' + part;
    auto it = names_.find(key);
    if (it != names_.end()) return it->second;
    std::string name = new_name_in(dir, part, 0);
    names_.emplace(key, name);
    return name;
  }

  std::string new_name_in(const fs::path& dir, const std::string& part, unsigned from) {
    for (unsigned n = from;; ++n) {
      std::string name = thunderbird_file_name(part, n);
      if (taken_.insert((dir / name).string()).second) return name;
    }
  }

  fs::path local_folders_;
  std::string top_name_;
  std::unordered_map<std::string, std::string> names_;  // dir + part -> file name
  std::unordered_set<std::string> taken_;               // paths of names given out
  std::unordered_set<std::string> filled_;              // folder files written
  fs::path top_sbd_;
  fs::path dir_;
  std::string part_;  // the folder's own name
  std::string leaf_;
  std::optional<NewFile> file_;
};

}  // namespace

std::unique_ptr<FormatWriter> make_thunderbird_writer(const std::filesystem::path& local_folders,
                                                      std::string top_name) {
  return std::make_unique<ThunderbirdWriter>(local_folders, std::move(top_name));
}

}  // namespace ravelin
