import { describe, expect, it } from "vitest";
import type { FolderEntry } from "../accounts/folderSelection";
import type { BatchAccount, ConnectionCredentials } from "../accounts/sourceAccount";
import type { EmailSummary } from "../commands";
import { nextRequest, type PageRequest } from "./messagePaging";
import { EMPTY_FILTERS } from "./previewFilters";
import {
  currentFolderOf,
  emptyListText,
  initialPreviewState,
  listKeyOf,
  previewReducer,
  shownAccount,
  withFolderTicked,
  type PreviewAction,
  type PreviewState,
} from "./previewState";

const connection = (user: string): ConnectionCredentials => ({ server: "imap.example.com", port: 993, user, pass: "pw", useSsl: true });
const folder = (id: string, isSelected?: boolean): FolderEntry => ({ id, name: id, count: 1, delimiter: "/", isSelected });
const entry = (email: string, folders: FolderEntry[]): BatchAccount => ({ provider: "imap", email, credentials: connection(email), folders });
const mail = (id: string): EmailSummary => ({ id, from: "f", subject: "s", date: "", size: "1 KB" });
const details = { body_text: "hello", attachments: [] };

const run = (actions: PreviewAction[], from: PreviewState = initialPreviewState()): PreviewState => actions.reduce(previewReducer, from);

/** The screen with INBOX of `account` open and its first page asked for. */
function asking(account = connection("a@x")) {
  const opened = run([{ type: "folderShown", folder: "INBOX", account }]);
  const request = nextRequest(opened.paging)!;
  return { s: previewReducer(opened, { type: "pageStarted", request }), request };
}

describe("the account and folder shown", () => {
  const queue = [entry("a@x", [folder("INBOX")]), entry("b@x", [folder("Work")])];

  it.each<[string, number, BatchAccount[], string, number]>([
    ["the picked entry", 1, queue, "b@x", 1],
    ["the last entry once the queue shrinks below the pick", 5, queue, "b@x", 1],
    ["the single sign-in when the queue is empty", 1, [], "single@x", 0],
  ])("batch mode shows %s", (_, picked, accounts, user, index) => {
    const shown = shownAccount(picked, "batch", accounts, [folder("Mine")], connection("single@x"));
    expect([shown.credentials?.user, shown.index, shown.batch]).toEqual([user, index, accounts.length > 0]);
  });

  it("single mode ignores the queue", () => {
    const shown = shownAccount(1, "single", queue, [folder("Mine")], connection("single@x"));
    expect(shown).toMatchObject({ batch: false, index: 0, folders: [folder("Mine")] });
  });

  it("a folder opened by hand stays open through ticks, and gives way to the first folder of another list", () => {
    const c = connection("a@x");
    const list = [folder("INBOX"), folder("Sent")];
    const key = listKeyOf(0, c, list);
    const s = previewReducer(initialPreviewState(), { type: "openFolder", listKey: key, folder: "Sent" });
    // A tick gives a new list with the same ids: the same key.
    expect(currentFolderOf(s, listKeyOf(0, c, [folder("INBOX", true), folder("Sent")]), list)).toBe("Sent");
    // A new sign-in with the same address, another queue entry, another folder list: another key.
    for (const other of [listKeyOf(0, connection("a@x"), list), listKeyOf(1, c, list), listKeyOf(0, c, [folder("Archive"), ...list])]) {
      expect(other).not.toBe(key);
      expect(currentFolderOf(s, other, [folder("Archive")])).toBe("Archive");
    }
    expect(currentFolderOf(s, "another", [])).toBe("INBOX");
  });

  it("a tick in batch mode changes only the shown account's folders", () => {
    const three = [...queue, entry("c@x", [folder("Work")])];
    const ticked = withFolderTicked(three, 1, "Work", new Set());
    expect([ticked[0], ticked[2]]).toEqual([three[0], three[2]]);
    expect(ticked[1].folders).toEqual([folder("Work", true)]);
    expect(three[1].folders).toEqual([folder("Work")]);
  });
});

