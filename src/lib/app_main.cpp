// The zentaro-corvane executable.
#include "lib/desktop_app.h"

int main(int argc, char** argv) {
  corvane::DesktopAppOptions options;
  // The assets have to be in place before options is moved into run_desktop_app.
  options.assets = corvane::shell::embedded_assets();
  return corvane::run_desktop_app(argc, argv, std::move(options));
}
