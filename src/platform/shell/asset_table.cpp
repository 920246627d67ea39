/*
 * Finds an embedded file by binary search and picks a MIME type from a file name's ending.
 */
#include "platform/shell/asset_table.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/ascii_case.h"

namespace corvane::shell {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  if (path == "/") path = "/index.html";
  // Gives the first entry not below the path: with "/a.js" and "/c.js" in the table, "/b.js" lands
  // on "/c.js", and the comparison below turns that into a miss.
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

std::string_view mime_for_path(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
  }};
  auto dot = path.rfind('.');
  // A dot in a folder name is no extension: "/v1.2/readme" has a slash after its last dot and gets
  // the default type.
  if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
    std::string_view ext = path.substr(dot);
    for (const auto& [e, mime] : kTypes) {
      // Compares the whole extension, so ".JS" matches ".js" but ".json" does not.
      if (ascii::iequals(e, ext)) return mime;
    }
  }
  return "application/octet-stream";
}

}  // namespace corvane::shell
