/*
 * Builds the extensionless file name of one message by joining its subject, sender and date with
 * underscores in the order the convention asks for.
 */
#include "message_naming.h"

#include "file_names.h"

namespace ravelin {

std::string message_file_stem(const MessageHeaders& h, std::string_view convention) {
  const std::string subject = h.subject.empty() ? "No Subject" : h.subject;
  const std::string sender = h.from_name.empty() ? "Unknown Sender" : h.from_name;
  const std::string date = h.date ? calendar_date(*h.date) : "No Date";
  std::string stem;
  if (convention == "Original") stem = subject;
  else if (convention == "From_Subject_Date") stem = sender + "_" + subject + "_" + date;
  else if (convention == "Date_Subject") stem = date + "_" + subject;
  else stem = subject + "_" + date;
  return sanitize_component(stem, "No Subject");
}

bool naming_holds_sender(std::string_view convention) { return convention == "From_Subject_Date"; }

}  // namespace ravelin
