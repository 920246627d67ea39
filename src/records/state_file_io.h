#pragma once
// Reading and replacing the state files so that a crash, a full disk or a
// second saver never leaves a half-written file: the new text goes to a
// temporary file in the same folder, is flushed to disk and renamed over the
// old one.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace corvane::records {

// The operating system's text for an error code: "Permission denied (os error 13)".
std::string os_error_text(int err);

// Creates the folder and its missing parents, each new one 0700. Errors are
// left to the write that needs the folder.
void create_private_folder(const std::filesystem::path& folder);

// The most a state file may hold. What this program writes stays far below
// it (a few hundred jobs, claims or folders take some hundred kilobytes); a
// larger file is not read at all and is treated as one that is no regular
// file, so that a stray or hostile file of gigabytes costs neither the time
// nor the memory of reading it.
inline constexpr std::uintmax_t kStateFileSizeLimit = std::uintmax_t{8} << 20;
inline constexpr const char* kStateFileSizeLimitText = "8 MiB";

// A state file as read: its whole text, or why something at the path was not
// read ("a named pipe, not a regular file", "larger than the 8 MiB a state
// file may hold (1073741824 bytes)"). Neither for a file that is missing or
// cannot be opened (denied). It is opened without blocking, so nothing in
// its place can hold the reader, and its size is taken from the opened
// file before anything is read.
struct StateFileRead {
  std::optional<std::string> text;
  std::optional<std::string> unusable;
};
StateFileRead read_state_file(const std::filesystem::path& file);

// The text of read_state_file alone.
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

// What stands at the path (links followed) when it is there but is no
// regular file: "a folder", "a named pipe", "a socket", "a device"; none
// for a regular file or nothing at all.
std::optional<std::string> not_regular_file(const std::filesystem::path& file);

// The path itself, or, when it is a symbolic link, where its chain of links
// ends (which need not exist); the operating system's text for a chain too
// long or a link that cannot be read.
Result<std::filesystem::path> link_target(const std::filesystem::path& file);

// For tests: called once half of the text is in the temporary file; false
// makes the write fail there as a full disk would.
using HalfWrittenHook = std::function<bool()>;

// Replaces the file's content with text (mode 0600). On failure the old file
// is untouched and the error is the operating system's text. An existing
// file that the user may not write keeps its content and fails with the
// denied-access text.
Status replace_file(const std::filesystem::path& file, std::string_view text, const HalfWrittenHook& hook = {});

// Moves an unusable file aside as "<name>.bad-<UTC time>" so that nothing
// saves over it; returns the new path, or the operating system's text.
Result<std::filesystem::path> keep_as_bad(const std::filesystem::path& file);

// The one lock of a state file in this process, held across every
// load-change-save of it.
std::mutex& state_file_lock(const std::filesystem::path& file);

// An advisory lock (flock) on "<name>.lock" beside a state file, held while
// the object lives, so that savers in other processes (corvane-cli beside
// the application, or a home folder that two machines share) wait for each
// other too. Taken inside the process's own lock of the file, since on
// network file systems it may hold only between processes.
//
// A lock file that cannot be opened (one left by a run as another user, a
// folder or a symbolic link in its place, a data folder that cannot be
// written) is never taken for granted: the lock is then taken on a file of
// the user's runtime folder named by the data folder's device and inode
// ($XDG_RUNTIME_DIR/com.zentaro.corvane/locks/, else locks/ in the
// application's cache folder), which every process of the user on this
// machine finds alike, and a warning names the lock file. Where neither can
// be taken, held() is false and failure() says why, naming the lock file:
// the caller then changes nothing. Each warning is logged once for a lock
// file and its trouble, until that changes.
class CrossProcessFileLock {
 public:
  explicit CrossProcessFileLock(const std::filesystem::path& file);
  ~CrossProcessFileLock();
  CrossProcessFileLock(const CrossProcessFileLock&) = delete;
  CrossProcessFileLock& operator=(const CrossProcessFileLock&) = delete;

  bool held() const { return fd_ >= 0; }
  const std::string& failure() const { return failure_; }

 private:
  int fd_ = -1;
  std::string failure_;
};

// The lock file beside a state file: "<name>.lock".
std::filesystem::path lock_file_of(const std::filesystem::path& file);

}  // namespace corvane::records
