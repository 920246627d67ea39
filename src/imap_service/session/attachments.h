#pragma once
// get_attachment_preview and download_attachment: one attachment of one
// message, always over IMAP.
#include <filesystem>
#include <optional>
#include <string>

#include "imap_service/session/account_config.h"
#include "app_context/settings.h"
#include "platform/mime/mime_message.h"
#include "platform/result.h"

namespace corvane::session {

// Depth first, the part before its sub-parts: the first part whose
// Content-Disposition filename (or, without one, Content-Type name) equals
// the name byte for byte, or an attached message without either whose
// listed name (attached_message_name) is that name. Its decoded body, or an error text when the body
// cannot be decoded; none when no part matches. When the match is an attached
// message or a multipart and section is given, *section is set to its IMAP
// section ("2", "1.3"; "TEXT" for the top part), by which its bytes are
// fetched as the server holds them.
std::optional<Result<std::string>> find_attachment(const mime::MimePart& part, const std::string& filename,
                                                   std::string* section = nullptr);

// Connect, sign in, SELECT, UID FETCH RFC822, parse, find, LOGOUT; for an
// attached message or a multipart, UID FETCH BODY.PEEK[section] before the
// LOGOUT, so its bytes come back as the server sent them.
Result<std::string> fetch_raw_attachment(const AccountConfig& account, const Settings& settings,
                                         const std::string& folder, const std::string& uid,
                                         const std::string& filename);

// The attachment's bytes in Base64.
Result<std::string> get_attachment_preview(const AccountConfig& account, const Settings& settings,
                                           const std::string& folder, const std::string& uid,
                                           const std::string& filename);

// The file name a download is saved under: the last component after "/" or
// "\", without a drive designator; "", "." and ".." become "unnamed_attachment".
std::string safe_file_name(const std::string& filename);

// Writes the bytes into the folder under the name, never over an existing
// file (" (1)", " (2)", ... before the extension), through a temporary file
// that is renamed into place. The path written.
Result<std::filesystem::path> save_new_file(const std::filesystem::path& folder, const std::string& name,
                                            const std::string& bytes);

// Saves the attachment into the Downloads folder, created (0700) when it is
// missing; the path written.
Result<std::filesystem::path> download_attachment(const AccountConfig& account, const Settings& settings,
                                                  const std::string& folder, const std::string& uid,
                                                  const std::string& filename);

}  // namespace corvane::session
