#include "log.h"

#include "platform/paths/private_files.h"
#include "platform/utf8/utf8.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

namespace corvane::log {
namespace {

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

// A file that never grows past its limit: when the next line would pass it,
// the current file becomes "<name>.1" (replacing an older one) and a new file
// is started, so the newest records are always kept.
class CappedFileSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  CappedFileSink(std::filesystem::path file, std::size_t max_bytes)
      : file_(std::move(file)), max_bytes_(max_bytes) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file_, ec);
    size_ = ec ? 0 : static_cast<std::size_t>(size);
    out_.open(file_, std::ios::binary | std::ios::app);
  }
  bool is_open() const { return out_.is_open(); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    std::size_t n = line.size();
    if (n > max_bytes_) n = max_bytes_;
    if (size_ + n > max_bytes_) roll_over();
    out_.write(line.data(), static_cast<std::streamsize>(n));
    size_ += n;
  }
  void flush_() override { out_.flush(); }

 private:
  void roll_over() {
    out_.close();
    std::error_code ec;
    auto previous = file_;
    previous += ".1";
    std::filesystem::rename(file_, previous, ec);
    out_.open(file_, std::ios::binary | std::ios::trunc);
    size_ = 0;
  }

  std::filesystem::path file_;
  std::size_t max_bytes_;
  std::size_t size_ = 0;
  std::ofstream out_;
};

constexpr const char* kPattern = "[%Y-%m-%d][%H:%M:%S][%n][%l] %v";

struct Registry {
  std::mutex mutex;
  std::vector<spdlog::sink_ptr> sinks;
  Level level = Level::Info;

  Registry() { sinks.push_back(console_sink(Console::Stdout)); }

  static spdlog::sink_ptr console_sink(Console console) {
    spdlog::sink_ptr out;
    if (console == Console::Stderr) {
      out = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    } else {
      out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    }
    out->set_pattern(kPattern);
    return out;
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

void append_hex_byte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xf];
}

// Characters past ASCII that some log viewers and terminals also take as a
// line end (NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR), with the other C1
// controls.
bool breaks_lines(std::uint32_t code_point) {
  return (code_point >= 0x80 && code_point <= 0x9f) || code_point == 0x2028 || code_point == 0x2029;
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // The log stays valid UTF-8: a byte outside a well-formed sequence is
      // written as its value.
      auto seq = utf8::decode_at(text, i);
      if (!seq) {
        append_hex_byte(out, c);
      } else if (breaks_lines(seq->code_point)) {
        out += fmt::format("\\u{{{:04x}}}", seq->code_point);
        i += seq->length - 1;
      } else {
        out.append(text.substr(i, seq->length));
        i += seq->length - 1;
      }
      continue;
    }
    if (c >= 0x20 && c != 0x7f && c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: append_hex_byte(out, c);
    }
  }
  return out;
}

void write(Level level, std::string_view target, std::string_view message) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (level < r.level) return;
  // One record is one line: a line break or other control character in a
  // text from a page or a server cannot start a record of its own.
  const std::string safe_target = escape_controls(target);
  const std::string safe_message = escape_controls(message);
  spdlog::details::log_msg msg(spdlog::string_view_t(safe_target.data(), safe_target.size()), to_spdlog(level),
                               spdlog::string_view_t(safe_message.data(), safe_message.size()));
  for (auto& sink : r.sinks) {
    sink->log(msg);
    sink->flush();
  }
}

void set_console(Console console) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.sinks.front() = Registry::console_sink(console);
}

void set_level(Level level) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.level = level;
}

std::string attach_file(const std::filesystem::path& file, std::size_t max_bytes) {
  if (auto err = paths::make_private_folder(file.parent_path()); !err.empty()) return err;
  // The file is made 0600 before the first record reaches it.
  if (auto err = paths::make_private_file(file); !err.empty()) return err;
  auto sink = std::make_shared<CappedFileSink>(file, max_bytes);
  if (!sink->is_open()) return "cannot open log file " + file.string();
  sink->set_pattern(kPattern);
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.sinks.push_back(sink);
  return {};
}

}  // namespace corvane::log
