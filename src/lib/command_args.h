#pragma once
// The arguments of every command as the dispatcher reads them from a call,
// in the order the command declares them, and the signatures of the command
// bodies. The application handle (`app`) is passed to every body; the
// calling window (`window`) and the shared records (`state`,
// `progressManager`) are filled in by the dispatcher, never by the page.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/app.h"
#include "platform/result.h"
#include "records/filter_settings.h"
#include "records/scheduled_job.h"

namespace corvane {

class MigrationManager;
class ProgressManager;
// The scheduled-jobs service's shared record (defined by that subsystem).
struct ScheduleManager;

// The connection block of the browsing commands: server, port, user, pass,
// useSsl, tenantId, clientId, clientSecret.
struct ConnectionBlock {
  std::string server;
  std::uint16_t port = 0;
  std::string user;
  std::string pass;
  bool use_ssl = false;
  std::optional<std::string> tenant_id;
  std::optional<std::string> client_id;
  std::optional<std::string> client_secret;
};

// The source or target block of a run: the connection block under the prefix
// `source` or `target` (flag key `sourceSsl` / `targetSsl`) plus the refresh
// token.
struct RunAccountBlock {
  ConnectionBlock connection;
  std::optional<std::string> refresh_token;
};

struct WindowArgs {
  std::string window;  // label of the calling window
};

struct RunControlArgs {
  std::shared_ptr<MigrationManager> state;
};

struct ProgressArgs {
  std::shared_ptr<ProgressManager> state;
};

struct LoginImapArgs {
  ConnectionBlock connection;
};

struct FetchEmailsArgs {
  ConnectionBlock connection;
  std::string folder;
  std::uint32_t offset = 0;
  std::uint32_t limit = 0;
};

struct FetchEmailDetailsArgs {
  ConnectionBlock connection;
  std::string folder;
  std::string uid;
};

// get_attachment_preview and download_attachment.
struct AttachmentArgs {
  ConnectionBlock connection;
  std::string folder;
  std::string uid;
  std::string filename;
};

struct ExchangeOAuthTokenArgs {
  std::string provider;
  std::string code;
  std::string client_id;
  std::optional<std::string> client_secret;
  std::string redirect_uri;
  std::optional<std::string> tenant_id;
};

struct RunMigrationArgs {
  RunAccountBlock source;
  RunAccountBlock target;
  std::vector<std::string> folders;
  std::string target_label;
  records::FilterSettings filters;
  std::shared_ptr<MigrationManager> state;
  std::shared_ptr<ProgressManager> progress_manager;
};

struct RunExportArgs {
  RunAccountBlock source;
  std::vector<std::string> folders;
  std::string format;
  std::string output_path;
  records::FilterSettings filters;
  std::shared_ptr<MigrationManager> state;
  std::shared_ptr<ProgressManager> progress_manager;
};

struct AddScheduledJobArgs {
  records::ScheduledJob job;
  std::shared_ptr<ScheduleManager> state;
};

struct RemoveScheduledJobArgs {
  std::string id;
  std::shared_ptr<ScheduleManager> state;
};

struct ScheduledJobsArgs {
  std::shared_ptr<ScheduleManager> state;
};

struct NoArgs {};

// A command body: the reply as compact JSON text ("null" for none), or the
// error text that rejects the call unchanged.
template <typename Args>
using CommandBody = std::function<Result<std::string>(App&, const Args&)>;

inline constexpr const char* kJsonNull = "null";

}  // namespace corvane
