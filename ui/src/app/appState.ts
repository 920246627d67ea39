// The main page's shared state and every change to it, as one reducer. AppRoot
// keeps the state with useReducer and hands screens actions instead of
// setters; the side effects (log records, commands, timers) stay in AppRoot.
import type { EmailSummary } from "../commands";
import type { FolderEntry } from "../accounts/folderSelection";
import type { BackupMode, BatchAccount, ConnectionCredentials, LoginResult } from "../accounts/sourceAccount";
import { backTarget, mergeImported, queueSignIn, removeAt, type ScreenId } from "./navigation";

export type DialogId = "about" | "help" | "exitConfirm";

export interface AppState {
  screen: ScreenId;
  backupMode: BackupMode;
  batchAccounts: BatchAccount[];
  selectedProvider: string;
  sourceCredentials: ConnectionCredentials | null;
  folders: FolderEntry[];
  emails: EmailSummary[];
  pendingLogin: LoginResult | null;
  isDarkMode: boolean;
  showBackupType: boolean;
  showAbout: boolean;
  showHelp: boolean;
  showExitConfirm: boolean;
  isExecuting: boolean;
}

export function initialAppState(isDarkMode: boolean): AppState {
  return {
    screen: "auth",
    backupMode: "single",
    batchAccounts: [],
    selectedProvider: "",
    sourceCredentials: null,
    folders: [],
    emails: [],
    pendingLogin: null,
    isDarkMode,
    showBackupType: true,
    showAbout: false,
    showHelp: false,
    showExitConfirm: false,
    isExecuting: false,
  };
}

export type AppAction =
  /** A successful sign-in: queued in batch mode, on to the preview in single mode. */
  | { type: "signedIn"; provider: string; result: LoginResult }
  /** The sign-in screen's current sign-in, or null. */
  | { type: "pendingLogin"; result: LoginResult | null }
  | { type: "selectProvider"; provider: string }
  | { type: "chooseBackupType"; mode: BackupMode }
  | { type: "importAccounts"; accounts: BatchAccount[] }
  | { type: "removeAccount"; index: number }
  | { type: "clearQueue" }
  | { type: "setBatchAccounts"; accounts: BatchAccount[] }
  | { type: "setFolders"; folders: FolderEntry[] }
  | { type: "setEmails"; emails: EmailSummary[] }
  | { type: "showScreen"; screen: ScreenId }
  /** Back, where the screen has one and no run executes. */
  | { type: "back" }
  | { type: "toggleTheme" }
  | { type: "dialog"; dialog: DialogId; open: boolean }
  | { type: "executing"; executing: boolean };

const DIALOG_FIELD = { about: "showAbout", help: "showHelp", exitConfirm: "showExitConfirm" } as const;

export function appReducer(s: AppState, a: AppAction): AppState {
  switch (a.type) {
    case "signedIn": {
      const next: AppState = { ...s, selectedProvider: a.provider };
      if (a.result.folders) next.folders = a.result.folders;
      if (a.result.credentials) next.sourceCredentials = a.result.credentials;
      if (s.backupMode === "batch") {
        next.batchAccounts = queueSignIn(s.batchAccounts, a.provider, a.result);
        next.pendingLogin = null;
      } else {
        next.screen = "preview";
      }
      return next;
    }
    case "pendingLogin":
      return { ...s, pendingLogin: a.result };
    case "selectProvider":
      return { ...s, selectedProvider: a.provider };
    case "chooseBackupType":
      return { ...s, backupMode: a.mode, batchAccounts: [], pendingLogin: null, showBackupType: false };
    case "importAccounts": {
      const merged = mergeImported(s.batchAccounts, a.accounts);
      return merged === s.batchAccounts ? s : { ...s, batchAccounts: merged };
    }
    case "removeAccount":
      return { ...s, batchAccounts: removeAt(s.batchAccounts, a.index) };
    case "clearQueue":
      return { ...s, batchAccounts: [] };
    case "setBatchAccounts":
      return { ...s, batchAccounts: a.accounts };
    case "setFolders":
      return { ...s, folders: a.folders };
    case "setEmails":
      return { ...s, emails: a.emails };
    case "showScreen":
      return { ...s, screen: a.screen };
    case "back": {
      const target = backTarget(s.screen, s.backupMode);
      return target && !s.isExecuting ? { ...s, screen: target } : s;
    }
    case "toggleTheme":
      return { ...s, isDarkMode: !s.isDarkMode };
    case "dialog":
      return { ...s, [DIALOG_FIELD[a.dialog]]: a.open };
    case "executing":
      return s.isExecuting === a.executing ? s : { ...s, isExecuting: a.executing };
  }
}

/** The provider a pending sign-in is filed under when Next takes it. */
export const providerForNext = (s: AppState): string => s.selectedProvider || "imap";
