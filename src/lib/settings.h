#pragma once
// Settings of the application: the addresses and identifiers it talks to.
// The application uses the built-in defaults; tests and corvane-cli build their
// own record (for example with loopback roots). No environment variable
// redirects an endpoint in the application.
#include <string>
#include <vector>

namespace corvane {

struct Settings {
  // The maker's product page, opened on exit.
  std::string product_url = "https://www.zentaro.com/corvane";

  // Extra PEM bundle of trusted roots, added to the system's (tests use the
  // test CA). Empty in the application.
  std::string extra_ca_file;
};

// The application's own settings (the built-in defaults).
inline const Settings& default_settings() {
  static const Settings s;
  return s;
}

}  // namespace corvane
