/*
 * Constructs the App and decides where its data and logs live. A data folder given at construction
 * takes precedence over the platform's known folders in each of these choices.
 */
#include "app_context/app.h"

#include "platform/paths/known_folders.h"

namespace corvane {

App::App(Shell& shell, Settings settings, std::optional<std::filesystem::path> data_folder)
    : shell_(shell), settings_(std::move(settings)), data_folder_override_(std::move(data_folder)) {}

std::optional<std::filesystem::path> App::data_folder() const {
  if (data_folder_override_) return data_folder_override_;
  return paths::app_data_folder();
}

std::filesystem::path App::resolve_data_dir() const {
  // An empty path counts as no folder, and the working directory is used instead. The error_code
  // overload keeps a failure there from throwing; the result is then an empty path.
  if (auto data = data_folder(); data && !data->empty()) return *data;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path() : cwd;
}

std::optional<std::filesystem::path> App::log_folder() const {
  if (data_folder_override_) return *data_folder_override_ / "logs";
  return paths::app_log_folder();
}

}  // namespace corvane
