// The preview screen's state and every change to it, as one reducer: which
// queued account and folder are shown, the message list's pages, the search
// and filters, the splitter, the open menu and dialogs. The commands, the
// list's observer and the pointer listeners stay in the screen, which numbers
// its details requests so that a late reply cannot show another message.
import type { FolderEntry } from "../accounts/folderSelection";
import type { BackupMode, BatchAccount, ConnectionCredentials } from "../accounts/sourceAccount";
import type { EmailDetails, EmailSummary } from "../commands";
import { firstFolderId, toggleSelection } from "./folderTree";
import { initialPaging, openFolder, pageArrived, pageFailed, pageStarted, retry, summariesOf, UNREADABLE_PAGE } from "./messagePaging";
import type { PageRequest, PagingState } from "./messagePaging";
import { anyFilterSet, EMPTY_FILTERS, type PreviewFilters } from "./previewFilters";
import { clampSidebarWidth, SIDEBAR_WIDTH } from "./splitter";

export interface OpenedMessage {
  open: boolean;
  header: EmailSummary | null;
  details: EmailDetails | null;
  loading: boolean;
  /** The details request whose reply is awaited, or null when none was sent. */
  request: number | null;
}

export interface PreviewState {
  /** The queued account picked in batch mode; shownAccount keeps it inside the queue. */
  accountIndex: number;
  /** The folder opened by hand, and the list it was opened in. */
  chosen: { listKey: string; folder: string };
  paging: PagingState;
  expanded: ReadonlySet<string>;
  searchText: string;
  filters: PreviewFilters;
  sidebarWidth: number;
  dragging: boolean;
  filtersOpen: boolean;
  accountMenuOpen: boolean;
  message: OpenedMessage;
  /** Counts the changes of the list end's visibility, so the next page is weighed again. */
  viewTick: number;
}

/** The state the screen opens with; `expanded` is the tree's expansion when the screen was last left. */
export const initialPreviewState = (expanded?: ReadonlySet<string> | null): PreviewState => ({
  accountIndex: 0,
  chosen: { listKey: "", folder: "" },
  paging: initialPaging(),
  expanded: expanded ?? new Set(["INBOX"]),
  searchText: "",
  filters: EMPTY_FILTERS,
  sidebarWidth: SIDEBAR_WIDTH,
  dragging: false,
  filtersOpen: false,
  accountMenuOpen: false,
  message: { open: false, header: null, details: null, loading: false, request: null },
  viewTick: 0,
});

export type PreviewAction =
  /** A queued account picked from the menu, which closes. */
  | { type: "chooseAccount"; index: number }
  | { type: "accountMenu"; open: boolean }
  | { type: "openFolder"; listKey: string; folder: string }
  /** The open folder or its connection changed: the list starts again from the newest page. */
  | { type: "folderShown"; folder: string; account: ConnectionCredentials }
  | { type: "pageStarted"; request: PageRequest }
  /** A fetch_emails reply, taken as a page only when it is a list of summaries. */
  | { type: "pageReply"; request: PageRequest; reply: unknown }
  | { type: "pageFailed"; request: PageRequest; error: string }
  | { type: "retry" }
  | { type: "listInView" }
  | { type: "toggleExpanded"; id: string }
  | { type: "search"; text: string }
  | { type: "filtersDialog"; open: boolean }
  /** The advanced filters applied; their dialog closes. */
  | { type: "applyFilters"; filters: PreviewFilters }
  | { type: "clearFilters" }
  | { type: "dragStart" }
  | { type: "dragTo"; x: number }
  | { type: "dragEnd" }
  /** A row opened; `request` is the details request sent for it, or null without a connection. */
  | { type: "openMessage"; header: EmailSummary; request: number | null }
  /** A fetch_email_details reply (null when it failed). */
  | { type: "messageDetails"; request: number; reply: unknown }
  | { type: "closeMessage" };

const withPaging = (s: PreviewState, paging: PagingState): PreviewState => (paging === s.paging ? s : { ...s, paging });

/** The details of a reply, or null when it is not a message's details. */
export function detailsOf(reply: unknown): EmailDetails | null {
  return reply !== null && typeof reply === "object" && Array.isArray((reply as EmailDetails).attachments) ? (reply as EmailDetails) : null;
}

