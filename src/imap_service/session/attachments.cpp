/*
 * Finds one named attachment in a message, then hands back its bytes, their Base64 text or the
 * path of a saved copy. Preview and download both start from fetch_raw_attachment, which opens a
 * session of its own, reads and parses the whole message and searches the part tree. A matched
 * container is fetched a second time by its section number, so the session has to stay open until
 * that is settled. Saving goes through a temporary file in the target folder, which gets its final
 * name only once its content is complete.
 */
#include "imap_service/session/attachments.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "imap_service/session/imap_connect.h"
#include "imap_service/session/message_details.h"
#include "platform/base64/base64.h"
#include "platform/paths/known_folders.h"
#include "platform/paths/private_files.h"

namespace fs = std::filesystem;

namespace corvane::session {

namespace {

std::optional<Result<std::string>> find_in(const mime::MimePart& part, const std::string& filename,
                                           const std::string& path, std::string* section) {
  auto disposition_name = part.disposition_param("filename");
  // The Content-Type name counts only when there is no Content-Disposition filename; a filename
  // that differs is not overruled by a matching name.
  bool match = disposition_name ? *disposition_name == filename : part.content_type_param("name") == filename;
  // An attached message without a name goes by the name the details list it under.
  if (!match && !disposition_name) match = attached_message_name(part) == filename;
  if (match) {
    // Only a container reports its section; for a plain part the caller's string stays as it was,
    // which tells it that the decoded bytes will do.
    if (section && part.is_container()) *section = path.empty() ? "TEXT" : path;
    auto bytes = part.decoded_bytes();
    // A match that cannot be decoded ends the search with an error; later parts of the same name
    // are not tried.
    if (!bytes) return Result<std::string>(make_error("Attachment could not be decoded: " + filename));
    return Result<std::string>(std::move(*bytes));
  }
  auto children = part.children();
  for (std::size_t i = 0; i < children.size(); ++i) {
    // Sections count from 1: the second child of the top part is "2", and the first child of that
    // one is "2.1".
    const std::string child_path = (path.empty() ? "" : path + ".") + std::to_string(i + 1);
    if (auto found = find_in(children[i], filename, child_path, section)) return found;
  }
  return std::nullopt;
}

// The bytes of one part as the server holds them.
Result<std::string> fetch_part_bytes(imap::ImapSession& session, const std::string& uid, const std::string& section) {
  auto records = session.uid_fetch(uid, "BODY.PEEK[" + section + "]");
  if (!records.ok()) return records.failure();
  // The answer may hold records without a part, so the first one that carries it is taken.
  for (const auto& r : *records)
    if (r.part) return *r.part;
  return make_error("No body found");
}

}  // namespace

std::optional<Result<std::string>> find_attachment(const mime::MimePart& part, const std::string& filename,
                                                   std::string* section) {
  return find_in(part, filename, "", section);
}

Result<std::string> fetch_raw_attachment(const AccountConfig& account, const Settings& settings,
                                         const std::string& folder, const std::string& uid,
                                         const std::string& filename) {
  auto session = open_session(account, settings);
  if (!session.ok()) return session.failure();
  auto raw = fetch_whole_message(**session, folder, uid);
  if (!raw.ok()) return raw.failure();
  auto message = mime::MimeMessage::parse_owned(std::move(*raw));
  if (!message.ok()) return message.failure();
  std::string section;
  auto found = find_attachment(message->root(), filename, &section);
  if (!found) return make_error("Attachment not found: " + filename);
  if (!found->ok()) return found->failure();
  if (!section.empty()) {
    // GMime writes an attached message or a multipart out again (with LF
    // line ends): take the server's own bytes of that part instead.
    auto bytes = fetch_part_bytes(**session, uid, section);
    if (!bytes.ok()) return bytes.failure();
    found->value() = std::move(*bytes);
  }
  // A failed LOGOUT fails the whole fetch, even though the bytes are already in hand.
  if (auto out = logout(**session); !out.ok()) return out.failure();
  return std::move(found->value());
}

Result<std::string> get_attachment_preview(const AccountConfig& account, const Settings& settings,
                                           const std::string& folder, const std::string& uid,
                                           const std::string& filename) {
  auto bytes = fetch_raw_attachment(account, settings, folder, uid, filename);
  if (!bytes.ok()) return bytes;
  return base64::encode(*bytes);
}

// The steps build on each other: "C:\docs\a.pdf" loses everything up to the last separator,
// "C:a.pdf" loses its drive, and the test for unusable names comes last because the cuts can leave
// one, as "docs/" leaves "".
std::string safe_file_name(const std::string& filename) {
  std::string name = filename;
  auto slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) name.erase(0, 2);
  if (name.empty() || name == "." || name == "..") return "unnamed_attachment";
  return name;
}

