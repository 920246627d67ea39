/*
 * Builds complete mail messages from a seed, with headers, a text body and sometimes a base64
 * attachment. One generator, started from the seed, is passed by reference through the whole loop
 * and into the body helpers, so adding, removing or moving a draw changes what follows it. Folder,
 * sender and attachment choice come from the message index instead and do not depend on the seed.
 */
#include "corpus.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace corvane::bench {

namespace {

// splitmix64: small, fast and the same on every machine.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

constexpr std::array<const char*, 24> kWords = {
    "mail",   "report", "meeting", "budget", "quarter", "review", "project", "status",
    "please", "attach", "invoice", "travel", "update",  "draft",  "summary", "notes",
    "team",   "client", "monday",  "friday", "agenda",  "plan",   "figures", "thanks"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string text_body(Random& rng, std::size_t bytes) {
  std::string body;
  std::size_t line = 0;
  while (body.size() < bytes) {
    const char* w = kWords[rng.below(kWords.size())];
    body += w;
    line += std::char_traits<char>::length(w) + 1;
    // The count includes a space after each word, written or not. With words of at most seven
    // letters it never passes 76, so a text line has at most 75 characters.
    if (line > 68) {
      body += "\r\n";
      line = 0;
    } else {
      body += ' ';
    }
  }
  return body + "\r\n";
}

std::string base64_lines(Random& rng, std::size_t decoded_bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of three bytes, four characters each, so no = padding is needed:
  // 9216 bytes become 12288 characters.
  std::size_t chars = (decoded_bytes + 2) / 3 * 4;
  for (std::size_t i = 0; i < chars; ++i) {
    out += alphabet[rng.below(64)];
    if (i % 76 == 75) out += "\r\n";
  }
  return out + "\r\n";
}

}  // namespace

std::vector<CorpusMessage> generate_corpus(const CorpusShape& shape) {
  Random rng{shape.seed};
  std::vector<CorpusMessage> corpus;
  corpus.reserve(shape.messages);
  for (std::size_t i = 0; i < shape.messages; ++i) {
    CorpusMessage m;
    // Three folders get 50 %, 30 % and 20 % of the mail; with fewer, the
    // last one takes the rest.
    std::size_t slot = i % 10;
    // Index 17 gives slot 7 and so the second folder. The shape must name at least one folder.
    const std::size_t folder = slot < 5 ? 0 : slot < 8 ? 1 : 2;
    m.folder = shape.folders[std::min(folder, shape.folders.size() - 1)];
    unsigned month = static_cast<unsigned>(rng.below(12));
    // Stopping at 28 keeps the day valid in every month, February included.
    unsigned day = 1 + static_cast<unsigned>(rng.below(28));
    unsigned hour = static_cast<unsigned>(rng.below(24)), minute = static_cast<unsigned>(rng.below(60));
    char date[64], internal[64];
    std::snprintf(date, sizeof date, "%u %s 2023 %02u:%02u:00 +0000", day, kMonths[month], hour, minute);
    std::snprintf(internal, sizeof internal, "%02u-%s-2023 %02u:%02u:00 +0000", day, kMonths[month], hour,
                  minute);
    m.internal_date = internal;
    std::size_t r = rng.below(4);
    m.flags = r == 0 ? "" : r == 1 ? "\\Seen" : r == 2 ? "\\Seen \\Flagged" : "\\Answered \\Seen";
    // Zero turns attachments off and is tested first to keep it out of the modulo; 5 picks
    // messages 0, 5, 10 and so on.
    m.has_attachment = shape.attachment_every && i % shape.attachment_every == 0;

    std::string subject = std::string(kWords[rng.below(kWords.size())]) + " " + kWords[rng.below(kWords.size())] +
                          " #" + std::to_string(i);
    std::string headers = "From: Sender " + std::to_string(i % 37) + " <sender" + std::to_string(i % 37) +
                          "@example.com>\r\nTo: Bench <bench@example.com>\r\nSubject: " + subject +
                          "\r\nDate: " + date + "\r\nMessage-ID: <bench-" + std::to_string(shape.seed) + "-" +
                          std::to_string(i) + "@example.com>\r\nMIME-Version: 1.0\r\n";
    // A mean of 8192 gives 2048 to 14335 bytes, about 8192 on average. The mean must not be zero,
    // since below divides by its argument.
    std::size_t text_bytes = shape.mean_text_bytes / 4 + rng.below(shape.mean_text_bytes * 3 / 2);
    if (m.has_attachment) text_bytes /= 4;
    std::string text = text_body(rng, text_bytes);
    if (!m.has_attachment) {
      m.bytes = headers + "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + text;
    } else {
      // Neither the words nor the base64 alphabet contain an underscore, so the boundary cannot
      // turn up inside a part.
      std::string boundary = "=_bench_" + std::to_string(i);
      m.bytes = headers + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary +
                "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + text + "--" + boundary +
                "\r\nContent-Type: application/octet-stream; name=\"data" + std::to_string(i) +
                ".bin\"\r\nContent-Disposition: attachment; filename=\"data" + std::to_string(i) +
                ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64_lines(rng, shape.attachment_bytes) +
                "--" + boundary + "--\r\n";
    }
    corpus.push_back(std::move(m));
  }
  return corpus;
}

}  // namespace corvane::bench
