#pragma once
// The script injected into the top frame of every page before the page's own
// scripts: the command transport (window.__ipc), the global bindings object
// (window.__CORVANE__).
#include <string_view>

namespace corvane::shell {

std::string_view bridge_script();

}  // namespace corvane::shell