namespace {

std::string io_error(const std::string& what, int err) {
  return what + ": " + std::strerror(err) + " (os error " + std::to_string(err) + ")";
}

// "report.pdf" -> "report (2).pdf"; a leading dot does not start an extension.
std::string numbered(const std::string& name, int n) {
  auto dot = name.find_last_of('.');
  std::string suffix = " (" + std::to_string(n) + ")";
  // ".profile" becomes ".profile (1)", and "a.tar.gz" becomes "a.tar (1).gz", since only the last
  // dot counts.
  if (dot == std::string::npos || dot == 0) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

}  // namespace

Result<fs::path> save_new_file(const fs::path& folder, const std::string& name, const std::string& bytes) {
  std::random_device rd;
  // The temporary file lies in the target folder itself, because a rename or hard link cannot
  // cross file systems.
  const fs::path temp = folder / (".corvane-download-" + std::to_string(rd()) + std::to_string(rd()) + ".part");
  // O_EXCL makes the open fail when the random name is already taken, rather than write into that
  // file.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return make_error(io_error("Failed to create " + temp.string(), errno));
  std::size_t off = 0;
  // A write may take fewer bytes than asked, so the loop goes on from the offset; empty content
  // skips it and gives an empty file.
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The error number is kept first, as close and unlink may overwrite errno.
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return make_error(io_error("Failed to write " + temp.string(), err));
    }
    off += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename, so the final name does not appear ahead of the content.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return make_error(io_error("Failed to write " + temp.string(), err));
  }
  // The rename puts the file in place only while the name is free, so a file
  // that appears meanwhile is never replaced.
  for (int n = 0; n < 10000; ++n) {
    fs::path target = folder / (n == 0 ? name : numbered(name, n));
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without no-replace renames: a hard link is just as exclusive.
      if (::link(temp.c_str(), target.c_str()) == 0) {
        ::unlink(temp.c_str());
        return target;
      }
    }
    // After the hard link attempt errno is the link's own, so a taken name moves on to the next
    // number on either way; other errors end the save.
    if (errno != EEXIST) {
      int err = errno;
      ::unlink(temp.c_str());
      return make_error(io_error("Failed to save " + target.string(), err));
    }
  }
  ::unlink(temp.c_str());
  return make_error("Failed to save " + (folder / name).string() + ": too many files of that name");
}

Result<fs::path> download_attachment(const AccountConfig& account, const Settings& settings,
                                     const std::string& folder, const std::string& uid, const std::string& filename) {
  // The fetch comes first, so a failed one leaves no new Downloads folder behind.
  auto bytes = fetch_raw_attachment(account, settings, folder, uid, filename);
  if (!bytes.ok()) return bytes.failure();
  auto downloads = paths::downloads_folder();
  if (!downloads) return make_error("unknown path");
  // A new account's home may have no Downloads folder yet: the saved file
  // needs one, made for the user alone.
  if (auto err = paths::create_missing_folders(*downloads); !err.empty()) return make_error(std::move(err));
  // The search needs the name exactly as given; only the name on disk is cut down.
  return save_new_file(*downloads, safe_file_name(filename), *bytes);
}

}  // namespace corvane::session
