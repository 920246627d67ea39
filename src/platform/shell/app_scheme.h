#pragma once
// Serves the embedded page files under app://localhost/ to WebKit.
#include "platform/shell/asset_table.h"

#include <span>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace corvane::shell {

inline constexpr const char* kAppScheme = "app";

// Registers the "app" scheme on the context, answering from the table: the
// file with its MIME type and the content-security policy, or 404.
void register_app_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets);

}  // namespace corvane::shell
