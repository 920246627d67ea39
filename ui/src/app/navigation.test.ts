import { describe, expect, it } from "vitest";
import {
  backTarget,
  foldersChosenForRun,
  isNextDisabled,
  mergeImported,
  queueSignIn,
  removeAt,
  statusText,
  type NavigationState,
} from "./navigation";
import { account, folder, login } from "./testRecords";

const base: NavigationState = {
  screen: "auth",
  backupMode: "single",
  batchAccounts: [],
  folders: [],
  pendingLogin: null,
  selectedProvider: "",
};

describe("Next is disabled", () => {
  const cases: [string, Partial<NavigationState>, boolean][] = [
    ["auth single without pending login", {}, true],
    ["auth single with pending login", { pendingLogin: login("a@x") }, false],
    ["auth single with a queue but no pending login", { batchAccounts: [account("a@x")] }, true],
    ["auth batch, empty queue, no pending login", { backupMode: "batch" }, true],
    ["auth batch, empty queue, pending login", { backupMode: "batch", pendingLogin: login("a@x") }, false],
    ["auth batch, queued account", { backupMode: "batch", batchAccounts: [account("a@x")] }, false],
    ["batch, empty queue", { screen: "batch", backupMode: "batch" }, true],
    ["batch, one queued", { screen: "batch", backupMode: "batch", batchAccounts: [account("a@x")] }, false],
    ["preview single, nothing selected", { screen: "preview", folders: [folder("INBOX"), folder("Sent", false)] }, true],
    ["preview single, one selected", { screen: "preview", folders: [folder("INBOX"), folder("Sent", true)] }, false],
    [
      "preview batch, selections only in the shared folder list",
      { screen: "preview", backupMode: "batch", folders: [folder("INBOX", true)], batchAccounts: [account("a@x", [folder("INBOX")])] },
      true,
    ],
    [
      "preview batch, one account with a selected folder",
      { screen: "preview", backupMode: "batch", batchAccounts: [account("a@x", [folder("INBOX")]), account("b@x", [folder("Sent", true)])] },
      false,
    ],
    // An entry imported from a file has no folder list: its run takes every folder.
    ["preview batch, accounts without folder lists only", { screen: "preview", backupMode: "batch", batchAccounts: [account("a@x"), account("b@x")] }, false],
    [
      "preview batch, an account without a folder list beside one with nothing ticked",
      { screen: "preview", backupMode: "batch", batchAccounts: [account("a@x", [folder("INBOX")]), account("b@x")] },
      false,
    ],
  ];
  it.each(cases)("%s", (_name, state, disabled) => {
    expect(isNextDisabled({ ...base, ...state })).toBe(disabled);
  });
});

describe("Back", () => {
  it.each([
    ["auth", "single", null],
    ["auth", "batch", null],
    ["batch", "batch", "auth"],
    ["preview", "single", "auth"],
    ["preview", "batch", "auth"],
    ["export", "single", "preview"],
    ["export", "batch", "batch"],
  ] as const)("from %s in %s mode goes to %s", (screen, mode, target) => {
    expect(backTarget(screen, mode)).toBe(target);
  });
});

describe("status text", () => {
  it.each([
    [{ screen: "auth", backupMode: "single" }, "Select source to begin"],
    [{ screen: "auth", backupMode: "single", pendingLogin: login("a@x", []) }, "Connected: press Next to choose folders"],
    [{ screen: "auth", backupMode: "batch", pendingLogin: login("a@x", []) }, "Add accounts to batch queue"],
    [{ screen: "auth", backupMode: "batch" }, "Add accounts to batch queue"],
    [{ screen: "batch", batchAccounts: [account("a@x"), account("b@x")] }, "Total Accounts: 2"],
    [{ screen: "batch", batchAccounts: [] }, "Total Accounts: 0"],
    [{ screen: "preview", selectedProvider: "gmail" }, "Source: GMAIL"],
    [{ screen: "preview", selectedProvider: "" }, "Source: "],
    [{ screen: "export" }, "Configure export settings"],
  ] as [Partial<NavigationState>, string][])("%o", (state, text) => {
    expect(statusText({ ...base, ...state })).toBe(text);
  });
});

describe("batch queue", () => {
  it("a second sign-in of a queued address keeps the first entry with its folder marks", () => {
    let queue = queueSignIn([], "gmail", login("a@x", [folder("INBOX")]));
    queue = [{ ...queue[0], folders: [folder("INBOX", true)] }];
    const again = queueSignIn(queue, "outlook", login("a@x", [folder("Other")]));
    expect(again).toBe(queue);
    expect(again[0]).toMatchObject({ provider: "gmail", folders: [folder("INBOX", true)] });
  });

  it("a sign-in builds the entry from the result and appends it", () => {
    const queue = queueSignIn([account("a@x")], "zoho", login("b@x", [folder("INBOX")]));
    expect(queue.map((a) => a.email)).toEqual(["a@x", "b@x"]);
    expect(queue[1]).toEqual({ provider: "zoho", email: "b@x", credentials: login("b@x").credentials, folders: [folder("INBOX")] });
  });

  it("a result without credentials adds nothing; one without folders adds an empty list", () => {
    expect(queueSignIn([], "imap", { folders: [folder("INBOX")] })).toEqual([]);
    expect(queueSignIn([], "imap", { credentials: login("a@x").credentials })[0].folders).toEqual([]);
  });

  it("an import drops addresses queued before it and keeps repeats inside itself", () => {
    const queue = [account("a@x"), account("b@x")];
    expect(mergeImported(queue, [account("a@x"), account("b@x")])).toBe(queue);
    const merged = mergeImported(queue, [account("c@x", [], "csv1"), account("a@x"), account("c@x", [], "csv2")]);
    expect(merged.map((a) => [a.email, a.provider])).toEqual([
      ["a@x", "imap"],
      ["b@x", "imap"],
      ["c@x", "csv1"],
      ["c@x", "csv2"],
    ]);
  });

  it("removal is by position", () => {
    const queue = [account("a@x"), account("b@x"), account("c@x")];
    expect(removeAt(queue, 1).map((a) => a.email)).toEqual(["a@x", "c@x"]);
    expect(removeAt(queue, 5)).toEqual(queue);
  });
});

describe("folder selection", () => {
  const folders = [folder("INBOX", true), folder("Sent"), folder("Archive", true), folder("Drafts", false)];
  it("counts the folders chosen for a run", () => {
    expect(foldersChosenForRun("single", folders, [])).toBe(2);
    expect(foldersChosenForRun("batch", folders, [account("a@x", [folder("x", true)]), account("b@x", folders)])).toBe(3);
  });
});
