// Every command the pages can call: its argument object and its reply, as the
// back end reads and writes them. `invoke` (bridge.ts) takes its types from
// here, so a call with a wrong name, a missing or misspelt argument or a
// misread reply fails the type check.
//
// The key tables at the end list the same keys as values; the contract test
// holds them against the fixtures in tests/fixtures/commands, which the back
// end's tests read as well, so a key renamed on either side fails a test.

// ---------------------------------------------------------------------------
// Records the back end writes.

/** One folder of a folder list. */
export interface FolderInfo {
  id: string;
  name: string;
  count: number;
  delimiter: string | null;
  /** What the server's LIST says the folder is for (\All, \Sent, \Noselect, ...); absent from lists read before it was sent. */
  attributes?: string[];
}

/** One message of a message page. */
export interface EmailSummary {
  id: string;
  from: string;
  subject: string;
  date: string;
  size: string;
}

/** One attachment of an opened message. */
export interface AttachmentInfo {
  filename: string;
  mime_type: string;
  size: number;
}

/** One opened message. */
export interface EmailDetails {
  body_html: string | null;
  body_text: string | null;
  attachments: AttachmentInfo[];
}

/** The progress of the current run (also the payload of "migration-progress"). */
export interface MigrationProgress {
  current: number;
  total: number;
  folder: string;
  is_running: boolean;
}

/** The options of a run or an export. */
export interface FilterSettings {
  removeDuplicates: boolean;
  excludeAttachments: boolean;
  excludeEmptyFolders: boolean;
  namingConvention: string;
  isDateFilterEnabled: boolean;
  dateFrom?: string | null;
  dateTo?: string | null;
  searchFrom: string;
  searchTo: string;
  searchSubject: string;
  combineIntoSingleFile: boolean;
  splitPstMbox: boolean;
  splitSizeBytes: number;
  maintainFolderTree: boolean;
  deltaMigration: boolean;
  sourceUser?: string | null;
  targetUser?: string | null;
  targetPath?: string | null;
}

/** A stored scheduled job. */
export interface ScheduledJob {
  id: string;
  cron_expression: string;
  frequency: string;
  source_config: { [key: string]: unknown } | null;
  target_config?: { [key: string]: unknown } | null;
  folders: string[];
  filters: FilterSettings;
  format: string;
  output_path: string;
  target_label: string;
  is_export: boolean;
  last_run?: string | null;
  last_status?: string | null;
}

/** The token endpoint's JSON reply, passed on unchanged (an error reply too). */
export interface TokenReply {
  access_token?: string;
  refresh_token?: string;
  id_token?: string;
  expires_in?: number;
  error?: string;
  error_description?: string;
  [key: string]: unknown;
}

// ---------------------------------------------------------------------------
// Argument objects.

export type NoArgs = Record<string, never>;

/** The connection keys of every browsing command. */
export interface ConnectionArgs {
  server: string;
  port: number;
  user: string;
  pass: string;
  useSsl: boolean;
  tenantId?: string | null;
  clientId?: string | null;
  clientSecret?: string | null;
}

export interface FetchEmailsArgs extends ConnectionArgs {
  folder: string;
  offset: number;
  limit: number;
}

export interface MessageArgs extends ConnectionArgs {
  folder: string;
  uid: string;
}

export interface AttachmentArgs extends MessageArgs {
  filename: string;
}

export interface ExchangeOAuthTokenArgs {
  provider: string;
  code: string;
  clientId: string;
  clientSecret?: string | null;
  redirectUri: string;
  tenantId?: string | null;
  /** The PKCE verifier of the authorization request, where one was sent. */
  codeVerifier?: string | null;
}

/** The source account of a run, its keys prefixed with "source". */
export interface SourceAccountArgs {
  sourceServer: string;
  sourcePort: number;
  sourceUser: string;
  sourcePass: string;
  sourceSsl: boolean;
  sourceTenantId?: string | null;
  sourceClientId?: string | null;
  sourceClientSecret?: string | null;
  sourceRefreshToken?: string | null;
}

