#pragma once
// What the system's own code needs of the window shell. The GTK shell
// implements it; tests and corvane-cli use stand-ins, so every command runs
// headless.
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

// Window labels of the configuration.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kSplashWindow = "splash";
inline constexpr std::string_view kWelcomeWindow = "welcome";

class Shell {
 public:
  virtual ~Shell() = default;

  // Sends an event to the pages of every window. The payload is compact JSON
  // text, written by the records' writers so that keys keep their order.
  virtual void emit(std::string_view event, std::string_view payload_json) = 0;

  // Window operations by label. Each ignores its own failures; close is a
  // close request, which the shell turns into hiding.
  virtual bool window_exists(std::string_view label) = 0;
  virtual void show_window(std::string_view label) = 0;
  virtual void hide_window(std::string_view label) = 0;
  virtual void focus_window(std::string_view label) = 0;
  virtual void minimize_window(std::string_view label) = 0;
  virtual void close_window(std::string_view label) = 0;

  // Hands a web address to the default handler. Returns an error text, or
  // an empty text on success.
  virtual std::string open_url(std::string_view url) = 0;
  // Opens a folder in the file manager. Returns an error text, or empty.
  virtual std::string open_folder(const std::filesystem::path& folder) = 0;

  // Desktop notification with a title and a body.
  virtual void notify(std::string_view title, std::string_view body) = 0;

  // Ends the event loop; the process exits with the code.
  virtual void request_exit(int code) = 0;
};

}  // namespace corvane
