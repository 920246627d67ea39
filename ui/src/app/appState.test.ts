import { describe, expect, it } from "vitest";
import { appReducer, initialAppState, providerForNext, type AppAction, type AppState } from "./appState";
import { account, folder, login } from "./testRecords";

const start = initialAppState(false);
const run = (actions: AppAction[], from: AppState = start): AppState => actions.reduce(appReducer, from);
const inBatch = run([{ type: "chooseBackupType", mode: "batch" }]);

describe("initial state", () => {
  it.each([false, true])("dark %s: asks for the backup type on the sign-in screen, with the stored theme and nothing carried over", (dark) => {
    const s = initialAppState(dark);
    expect(s.isDarkMode).toBe(dark);
    expect(s).toMatchObject({ screen: "auth", backupMode: "single", showBackupType: true, isExecuting: false });
    expect([s.batchAccounts, s.folders, s.emails, s.pendingLogin, s.sourceCredentials]).toEqual([[], [], [], null, null]);
    // Nothing lies before the sign-in screen: Back keeps the state as it is.
    expect(appReducer(s, { type: "back" })).toBe(s);
    // Choosing the type closes the dialog and keeps the theme.
    expect(appReducer(s, { type: "chooseBackupType", mode: "batch" })).toMatchObject({
      showBackupType: false,
      isDarkMode: dark,
    });
  });

  it("two starts share no lists: what one queues never shows in another", () => {
    const first = run([{ type: "importAccounts", accounts: [account("a@x")] }], initialAppState(false));
    expect(first.batchAccounts).toHaveLength(1);
    expect(initialAppState(false).batchAccounts).toEqual([]);
    expect(start.batchAccounts).toEqual([]);
  });
});

describe("a sign-in", () => {
  it("in single mode takes the folders and credentials and moves to the preview", () => {
    const s = run([{ type: "pendingLogin", result: login("a@x") }, { type: "signedIn", provider: "gmail", result: login("a@x") }]);
    expect(s).toMatchObject({ screen: "preview", selectedProvider: "gmail", folders: [folder("INBOX")], batchAccounts: [] });
    expect(s.sourceCredentials?.user).toBe("a@x");
    expect(s.pendingLogin).not.toBeNull(); // single mode keeps it for Back and Next
  });

  it("in batch mode queues the account once, keeps the screen and drops the pending login", () => {
    const marked = [folder("INBOX", true)];
    const s = run(
      [
        { type: "signedIn", provider: "gmail", result: login("a@x", marked) },
        { type: "pendingLogin", result: login("a@x") },
        { type: "signedIn", provider: "imap", result: login("a@x", [folder("Other")]) },
      ],
      inBatch,
    );
    expect(s.screen).toBe("auth");
    expect(s.pendingLogin).toBeNull();
    expect(s.batchAccounts).toEqual([{ ...account("a@x", marked), provider: "gmail" }]);
    expect(s.folders).toEqual([folder("Other")]); // the last sign-in's list
  });

  it("without folders or credentials keeps the ones before and queues nothing", () => {
    const before = run([{ type: "signedIn", provider: "imap", result: login("a@x") }], inBatch);
    const s = appReducer(before, { type: "signedIn", provider: "gmail", result: { folders: null, credentials: null } });
    expect(s).toMatchObject({ selectedProvider: "gmail", folders: before.folders, sourceCredentials: before.sourceCredentials });
    expect(s.batchAccounts).toBe(before.batchAccounts);
  });
});

describe("the queue", () => {
  const queued = run([{ type: "importAccounts", accounts: [account("a@x"), account("b@x"), account("c@x")] }], inBatch);

  it.each<[string, AppAction, string[]]>([
    ["an import appends only addresses not queued before", { type: "importAccounts", accounts: [account("b@x"), account("d@x"), account("d@x")] }, ["a@x", "b@x", "c@x", "d@x", "d@x"]],
    ["remove drops exactly the row", { type: "removeAccount", index: 1 }, ["a@x", "c@x"]],
    ["clear empties it", { type: "clearQueue" }, []],
    ["the backup-type choice empties it", { type: "chooseBackupType", mode: "batch" }, []],
  ])("%s", (_, action, emails) => {
    expect(appReducer(queued, action).batchAccounts.map((a) => a.email)).toEqual(emails);
  });

  it("an import of queued addresses only leaves the state as it was", () => {
    expect(appReducer(queued, { type: "importAccounts", accounts: [account("a@x")] })).toBe(queued);
  });
});

describe("screens and Back", () => {
  it.each<[string, Partial<AppState>, AppState["screen"]]>([
    ["preview -> auth", { screen: "preview" }, "auth"],
    ["batch -> auth", { screen: "batch", backupMode: "batch" }, "auth"],
    ["export -> preview in single mode", { screen: "export" }, "preview"],
    ["export -> batch in batch mode", { screen: "export", backupMode: "batch" }, "batch"],
    ["none on auth", { screen: "auth" }, "auth"],
    ["none while a run executes", { screen: "export", isExecuting: true }, "export"],
  ])("Back: %s", (_, from, screen) => {
    expect(appReducer({ ...start, ...from }, { type: "back" }).screen).toBe(screen);
  });

  it("the backup-type choice sets the mode, drops the pending login and closes the dialog for good", () => {
    const s = run([{ type: "pendingLogin", result: login("a@x") }, { type: "chooseBackupType", mode: "batch" }]);
    expect(s).toMatchObject({ backupMode: "batch", pendingLogin: null, showBackupType: false });
  });

  it("a pending login with no provider is filed under imap", () => {
    expect(providerForNext(start)).toBe("imap");
    expect(providerForNext(appReducer(start, { type: "selectProvider", provider: "zoho" }))).toBe("zoho");
  });
});

describe("theme, dialogs and the running flag", () => {
  it.each<[AppAction, Partial<AppState>, AppAction]>([
    [{ type: "toggleTheme" }, { isDarkMode: true }, { type: "toggleTheme" }],
    [{ type: "dialog", dialog: "about", open: true }, { showAbout: true, showHelp: false }, { type: "dialog", dialog: "about", open: false }],
    [{ type: "dialog", dialog: "help", open: true }, { showHelp: true, showAbout: false }, { type: "dialog", dialog: "help", open: false }],
    [{ type: "dialog", dialog: "exitConfirm", open: true }, { showExitConfirm: true }, { type: "dialog", dialog: "exitConfirm", open: false }],
    [{ type: "executing", executing: true }, { isExecuting: true }, { type: "executing", executing: false }],
  ])("%o changes only its own field, and its undo brings the state back", (action, expected, undo) => {
    const s = appReducer(start, action);
    expect(s).toMatchObject(expected);
    expect(appReducer(s, undo)).toEqual(start);
  });

  it("leaves the state untouched when the running flag does not change", () => {
    expect(appReducer(start, { type: "executing", executing: false })).toBe(start);
  });
});
