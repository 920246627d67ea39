#pragma once
// File names of single messages by the export's naming convention.
#include <string>
#include <string_view>

#include "message_headers.h"

namespace ravelin {

// The file name without its extension, already a safe name:
//   Original           <subject>
//   Subject_Date       <subject>_<YYYY-MM-DD>
//   From_Subject_Date  <sender>_<subject>_<YYYY-MM-DD>
//   Date_Subject       <YYYY-MM-DD>_<subject>
// with "No Subject", "Unknown Sender" and "No Date" for what is missing.
// An unknown convention names like Subject_Date.
std::string message_file_stem(const MessageHeaders& headers, std::string_view convention);
// Whether names of the convention hold the sender.
bool naming_holds_sender(std::string_view convention);

}  // namespace ravelin
