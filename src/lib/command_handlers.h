#pragma once
// The body of every command, one member per command of the table. A body
// that is left empty answers "{command} is not available in this build"
// (after its arguments have been read); the subsystem that builds a command
// wires its body in with one line in application_command_handlers().
#include "lib/command_args.h"

namespace corvane {

struct CommandHandlers {
  // Window and application commands (inline).
  CommandBody<NoArgs> exit_app;
  CommandBody<WindowArgs> start_app;
  CommandBody<WindowArgs> close_splashscreen;
  CommandBody<WindowArgs> minimize_to_tray;
  CommandBody<WindowArgs> minimize_window;
  CommandBody<WindowArgs> close_window;
  CommandBody<NoArgs> open_log_folder;
  // Run control and progress.
  CommandBody<RunControlArgs> pause_migration;   // inline
  CommandBody<RunControlArgs> resume_migration;  // inline
  CommandBody<ProgressArgs> get_current_progress;  // inline
  CommandBody<RunControlArgs> stop_migration;    // task
  // Mail access (tasks).
  CommandBody<LoginImapArgs> login_imap;
  CommandBody<FetchEmailsArgs> fetch_emails;
  CommandBody<FetchEmailDetailsArgs> fetch_email_details;
  CommandBody<AttachmentArgs> get_attachment_preview;
  CommandBody<AttachmentArgs> download_attachment;
  CommandBody<ExchangeOAuthTokenArgs> exchange_oauth_token;
  // Runs and exports (tasks).
  CommandBody<RunMigrationArgs> run_migration;
  CommandBody<RunExportArgs> run_export;
  CommandBody<NoArgs> detect_thunderbird_path;
  // Scheduled jobs (tasks).
  CommandBody<AddScheduledJobArgs> add_scheduled_job;
  CommandBody<RemoveScheduledJobArgs> remove_scheduled_job;
  CommandBody<ScheduledJobsArgs> get_scheduled_jobs;
};

// The bodies built in this folder: the window and application commands and
// run control and progress. Everything else is empty.
CommandHandlers built_in_command_handlers();

}  // namespace corvane
