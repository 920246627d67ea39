#pragma once
// What the command line of a start means to the application.
#include <algorithm>
#include <string>
#include <vector>

namespace corvane {

inline constexpr const char* kAutostartFlag = "--autostart";

// True when any argument, the program path included, is exactly
// "--autostart" (whole argument, case-sensitive).
inline bool is_autostart(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), kAutostartFlag) != args.end();
}

}  // namespace corvane
