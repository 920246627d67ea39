// The main page's rules for Next, Back, the footer's status text and the
// batch queue. Pure functions of AppRoot's state, so they can be checked alone.
import { countSelected, hasSelectedFolder, type FolderEntry } from "../accounts/folderSelection";
import type { BackupMode, BatchAccount, LoginResult } from "../accounts/sourceAccount";

export type ScreenId = "auth" | "batch" | "preview" | "export";

export interface NavigationState {
  screen: ScreenId;
  backupMode: BackupMode;
  batchAccounts: BatchAccount[];
  folders: FolderEntry[];
  pendingLogin: LoginResult | null;
  selectedProvider: string;
}

/**
 * Whether Next is disabled. In batch mode the folders screen lets a queue go on
 * when an account has a ticked folder or has no folder list at all (an entry
 * imported from a file): the run takes every folder of such an account.
 */
export function isNextDisabled(s: NavigationState): boolean {
  switch (s.screen) {
    case "auth":
      return s.backupMode === "single"
        ? s.pendingLogin === null
        : s.batchAccounts.length === 0 && s.pendingLogin === null;
    case "batch":
      return s.batchAccounts.length === 0;
    case "preview":
      return s.backupMode === "single"
        ? !hasSelectedFolder(s.folders)
        : !s.batchAccounts.some((a) => hasSelectedFolder(a.folders) || a.folders.length === 0);
    case "export":
      return true; // Next is not shown there
  }
}

export const isNextShown = (screen: ScreenId): boolean => screen !== "export";
export const isBackShown = (screen: ScreenId): boolean => screen !== "auth";

/** Where Back leads from a screen, or null where there is no Back. */
export function backTarget(screen: ScreenId, mode: BackupMode): ScreenId | null {
  switch (screen) {
    case "auth":
      return null;
    case "batch":
    case "preview":
      return "auth";
    case "export":
      return mode === "batch" ? "batch" : "preview";
  }
}

export function statusText(
  s: Pick<NavigationState, "screen" | "backupMode" | "batchAccounts" | "selectedProvider" | "pendingLogin">,
): string {
  switch (s.screen) {
    case "auth":
      if (s.backupMode === "batch") return "Add accounts to batch queue";
      // Signed in: the line says what comes next instead of asking for a source.
      return s.pendingLogin ? "Connected: press Next to choose folders" : "Select source to begin";
    case "batch":
      return `Total Accounts: ${s.batchAccounts.length}`;
    case "preview":
      return `Source: ${s.selectedProvider.toUpperCase()}`;
    case "export":
      return "Configure export settings";
  }
}

/**
 * The queue after a batch-mode sign-in: the account is appended unless one
 * with the same address is queued already (that one stays as it is, folder
 * marks included). A result without credentials adds nothing.
 */
export function queueSignIn(queue: BatchAccount[], provider: string, result: LoginResult): BatchAccount[] {
  const credentials = result.credentials;
  if (!credentials) return queue;
  const email = credentials.user;
  if (queue.some((a) => a.email === email)) return queue;
  return [...queue, { provider, email, credentials, folders: result.folders ?? [] }];
}

/**
 * The queue after an import: entries whose address was queued before the
 * import are dropped, the rest appended in their order.
 */
export function mergeImported(queue: BatchAccount[], imported: BatchAccount[]): BatchAccount[] {
  const queued = new Set(queue.map((a) => a.email));
  const added = imported.filter((a) => !queued.has(a.email));
  return added.length === 0 ? queue : [...queue, ...added];
}

export const removeAt = <T>(list: T[], index: number): T[] => list.filter((_, i) => i !== index);

/** The number the folder-selection record names when Next leaves the preview. */
export function foldersChosenForRun(mode: BackupMode, folders: FolderEntry[], queue: BatchAccount[]): number {
  if (mode === "single") return countSelected(folders);
  return queue.reduce((sum, a) => sum + countSelected(a.folders), 0);
}
