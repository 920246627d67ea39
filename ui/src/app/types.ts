// Records that pass between the screens of the main page.
import type { ConnectionArgs, FolderInfo } from "../commands";

export type { EmailSummary } from "../commands";

export type ScreenId = "auth" | "batch" | "preview" | "export";
export type BackupMode = "single" | "batch";

/**
 * One source account's connection: the browsing commands' argument keys, so
 * it is spread into their argument objects, plus the refresh token that only
 * the runs use.
 */
export interface ConnectionCredentials extends ConnectionArgs {
  refreshToken?: string;
}

/** A folder as the folder list returned it, plus the pages' own selection mark. */
export interface FolderEntry extends FolderInfo {
  isSelected?: boolean;
}

/** The outcome of one successful source sign-in. */
export interface LoginResult {
  folders?: FolderEntry[] | null;
  credentials?: ConnectionCredentials | null;
}

/** One entry of the batch queue; `email` is its key. */
export interface BatchAccount {
  provider: string;
  email: string;
  credentials: ConnectionCredentials;
  folders: FolderEntry[];
}