describe("the message list", () => {
  it("takes a page only for the opening it was asked for", () => {
    const { s, request } = asking();
    const reopened = run([{ type: "folderShown", folder: "INBOX", account: connection("a@x") }], s);
    // The same folder opened again is a new opening: the earlier reply is dropped.
    expect(previewReducer(reopened, { type: "pageReply", request, reply: [mail("1")] })).toBe(reopened);
    expect(previewReducer(reopened, { type: "pageFailed", request, error: "gone" })).toBe(reopened);
    expect(previewReducer(s, { type: "pageReply", request, reply: [mail("1")] }).paging.items).toEqual([mail("1")]);
  });

  it.each<[string, unknown]>([
    ["not a list", { emails: [] }],
    ["a list with an entry that is not a summary", [mail("1"), { id: 2 }]],
  ])("a reply that is %s is a failure with its text, and Try again asks for the page once more", (_, reply) => {
    const { s, request } = asking();
    const failed = previewReducer(s, { type: "pageReply", request, reply });
    expect(failed.paging.error).toBe("The message list could not be read");
    expect(nextRequest(failed.paging)).toBeNull();
    expect(nextRequest(previewReducer(failed, { type: "retry" }).paging)?.offset).toBe(0);
  });

  const arrived = (r: PageRequest, reply: unknown): PreviewAction => ({ type: "pageReply", request: r, reply });
  it.each<[string, (r: PageRequest) => PreviewAction[], number, string | null]>([
    ["a page under way", () => [], 0, null],
    ["a failed page", (r) => [{ type: "pageFailed", request: r, error: "gone" }], 0, null],
    ["an empty folder", (r) => [arrived(r, [])], 0, "No emails found in this folder"],
    ["an empty search result", (r) => [arrived(r, [mail("1")]), { type: "search", text: "zzz" }], 0, "No emails match your filters"],
    ["filters that match nothing", (r) => [arrived(r, [mail("1")]), { type: "applyFilters", filters: { ...EMPTY_FILTERS, sender: "x" } }], 0, "No emails match your filters"],
    ["a list with rows", (r) => [arrived(r, [mail("1")])], 1, null],
  ])("the line in place of the rows over %s", (_, actions, shownCount, text) => {
    const { s, request } = asking();
    expect(emptyListText(run(actions(request), s), shownCount)).toBe(text);
  });
});

describe("the opened message", () => {
  it("shows the details of the last row opened only", () => {
    const s = run([
      { type: "openMessage", header: mail("1"), request: 1 },
      { type: "openMessage", header: mail("2"), request: 2 },
      { type: "messageDetails", request: 1, reply: { body_text: "first", attachments: [] } },
    ]);
    expect(s.message).toMatchObject({ header: mail("2"), details: null, loading: true });
    expect(previewReducer(s, { type: "messageDetails", request: 2, reply: details }).message).toMatchObject({ details, loading: false });
  });

  it.each<[string, unknown]>([
    ["a failure", null],
    ["a reply without an attachment list", { body_text: "x" }],
    ["a text", "details"],
  ])("after %s it says the content could not be loaded", (_, reply) => {
    const s = run([
      { type: "openMessage", header: mail("1"), request: 7 },
      { type: "messageDetails", request: 7, reply },
    ]);
    expect(s.message).toMatchObject({ open: true, details: null, loading: false });
  });

  it("without a connection it opens with nothing awaited, and a reply to an earlier row is dropped", () => {
    const s = run([
      { type: "openMessage", header: mail("1"), request: 1 },
      { type: "openMessage", header: mail("2"), request: null },
    ]);
    expect(s.message).toMatchObject({ open: true, header: mail("2"), loading: false });
    expect(previewReducer(s, { type: "messageDetails", request: 1, reply: details })).toBe(s);
  });

  it("closing hides it, and a reply still on its way fills it in for the next look", () => {
    const s = run([
      { type: "openMessage", header: mail("1"), request: 3 },
      { type: "closeMessage" },
      { type: "messageDetails", request: 3, reply: details },
    ]);
    expect(s.message).toMatchObject({ open: false, header: mail("1"), details, loading: false });
  });
});

describe("panels and menus", () => {
  it("picking an account closes the menu; applying filters closes their dialog", () => {
    const s = run([
      { type: "accountMenu", open: true },
      { type: "filtersDialog", open: true },
      { type: "chooseAccount", index: 2 },
      { type: "applyFilters", filters: { ...EMPTY_FILTERS, sender: "bob" } },
    ]);
    expect(s).toMatchObject({ accountIndex: 2, accountMenuOpen: false, filtersOpen: false });
    expect(previewReducer(s, { type: "clearFilters" }).filters).toEqual(EMPTY_FILTERS);
  });

  it("a folder's branch opens and closes again; INBOX starts open", () => {
    const s = run([{ type: "toggleExpanded", id: "INBOX" }, { type: "toggleExpanded", id: "Work" }]);
    expect([...s.expanded]).toEqual(["Work"]);
    expect([...previewReducer(s, { type: "toggleExpanded", id: "Work" }).expanded]).toEqual([]);
    expect(initialPreviewState().expanded.has("INBOX")).toBe(true);
  });

  it("the splitter follows the pointer inside its range and holds outside it", () => {
    const widths = run([{ type: "dragStart" }, { type: "dragTo", x: 300 }, { type: "dragTo", x: 900 }, { type: "dragTo", x: 40 }]);
    expect(widths).toMatchObject({ dragging: true, sidebarWidth: 300 });
    expect(previewReducer(widths, { type: "dragEnd" }).dragging).toBe(false);
  });
});
