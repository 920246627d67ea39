#pragma once
// MIME fixtures of tests/fixtures/mime, with their line ends made CR LF as a
// server sends them.
#include <fstream>
#include <sstream>
#include <string>

namespace corvane::testing {

inline std::string read_fixture_file(const std::string& relative) {
  std::ifstream f(std::string(CORVANE_SOURCE_DIR) + "/tests/fixtures/" + relative, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline std::string mime_fixture(const std::string& name) {
  std::string lf = read_fixture_file("mime/" + name + ".eml");
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

}  // namespace corvane::testing
