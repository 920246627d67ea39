/*
 * Maps a run's account block onto the session's account settings and picks the folder for its
 * history without throwing: a failed working-directory lookup comes back as an empty path.
 */
#include "imap_service/runs/run_inputs.h"

#include <system_error>

namespace corvane::runs {

session::AccountConfig account_of(const RunAccountBlock& block) {
  const ConnectionBlock& c = block.connection;
  return session::AccountConfig{c.server,    c.port,      c.user,          c.pass,           c.use_ssl,
                                c.tenant_id, c.client_id, c.client_secret, block.refresh_token};
}

std::filesystem::path history_folder_of(const App& app) {
  if (auto data = app.data_folder()) return *data;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path() : cwd;
}

}  // namespace corvane::runs
