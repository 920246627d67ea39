// Records that pass between the screens of the main page.

export type ScreenId = "auth" | "batch" | "preview" | "export";
export type BackupMode = "single" | "batch";

/** One source account's connection; its keys are the browsing commands' argument keys. */
export interface ConnectionCredentials {
  server: string;
  port: number;
  user: string;
  pass?: string;
  useSsl: boolean;
  tenantId?: string | null;
  clientId?: string | null;
  clientSecret?: string | null;
  refreshToken?: string;
}

/** A folder as the folder list returned it, plus the pages' own selection mark. */
export interface FolderEntry {
  id: string;
  name: string;
  count: number;
  delimiter?: string | null;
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

/** A message summary of the preview screen's list. */
export interface EmailSummary {
  id: string;
  sender?: string;
  subject?: string;
  date?: string;
  size?: string;
  [key: string]: unknown;
}
