#pragma once
// A deterministic mail corpus for the migration benchmark: the same seed
// always gives the same messages, flags and internal dates.
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::bench {

struct CorpusMessage {
  std::string folder;
  std::string bytes;
  std::string flags;          // IMAP flag list without parentheses
  std::string internal_date;  // IMAP date-time
  bool has_attachment = false;
};

struct CorpusShape {
  std::uint64_t seed = 20240101;
  std::size_t messages = 3000;
  std::vector<std::string> folders = {"INBOX", "Sent", "Archive"};
  std::size_t mean_text_bytes = 8 * 1024;      // text bodies vary around this
  std::size_t attachment_bytes = 9 * 1024;     // decoded size of an attachment
  unsigned attachment_every = 5;               // one message in five
};

std::vector<CorpusMessage> generate_corpus(const CorpusShape& shape);

}  // namespace corvane::bench
