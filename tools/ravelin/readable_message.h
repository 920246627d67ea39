#pragma once
// The readable rendering of a message shared by the html, txt, pdf and png
// exports: the headers From, To, Cc, Date and Subject, the body, and the
// attachments saved in a folder beside the rendering.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "message_content.h"
#include "message_headers.h"
#include "platform/result.h"

namespace ravelin {

struct SavedAttachment {
  std::string name;  // the file name as saved
  std::string link;  // relative to the rendering's folder, "/"-separated, unescaped
  std::optional<std::string> content_id;  // without its angle brackets
};

struct ReadableMessage {
  MessageHeaders headers;
  MessageContent content;
  std::vector<SavedAttachment> attachments;
  std::vector<std::string> problems;  // attachments that could not be saved
  // The output could take no more (a full disk): the rendering cannot be
  // written either, and the export ends with this.
  std::optional<corvane::Error> output_failure;
  std::optional<std::filesystem::path> folder;  // the attachment folder made for it
};

// Reads the message; saves its attachments, when it has any, into a new
// folder named folder_name (" (1)" ... when taken) in dir.
ReadableMessage read_readable_message(std::string_view item, const std::filesystem::path& dir,
                                      const std::string& folder_name, bool save_attachments = true);

// The rendering of one message in a file of its own, <stem><extension>.
struct PageName {
  std::string* stem;
  std::string_view extension;
};
// As above, the attachments in "<stem>_files" beside the page: when either
// name is taken, both get the same number, "<stem> (n)<extension>" and
// "<stem> (n)_files", and *stem becomes "<stem> (n)".
ReadableMessage read_readable_message(std::string_view item, const std::filesystem::path& dir, PageName page);

// The attachments of a rendering of the whole export: those of its n-th
// message in "<export name>_files/<n>/" beside it, linked from it. What an
// export that fails has put there goes with its file.
class CombinedAttachments {
 public:
  CombinedAttachments(std::filesystem::path root, const std::string& export_name)
      : root_(std::move(root)), files_(export_name + "_files") {}
  // The message's rendering; in_file: the messages already in the file.
  ReadableMessage read(std::string_view item, std::uint64_t in_file);
  // Removes the folders made, and "<export name>_files" when that empties it.
  void remove();

 private:
  std::filesystem::path root_;
  std::string files_;
  std::vector<std::filesystem::path> made_;
};

// The header lines as (label, value) pairs, in order; Cc only when present.
std::vector<std::pair<std::string, std::string>> header_lines(const MessageHeaders& h);

// The date as the header wrote it: "YYYY-MM-DD HH:MM +hhmm"; empty without one.
std::string readable_date(const MessageHeaders& h);

}  // namespace ravelin