/** The target account of a migration, its keys prefixed with "target". */
export interface TargetAccountArgs {
  targetServer: string;
  targetPort: number;
  targetUser: string;
  targetPass: string;
  targetSsl: boolean;
  targetTenantId?: string | null;
  targetClientId?: string | null;
  targetClientSecret?: string | null;
  targetRefreshToken?: string | null;
}

export interface RunMigrationArgs extends SourceAccountArgs, TargetAccountArgs {
  folders: string[];
  targetLabel: string;
  filters: FilterSettings;
}

export interface RunExportArgs extends SourceAccountArgs {
  folders: string[];
  format: string;
  outputPath: string;
  filters: FilterSettings;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogArgs {
  title?: string;
  defaultPath?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: FileFilter[];
}

export interface SaveDialogArgs {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface MessageDialogArgs {
  message: string;
  buttons: "ok" | "ok_cancel" | "yes_no";
  title?: string;
  kind?: "info" | "warning" | "error";
}

export type LogLevel = "error" | "warn" | "info" | "debug" | "trace";

export interface LogArgs {
  level: LogLevel;
  message: string;
  location: string;
}

// ---------------------------------------------------------------------------
// The map.

interface Command<A, R> {
  args: A;
  reply: R;
}

export interface CommandMap {
  // Window and application.
  exit_app: Command<NoArgs, null>;
  start_app: Command<NoArgs, null>;
  close_splashscreen: Command<NoArgs, null>;
  minimize_to_tray: Command<NoArgs, null>;
  minimize_window: Command<NoArgs, null>;
  close_window: Command<NoArgs, null>;
  open_log_folder: Command<NoArgs, null>;
  // Run control and progress.
  pause_migration: Command<NoArgs, null>;
  resume_migration: Command<NoArgs, null>;
  get_current_progress: Command<NoArgs, MigrationProgress>;
  stop_migration: Command<NoArgs, null>;
  // Mail access.
  login_imap: Command<ConnectionArgs, FolderInfo[]>;
  fetch_emails: Command<FetchEmailsArgs, EmailSummary[]>;
  fetch_email_details: Command<MessageArgs, EmailDetails>;
  get_attachment_preview: Command<AttachmentArgs, string>;
  download_attachment: Command<AttachmentArgs, string>;
  exchange_oauth_token: Command<ExchangeOAuthTokenArgs, TokenReply>;
  // Runs and exports.
  run_migration: Command<RunMigrationArgs, null>;
  run_export: Command<RunExportArgs, null>;
  detect_thunderbird_path: Command<NoArgs, string | null>;
  // Scheduled jobs.
  add_scheduled_job: Command<{ job: ScheduledJob }, null>;
  remove_scheduled_job: Command<{ id: string }, null>;
  get_scheduled_jobs: Command<NoArgs, ScheduledJob[]>;
  // Sealing a text with the per-user key, for what the pages keep in web storage.
  seal_text: Command<{ text: string }, string>;
  unseal_text: Command<{ sealed: string }, string>;
  // Served by the window shell itself.
  "shell.window.minimize": Command<NoArgs, null>;
  "shell.window.toggle_maximize": Command<NoArgs, null>;
  "shell.window.start_dragging": Command<NoArgs, null>;
  "shell.dialog.open": Command<OpenDialogArgs, string | string[] | null>;
  "shell.dialog.save": Command<SaveDialogArgs, string | null>;
  "shell.dialog.message": Command<MessageDialogArgs, boolean>;
  "shell.fs.read_text_file": Command<{ path: string }, string>;
  "shell.fs.write_text_file": Command<{ path: string; contents: string }, null>;
  "shell.path.desktop_dir": Command<NoArgs, string>;
  "shell.path.join": Command<{ parts: string[] }, string>;
  "shell.opener.open_url": Command<{ url: string }, null>;
  "shell.log": Command<LogArgs, null>;
}

export type CommandName = keyof CommandMap;
export type ArgsOf<K extends CommandName> = CommandMap[K]["args"];
export type ReplyOf<K extends CommandName> = CommandMap[K]["reply"];

/** The argument list of `invoke` for a command: the object may be left out when nothing is required. */
export type ArgsParam<K extends CommandName> = NoArgs extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

// ---------------------------------------------------------------------------
// The same keys as values, for the contract test. The types force each table
// to name every key of its record exactly once, marked as it is declared.

export type KeyTable<T> = { [K in keyof Required<T>]-?: undefined extends T[K] ? "optional" : "required" };
export type Keys = Record<string, "required" | "optional">;

/** What a reply is: nothing, a text, a record, a list of records, or JSON passed on unchanged. */
export type ReplyShape =
  | { kind: "null" }
  | { kind: "text"; orNull?: boolean }
  | { kind: "boolean" }
  | { kind: "paths" }
  | { kind: "json" }
  | { kind: "record" | "list"; keys: Keys; nested?: Record<string, ReplyShape> };

export interface CommandContract<A> {
  args: KeyTable<A>;
  nestedArgs?: Record<string, ReplyShape>;
  reply: ReplyShape;
}

const connectionKeys: KeyTable<ConnectionArgs> = {
  server: "required",
  port: "required",
  user: "required",
  pass: "required",
  useSsl: "required",
  tenantId: "optional",
  clientId: "optional",
  clientSecret: "optional",
};

const messageKeys: KeyTable<MessageArgs> = { ...connectionKeys, folder: "required", uid: "required" };

const sourceKeys: KeyTable<SourceAccountArgs> = {
  sourceServer: "required",
  sourcePort: "required",
  sourceUser: "required",
  sourcePass: "required",
  sourceSsl: "required",
  sourceTenantId: "optional",
  sourceClientId: "optional",
  sourceClientSecret: "optional",
  sourceRefreshToken: "optional",
};

const targetKeys: KeyTable<TargetAccountArgs> = {
  targetServer: "required",
  targetPort: "required",
  targetUser: "required",
  targetPass: "required",
  targetSsl: "required",
  targetTenantId: "optional",
  targetClientId: "optional",
  targetClientSecret: "optional",
  targetRefreshToken: "optional",
};

export const folderInfoKeys: KeyTable<FolderInfo> = {
  id: "required",
  name: "required",
  count: "required",
  delimiter: "required",
  attributes: "optional",
};

export const emailSummaryKeys: KeyTable<EmailSummary> = {
  id: "required",
  from: "required",
  subject: "required",
  date: "required",
  size: "required",
};

const attachmentInfoKeys: KeyTable<AttachmentInfo> = { filename: "required", mime_type: "required", size: "required" };

const emailDetailsKeys: KeyTable<EmailDetails> = {
  body_html: "required",
  body_text: "required",
  attachments: "required",
};

const progressKeys: KeyTable<MigrationProgress> = {
  current: "required",
  total: "required",
  folder: "required",
  is_running: "required",
};

const filterKeys: KeyTable<FilterSettings> = {
  removeDuplicates: "required",
  excludeAttachments: "required",
  excludeEmptyFolders: "required",
  namingConvention: "required",
  isDateFilterEnabled: "required",
  dateFrom: "optional",
  dateTo: "optional",
  searchFrom: "required",
  searchTo: "required",
  searchSubject: "required",
  combineIntoSingleFile: "required",
  splitPstMbox: "required",
  splitSizeBytes: "required",
  maintainFolderTree: "required",
  deltaMigration: "required",
  sourceUser: "optional",
  targetUser: "optional",
  targetPath: "optional",
};

const jobKeys: KeyTable<ScheduledJob> = {
  id: "required",
  cron_expression: "required",
  frequency: "required",
  source_config: "required",
  target_config: "optional",
  folders: "required",
  filters: "required",
  format: "required",
  output_path: "required",
  target_label: "required",
  is_export: "required",
  last_run: "optional",
  last_status: "optional",
};

const filtersShape: ReplyShape = { kind: "record", keys: filterKeys };
const jobShape = (kind: "record" | "list"): ReplyShape => ({ kind, keys: jobKeys, nested: { filters: filtersShape } });

const none: KeyTable<NoArgs> = {};
const nothing: ReplyShape = { kind: "null" };
const text: ReplyShape = { kind: "text" };
const plain = (reply: ReplyShape = nothing): CommandContract<NoArgs> => ({ args: none, reply });

export const COMMAND_CONTRACT: { [K in CommandName]: CommandContract<ArgsOf<K>> } = {
  exit_app: plain(),
  start_app: plain(),
  close_splashscreen: plain(),
  minimize_to_tray: plain(),
  minimize_window: plain(),
  close_window: plain(),
  open_log_folder: plain(),
  pause_migration: plain(),
  resume_migration: plain(),
  get_current_progress: plain({ kind: "record", keys: progressKeys }),
  stop_migration: plain(),
  login_imap: { args: connectionKeys, reply: { kind: "list", keys: folderInfoKeys } },
  fetch_emails: {
    args: { ...connectionKeys, folder: "required", offset: "required", limit: "required" },
    reply: { kind: "list", keys: emailSummaryKeys },
  },
  fetch_email_details: {
    args: messageKeys,
    reply: { kind: "record", keys: emailDetailsKeys, nested: { attachments: { kind: "list", keys: attachmentInfoKeys } } },
  },
  get_attachment_preview: { args: { ...messageKeys, filename: "required" }, reply: text },
  download_attachment: { args: { ...messageKeys, filename: "required" }, reply: text },
  exchange_oauth_token: {
    args: {
      provider: "required",
      code: "required",
      clientId: "required",
      clientSecret: "optional",
      redirectUri: "required",
      tenantId: "optional",
      codeVerifier: "optional",
    },
    reply: { kind: "json" },
  },
  run_migration: {
    args: {
      ...sourceKeys,
      ...targetKeys,
      folders: "required",
      targetLabel: "required",
      filters: "required",
    },
    nestedArgs: { filters: filtersShape },
    reply: nothing,
  },
  run_export: {
    args: {
      ...sourceKeys,
      folders: "required",
      format: "required",
      outputPath: "required",
      filters: "required",
    },
    nestedArgs: { filters: filtersShape },
    reply: nothing,
  },
  detect_thunderbird_path: plain({ kind: "text", orNull: true }),
  add_scheduled_job: { args: { job: "required" }, nestedArgs: { job: jobShape("record") }, reply: nothing },
  remove_scheduled_job: { args: { id: "required" }, reply: nothing },
  get_scheduled_jobs: plain(jobShape("list")),
  seal_text: { args: { text: "required" }, reply: text },
  unseal_text: { args: { sealed: "required" }, reply: text },
  "shell.window.minimize": plain(),
  "shell.window.toggle_maximize": plain(),
  "shell.window.start_dragging": plain(),
  "shell.dialog.open": {
    args: {
      title: "optional",
      defaultPath: "optional",
      directory: "optional",
      multiple: "optional",
      filters: "optional",
    },
    reply: { kind: "paths" },
  },
  "shell.dialog.save": {
    args: { title: "optional", defaultPath: "optional", filters: "optional" },
    reply: { kind: "text", orNull: true },
  },
  "shell.dialog.message": {
    args: { message: "required", buttons: "required", title: "optional", kind: "optional" },
    reply: { kind: "boolean" },
  },
  "shell.fs.read_text_file": { args: { path: "required" }, reply: text },
  "shell.fs.write_text_file": { args: { path: "required", contents: "required" }, reply: nothing },
  "shell.path.desktop_dir": plain(text),
  "shell.path.join": { args: { parts: "required" }, reply: text },
  "shell.opener.open_url": { args: { url: "required" }, reply: nothing },
  "shell.log": { args: { level: "required", message: "required", location: "required" }, reply: nothing },
};
