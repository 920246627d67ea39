#include "lib/dispatcher.h"

#include <exception>

#include "lib/argument_reader.h"
#include "platform/log/log.h"

namespace corvane {
namespace {

// Argument readers, one per argument list of the table, in reading order.
// Supplied arguments: `app` is every body's first parameter, `window` comes
// from the call, `state` and `progressManager` from the state registry.

Result<NoArgs> read_nothing(const ArgumentReader&, const CommandCall&) { return NoArgs{}; }

Result<WindowArgs> read_window(const ArgumentReader&, const CommandCall& call) { return WindowArgs{call.window}; }

Result<RunControlArgs> read_run_control(const ArgumentReader& in, const CommandCall&) {
  RunControlArgs a;
  CORVANE_READ(a.state, in.shared<MigrationManager>("state"));
  return a;
}

Result<ProgressArgs> read_progress(const ArgumentReader& in, const CommandCall&) {
  ProgressArgs a;
  CORVANE_READ(a.state, in.shared<ProgressManager>("state"));
  return a;
}

Result<LoginImapArgs> read_login_imap(const ArgumentReader& in, const CommandCall&) {
  LoginImapArgs a;
  CORVANE_READ(a.connection, in.connection_block());
  return a;
}

Result<FetchEmailsArgs> read_fetch_emails(const ArgumentReader& in, const CommandCall&) {
  FetchEmailsArgs a;
  CORVANE_READ(a.connection, in.connection_block());
  CORVANE_READ(a.folder, in.text("folder"));
  CORVANE_READ(a.offset, in.count("offset"));
  CORVANE_READ(a.limit, in.count("limit"));
  return a;
}

Result<FetchEmailDetailsArgs> read_fetch_email_details(const ArgumentReader& in, const CommandCall&) {
  FetchEmailDetailsArgs a;
  CORVANE_READ(a.connection, in.connection_block());
  CORVANE_READ(a.folder, in.text("folder"));
  CORVANE_READ(a.uid, in.text("uid"));
  return a;
}

Result<AttachmentArgs> read_attachment(const ArgumentReader& in, const CommandCall&) {
  AttachmentArgs a;
  CORVANE_READ(a.connection, in.connection_block());
  CORVANE_READ(a.folder, in.text("folder"));
  CORVANE_READ(a.uid, in.text("uid"));
  CORVANE_READ(a.filename, in.text("filename"));
  return a;
}

Result<ExchangeOAuthTokenArgs> read_exchange_oauth_token(const ArgumentReader& in, const CommandCall&) {
  ExchangeOAuthTokenArgs a;
  CORVANE_READ(a.provider, in.text("provider"));
  CORVANE_READ(a.code, in.text("code"));
  CORVANE_READ(a.client_id, in.text("clientId"));
  CORVANE_READ(a.client_secret, in.optional_text("clientSecret"));
  CORVANE_READ(a.redirect_uri, in.text("redirectUri"));
  CORVANE_READ(a.tenant_id, in.optional_text("tenantId"));
  return a;
}

Result<RunMigrationArgs> read_run_migration(const ArgumentReader& in, const CommandCall&) {
  RunMigrationArgs a;
  CORVANE_READ(a.source, in.run_account_block("source"));
  CORVANE_READ(a.target, in.run_account_block("target"));
  CORVANE_READ(a.folders, in.text_list("folders"));
  CORVANE_READ(a.target_label, in.text("targetLabel"));
  CORVANE_READ(a.filters, in.record<records::FilterSettings>("filters", records::filter_settings_from_value));
  CORVANE_READ(a.state, in.shared<MigrationManager>("state"));
  CORVANE_READ(a.progress_manager, in.shared<ProgressManager>("progressManager"));
  return a;
}

Result<RunExportArgs> read_run_export(const ArgumentReader& in, const CommandCall&) {
  RunExportArgs a;
  CORVANE_READ(a.source, in.run_account_block("source"));
  CORVANE_READ(a.folders, in.text_list("folders"));
  CORVANE_READ(a.format, in.text("format"));
  CORVANE_READ(a.output_path, in.text("outputPath"));
  CORVANE_READ(a.filters, in.record<records::FilterSettings>("filters", records::filter_settings_from_value));
  CORVANE_READ(a.state, in.shared<MigrationManager>("state"));
  CORVANE_READ(a.progress_manager, in.shared<ProgressManager>("progressManager"));
  return a;
}

Result<AddScheduledJobArgs> read_add_scheduled_job(const ArgumentReader& in, const CommandCall&) {
  AddScheduledJobArgs a;
  CORVANE_READ(a.job, in.record<records::ScheduledJob>("job", records::scheduled_job_from_value));
  CORVANE_READ(a.state, in.shared<ScheduleManager>("state"));
  return a;
}

Result<RemoveScheduledJobArgs> read_remove_scheduled_job(const ArgumentReader& in, const CommandCall&) {
  RemoveScheduledJobArgs a;
  CORVANE_READ(a.id, in.text("id"));
  CORVANE_READ(a.state, in.shared<ScheduleManager>("state"));
  return a;
}

Result<ScheduledJobsArgs> read_scheduled_jobs(const ArgumentReader& in, const CommandCall&) {
  ScheduledJobsArgs a;
  CORVANE_READ(a.state, in.shared<ScheduleManager>("state"));
  return a;
}

CommandReply to_reply(const Result<std::string>& r) {
  return r ? CommandReply::success(*r) : CommandReply::rejection(r.error());
}

}  // namespace

template <typename Args>
void Dispatcher::add(const std::string& name, RunMode mode,
                     Result<Args> (*read)(const ArgumentReader&, const CommandCall&), CommandBody<Args> body) {
  Runner runner = [name, read, body = std::move(body)](App& app, const CommandCall& call) -> Result<std::string> {
    ArgumentReader in(app, call.name, call.args);
    Result<Args> args = read(in, call);
    if (!args) return make_error(args.error());
    if (!body) return make_error(name + " is not available in this build");
    return body(app, *args);
  };
  table_.emplace(name, std::make_shared<const Entry>(Entry{mode, std::move(runner)}));
}

Dispatcher::Dispatcher(App& app, CommandHandlers h) : app_(app) {
  using enum RunMode;
  add("exit_app", Inline, read_nothing, std::move(h.exit_app));
  add("start_app", Inline, read_window, std::move(h.start_app));
  add("close_splashscreen", Inline, read_window, std::move(h.close_splashscreen));
  add("minimize_to_tray", Inline, read_window, std::move(h.minimize_to_tray));
  add("minimize_window", Inline, read_window, std::move(h.minimize_window));
  add("close_window", Inline, read_window, std::move(h.close_window));
  add("open_log_folder", Inline, read_nothing, std::move(h.open_log_folder));
  add("pause_migration", Inline, read_run_control, std::move(h.pause_migration));
  add("resume_migration", Inline, read_run_control, std::move(h.resume_migration));
  add("get_current_progress", Inline, read_progress, std::move(h.get_current_progress));
  add("stop_migration", Task, read_run_control, std::move(h.stop_migration));
  add("login_imap", Task, read_login_imap, std::move(h.login_imap));
  add("fetch_emails", Task, read_fetch_emails, std::move(h.fetch_emails));
  add("fetch_email_details", Task, read_fetch_email_details, std::move(h.fetch_email_details));
  add("get_attachment_preview", Task, read_attachment, std::move(h.get_attachment_preview));
  add("download_attachment", Task, read_attachment, std::move(h.download_attachment));
  add("exchange_oauth_token", Task, read_exchange_oauth_token, std::move(h.exchange_oauth_token));
  add("run_migration", Task, read_run_migration, std::move(h.run_migration));
  add("run_export", Task, read_run_export, std::move(h.run_export));
  add("detect_thunderbird_path", Task, read_nothing, std::move(h.detect_thunderbird_path));
  add("add_scheduled_job", Task, read_add_scheduled_job, std::move(h.add_scheduled_job));
  add("remove_scheduled_job", Task, read_remove_scheduled_job, std::move(h.remove_scheduled_job));
  add("get_scheduled_jobs", Task, read_scheduled_jobs, std::move(h.get_scheduled_jobs));
}

std::optional<RunMode> Dispatcher::run_mode(std::string_view name) const {
  auto it = table_.find(std::string(name));
  if (it == table_.end()) return std::nullopt;
  return it->second->mode;
}

bool Dispatcher::dispatch_command(CommandCall call) {
  auto it = table_.find(call.name);
  if (it == table_.end()) return false;
  // The task keeps its own reference to the entry and the application, so it
  // does not depend on the dispatcher outliving it.
  std::shared_ptr<const Entry> entry = it->second;
  auto run = [&app = app_, entry](const CommandCall& c) {
    Result<std::string> result = make_error("");
    try {
      result = entry->run(app, c);
    } catch (const std::exception& e) {
      log::error("command {} ended with an exception: {}", c.name, e.what());
      result = make_error("command " + c.name + " failed: " + e.what());
    }
    if (c.respond) c.respond(to_reply(result));
  };
  if (entry->mode == RunMode::Inline) {
    run(call);
  } else {
    app_.tasks().spawn([run, call = std::move(call)] { run(call); });
  }
  return true;
}

void Dispatcher::handle_call(CommandCall call) {
  Responder respond = call.respond;
  std::string name = call.name;
  if (!dispatch_command(std::move(call)) && respond) respond(CommandReply::rejection(command_not_found_text(name)));
}

}  // namespace corvane
