#pragma once
// The message that carries a virtual item into a mailbox: a short text part
// and the item as a base64 attachment; X-Zentaro-Virtual-Type names the
// folder it came from.
#include <string>
#include <string_view>

namespace corvane::virtual_folders {

std::string build_virtual_item_message(std::string_view label, std::string item_text, std::string_view file_name,
                                       std::string_view folder_id);

}  // namespace corvane::virtual_folders
