// The run of the settings screen as pure rules: the accounts a run takes,
// the road and arguments of each account's command, and what the progress
// panels show.
import { selectedFolderIds } from "../accounts/folderSelection";
import { decodeMailboxName } from "../accounts/mailboxName";
import type { BackupMode, BatchAccount, ConnectionCredentials } from "../accounts/sourceAccount";
import type { MigrationProgress, RunExportArgs, RunMigrationArgs, SourceAccountArgs, TargetAccountArgs } from "../commands";
import { THUNDERBIRD } from "./catalog";
import type { TargetLoginRecord, TargetLoginState } from "./targetLogin";

export type Tab = "export" | "migration";

export interface RunAccount {
  /** The account's e-mail, else its connection's user. */
  label: string;
  credentials: ConnectionCredentials;
  folders: string[];
}

/** The accounts of a run: the batch queue in its order, or the one signed-in source with its ticked folders. */
export function runAccounts(
  mode: BackupMode,
  source: ConnectionCredentials | null,
  selectedFolders: string[],
  queue: BatchAccount[],
): RunAccount[] {
  if (mode === "batch") {
    return queue.map((a) => ({
      label: a.email || a.credentials.user,
      credentials: a.credentials,
      folders: selectedFolderIds(a.folders ?? []),
    }));
  }
  return source ? [{ label: source.user, credentials: source, folders: selectedFolders }] : [];
}

const FIELDS = ["Server", "Port", "User", "Pass", "Ssl", "TenantId", "ClientId", "ClientSecret", "RefreshToken"] as const;
const BLOCK_KEY: Record<(typeof FIELDS)[number], keyof ConnectionCredentials> = {
  Server: "server",
  Port: "port",
  User: "user",
  Pass: "pass",
  Ssl: "useSsl",
  TenantId: "tenantId",
  ClientId: "clientId",
  ClientSecret: "clientSecret",
  RefreshToken: "refreshToken",
};

/** A connection block's fields under a prefix; a field the block lacks is left out. */
function prefixed(prefix: "source" | "target", block: Partial<ConnectionCredentials>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const f of FIELDS) {
    const v = block[BLOCK_KEY[f]];
    if (v !== undefined) out[`${prefix}${f}`] = v;
  }
  return out;
}

export const sourceArgs = (c: ConnectionCredentials) => prefixed("source", c) as unknown as SourceAccountArgs;
export const targetArgs = (t: TargetLoginRecord) => prefixed("target", t) as unknown as TargetAccountArgs;

/** The command an account of the run calls, or the page's own check that fails it. */
export type RunRoad =
  | { kind: "migration"; target: TargetLoginRecord }
  | { kind: "export"; format: string; path: string }
  | { kind: "refused"; message: string };

export function runRoad(tab: Tab, target: string, t: TargetLoginState, format: string, outputPath: string): RunRoad {
  if (tab === "export") return { kind: "export", format, path: outputPath };
  if (target === THUNDERBIRD) {
    return t.thunderbirdPath
      ? { kind: "export", format: THUNDERBIRD, path: t.thunderbirdPath }
      : { kind: "refused", message: "Please detect or select a Thunderbird profile path first." };
  }
  if (!t.isAuthenticated || !t.resultData) return { kind: "refused", message: "Please login to the target account first" };
  return { kind: "migration", target: t.resultData };
}

export function migrationArgs(a: RunAccount, target: TargetLoginRecord, label: string, filters: RunMigrationArgs["filters"]): RunMigrationArgs {
  return { ...sourceArgs(a.credentials), ...targetArgs(target), folders: a.folders, targetLabel: label.trim(), filters };
}

export function exportArgs(a: RunAccount, format: string, path: string, filters: RunExportArgs["filters"]): RunExportArgs {
  return { ...sourceArgs(a.credentials), folders: a.folders, format, outputPath: path, filters };
}

export const PLACEHOLDER_PROGRESS: MigrationProgress = { current: 0, total: 1, folder: "Initializing...", is_running: true };

/** The counter beside the title; none while the run has not reported yet (the placeholder). */
export const progressCounter = (p: MigrationProgress): string | null =>
  p === PLACEHOLDER_PROGRESS ? null : `${p.current} / ${p.total}`;

const messages = (n: number) => `${n} ${n === 1 ? "message" : "messages"}`;

/** The message at the end of a single account's run: how many, and where they went. */
export function successText(road: RunRoad, done: MigrationProgress | null, label: string): string {
  const n = messages(done?.current ?? 0);
  if (road.kind === "export") return `Operation completed successfully!\n${n} exported to ${road.path}.`;
  const under = label.trim();
  const to = road.kind === "migration" ? road.target.user : "";
  return `Operation completed successfully!\n${n} copied to ${to}${under ? ` under ${under}` : ""}.`;
}

/** The line a stopped run leaves: how far it came. */
export function stoppedText(tab: Tab, done: MigrationProgress | null): string {
  const counts = done && done.total > 0 ? `${done.current} of ${messages(done.total)}` : messages(done?.current ?? 0);
  return tab === "export" ? `Export stopped: ${counts} exported.` : `Migration stopped: ${counts} copied.`;
}

/** A "run-reconnect" event: a side of the run being opened again, or null once it is back (or given up). */
export interface Reconnect {
  side: string;
  tryNumber: number;
  of: number;
}

export function readReconnect(v: unknown): Reconnect | null {
  if (v === null || typeof v !== "object") return null;
  const r = v as Record<string, unknown>;
  const tryNumber = typeof r.try === "number" ? r.try : 0;
  if (tryNumber <= 0) return null;
  return { side: r.side === "source" ? "source" : "target", tryNumber, of: typeof r.of === "number" ? r.of : 0 };
}

export function reconnectText(r: Reconnect): string {
  const side = r.side === "source" ? "Source" : "Target";
  return `${side} connection lost: reconnecting, try ${r.tryNumber}${r.of > 0 ? ` of ${r.of}` : ""}...`;
}

export function progressTitle(tab: Tab, paused: boolean, p: MigrationProgress): string {
  if (paused) return `${tab === "export" ? "Export" : "Migration"} Paused`;
  const folder = decodeMailboxName(p.folder);
  if (p.current === 0) return folder || "Initializing...";
  return `${tab === "export" ? "Exporting" : "Migrating"} ${folder}`;
}

/** How full a bar is, 0 to 100. */
export function barPercent(current: number, total: number): number {
  if (total <= 0) return current > 0 ? 100 : 0;
  return Math.max(0, Math.min(100, (current / total) * 100));
}

/** "1m 05s": the time a run has taken. */
export function elapsedText(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = String(s % 60).padStart(2, "0");
  return h > 0 ? `${h}h ${String(m).padStart(2, "0")}m ${sec}s` : `${m}m ${sec}s`;
}

export interface BatchResult {
  email: string;
  status: "success" | "error";
  message?: string;
}

/** A progress record as the event or get_current_progress gave it, or null when it is no record. */
export function readProgress(v: unknown): MigrationProgress | null {
  if (v === null || typeof v !== "object") return null;
  const p = v as Record<string, unknown>;
  return {
    current: typeof p.current === "number" ? p.current : 0,
    total: typeof p.total === "number" ? p.total : 0,
    folder: typeof p.folder === "string" ? p.folder : "",
    is_running: p.is_running === true,
  };
}
