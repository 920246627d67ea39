#include "emlx_writer.h"

#include <ctime>

#include "html_text.h"
#include "message_headers.h"
#include "per_message_writer.h"

namespace ravelin {
namespace {

class EmlxWriter : public PerMessageWriter {
 public:
  EmlxWriter(fs::path root, std::string naming) : PerMessageWriter(std::move(root), std::move(naming), ".emlx") {}

 protected:
  corvane::Status write_message(NewFile& file, std::string_view item, const fs::path&, const std::string&) override {
    if (auto w = file.write(std::to_string(item.size()) + "\n"); !w) return w;
    if (auto w = file.write(item); !w) return w;
    return file.write(emlx_property_list(item));
  }
};

void entry(std::string& out, const char* key, const std::string& value_xml) {
  out += "\t<key>";
  out += key;
  out += "</key>\n\t" + value_xml + "\n";
}

}  // namespace

std::string emlx_property_list(std::string_view message) {
  MessageHeaders h = read_message_headers(message);
  const std::int64_t sent = h.date ? h.date->unix_seconds : static_cast<std::int64_t>(std::time(nullptr));
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  entry(out, "date-received", "<integer>" + std::to_string(std::time(nullptr)) + "</integer>");
  entry(out, "date-sent", "<integer>" + std::to_string(sent) + "</integer>");
  entry(out, "flags", "<integer>1</integer>");  // read
  entry(out, "sender", "<string>" + escape_html(h.from) + "</string>");
  entry(out, "subject", "<string>" + escape_html(h.subject) + "</string>");
  entry(out, "to", "<string>" + escape_html(h.to) + "</string>");
  out += "</dict>\n</plist>\n";
  return out;
}

std::unique_ptr<FormatWriter> make_emlx_writer(const std::filesystem::path& root, std::string naming_convention) {
  return std::make_unique<EmlxWriter>(root, std::move(naming_convention));
}

}  // namespace ravelin