export function previewReducer(s: PreviewState, a: PreviewAction): PreviewState {
  switch (a.type) {
    case "chooseAccount":
      return { ...s, accountIndex: a.index, accountMenuOpen: false };
    case "accountMenu":
      return { ...s, accountMenuOpen: a.open };
    case "openFolder":
      return { ...s, chosen: { listKey: a.listKey, folder: a.folder } };
    case "folderShown":
      return withPaging(s, openFolder(s.paging, a.folder, a.account));
    case "pageStarted":
      return withPaging(s, pageStarted(s.paging, a.request));
    case "pageReply": {
      const page = summariesOf(a.reply);
      return withPaging(s, page ? pageArrived(s.paging, a.request, page) : pageFailed(s.paging, a.request, UNREADABLE_PAGE));
    }
    case "pageFailed":
      return withPaging(s, pageFailed(s.paging, a.request, a.error));
    case "retry":
      return withPaging(s, retry(s.paging));
    case "listInView":
      return { ...s, viewTick: s.viewTick + 1 };
    case "toggleExpanded": {
      const expanded = new Set(s.expanded);
      if (!expanded.delete(a.id)) expanded.add(a.id);
      return { ...s, expanded };
    }
    case "search":
      return { ...s, searchText: a.text };
    case "filtersDialog":
      return { ...s, filtersOpen: a.open };
    case "applyFilters":
      return { ...s, filters: a.filters, filtersOpen: false };
    case "clearFilters":
      return { ...s, filters: EMPTY_FILTERS };
    case "dragStart":
      return { ...s, dragging: true };
    case "dragTo":
      return { ...s, sidebarWidth: clampSidebarWidth(a.x, s.sidebarWidth) };
    case "dragEnd":
      return { ...s, dragging: false };
    case "openMessage":
      return { ...s, message: { open: true, header: a.header, details: null, loading: a.request !== null, request: a.request } };
    case "messageDetails":
      if (a.request !== s.message.request) return s;
      return { ...s, message: { ...s.message, details: detailsOf(a.reply), loading: false } };
    case "closeMessage":
      return { ...s, message: { ...s.message, open: false } };
  }
}

export interface ShownAccount {
  batch: boolean;
  /** The position in the queue (0 outside batch mode). */
  index: number;
  folders: FolderEntry[];
  credentials: ConnectionCredentials | null;
}

/** The account the screen shows: in batch mode the picked queue entry, kept inside the queue as it shrinks. */
export function shownAccount(
  accountIndex: number,
  mode: BackupMode,
  queue: BatchAccount[],
  folders: FolderEntry[],
  credentials: ConnectionCredentials | null,
): ShownAccount {
  if (mode !== "batch" || queue.length === 0) return { batch: false, index: 0, folders, credentials };
  const index = Math.min(accountIndex, queue.length - 1);
  return { batch: true, index, folders: queue[index].folders ?? [], credentials: queue[index].credentials };
}

// Connection blocks told apart by identity: a new sign-in, another queue entry.
const connectionIds = new WeakMap<object, number>();
let lastConnectionId = 0;
function connectionId(c: ConnectionCredentials | null): number {
  if (!c) return 0;
  let id = connectionIds.get(c);
  if (id === undefined) connectionIds.set(c, (id = ++lastConnectionId));
  return id;
}

/**
 * What the open folder is remembered for: the queue position, the connection
 * and the folder ids. A tick changes none of them, so it keeps the folder open.
 */
export const listKeyOf = (index: number, credentials: ConnectionCredentials | null, folders: FolderEntry[]): string =>
  `${index}|${connectionId(credentials)}|${folders.map((f) => f.id).join("\n")}`;

/** The open folder: the one opened by hand in this list, else the list's first. */
export const currentFolderOf = (s: PreviewState, listKey: string, folders: FolderEntry[]): string =>
  s.chosen.listKey === listKey ? s.chosen.folder : firstFolderId(folders);

/** The queue after a tick in the shown account's folders; the other entries stay as they are. */
export const withFolderTicked = (queue: BatchAccount[], index: number, id: string, expanded: ReadonlySet<string>): BatchAccount[] =>
  queue.map((a, i) => (i === index ? { ...a, folders: toggleSelection(a.folders ?? [], id, expanded) } : a));

export const isFiltering = (s: PreviewState): boolean => s.searchText !== "" || anyFilterSet(s.filters);

/** The line an empty list shows once its page has come, or null while it is awaited or failed. */
export function emptyListText(s: PreviewState, shownCount: number): string | null {
  if (shownCount > 0 || s.paging.pending !== null || s.paging.error !== null) return null;
  return isFiltering(s) ? "No emails match your filters" : "No emails found in this folder";
}
