#pragma once
// The fields of a message as the json and csv exports list them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ravelin {

struct MessageRecord {
  std::string folder;
  std::uint64_t index = 0;  // the message's place in its folder, in the order the exporter sent them (UID order)
  std::string date;         // ISO 8601 with the header's own offset; empty without a Date
  std::string from, to, cc, subject, message_id;
  std::uint64_t size = 0;   // bytes of the raw message
  std::vector<std::string> attachments;
  std::string text_body;
};

MessageRecord message_record(std::string_view folder, std::uint64_t index, std::string_view message);

}  // namespace ravelin
