#pragma once
// The page files built into the executable: one table sorted by path, each
// entry with its MIME type and bytes. The table itself is a generated source
// (see embed_assets_tool.cpp) linked into the program.
#include <cstddef>
#include <span>
#include <string_view>

namespace corvane::shell {

struct EmbeddedAsset {
  std::string_view path;  // begins with "/", e.g. "/index.html"
  std::string_view mime;
  const unsigned char* data;
  std::size_t size;
};

// The table of the program, sorted by path (byte order). Defined by the
// generated source of whichever page set was embedded.
std::span<const EmbeddedAsset> embedded_assets();

// Looks a request path up in a sorted table; nullptr when it is not there.
// The path is matched whole and byte for byte; "/" stands for "/index.html".
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// The MIME type served for a file name, chosen by its extension.
std::string_view mime_for_path(std::string_view path);

}  // namespace corvane::shell
