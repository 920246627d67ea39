// The source accounts that pass between the screens of the main page: one
// account's connection, the outcome of its sign-in and its batch queue entry.
import type { ConnectionArgs } from "../commands";
import type { FolderEntry } from "./folderSelection";

/** One source account, or a queue of them. */
export type BackupMode = "single" | "batch";

/**
 * One source account's connection: the browsing commands' argument keys, so
 * it is spread into their argument objects, plus the refresh token that only
 * the runs use.
 */
export interface ConnectionCredentials extends ConnectionArgs {
  refreshToken?: string;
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
