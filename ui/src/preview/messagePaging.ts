// The message list's paging: pages of 50 asked from the newest message on,
// a reply taken only for the folder and page it was asked for, and no page
// asked again and again for ever.
import type { EmailSummary } from "../commands";

export const PAGE_SIZE = 50;

/** Which folder of which account the list shows; every opening gets a new one. */
export interface ListKey<A = unknown> {
  generation: number;
  folder: string;
  /** The connection the folder is read with. */
  account: A | null;
}

export interface PagingState {
  key: ListKey;
  items: EmailSummary[];
  nextOffset: number;
  hasMore: boolean;
  /** The first page has arrived. */
  firstDone: boolean;
  /** The offset of the page under way, or null. */
  pending: number | null;
  /** Error text of the last page request, cleared by the next one. */
  error: string | null;
}

export interface PageRequest {
  key: ListKey;
  offset: number;
  append: boolean;
}

export const initialPaging = (): PagingState => ({
  key: { generation: 0, folder: "", account: null },
  items: [],
  nextOffset: 0,
  hasMore: true,
  firstDone: false,
  pending: null,
  error: null,
});

export const isVirtualFolder = (folder: string): boolean => folder.startsWith("virtual_");

/** A folder opened afresh (another folder, another account): an empty list, nothing under way. */
export function openFolder(s: PagingState, folder: string, account: unknown): PagingState {
  return { ...initialPaging(), key: { generation: s.key.generation + 1, folder, account } };
}

/** The first page of the open folder, or the next one, or nothing when paging must wait or has ended. */
export function nextRequest(s: PagingState): PageRequest | null {
  if (!s.key.folder || !s.key.account || s.pending !== null) return null;
  if (!s.firstDone) return s.error ? null : { key: s.key, offset: 0, append: false };
  // After a failure nothing is asked until the user tries again.
  if (!s.hasMore || s.error) return null;
  return { key: s.key, offset: s.nextOffset, append: true };
}

const sameKey = (a: ListKey, b: ListKey) => a.generation === b.generation && a.folder === b.folder && a.account === b.account;

export function pageStarted(s: PagingState, r: PageRequest): PagingState {
  if (!sameKey(s.key, r.key)) return s;
  return { ...s, pending: r.offset, error: null };
}

/**
 * A reply: dropped when it belongs to an earlier opening or another page.
 * A virtual folder answers its whole list every time, so its first reply
 * ends the paging; so does a later page that brings nothing new.
 */
export function pageArrived(s: PagingState, r: PageRequest, reply: EmailSummary[]): PagingState {
  if (!sameKey(s.key, r.key) || s.pending !== r.offset) return s;
  let items: EmailSummary[];
  let added = reply.length;
  if (r.append) {
    const known = new Set(s.items.map((e) => e.id));
    const fresh = reply.filter((e) => {
      if (known.has(e.id)) return false;
      known.add(e.id);
      return true;
    });
    added = fresh.length;
    items = fresh.length > 0 ? s.items.concat(fresh) : s.items;
  } else {
    items = reply;
  }
  const hasMore = reply.length === PAGE_SIZE && !isVirtualFolder(r.key.folder) && added > 0;
  const nextOffset = reply.length > 0 ? r.offset + reply.length : s.nextOffset;
  return { ...s, items, hasMore, nextOffset, firstDone: true, pending: null, error: null };
}

export function pageFailed(s: PagingState, r: PageRequest, error: string): PagingState {
  if (!sameKey(s.key, r.key) || s.pending !== r.offset) return s;
  return { ...s, pending: null, error };
}

/** "Try again" after a failure: the failed page is asked once more. */
export function retry(s: PagingState): PagingState {
  return s.error ? { ...s, error: null } : s;
}

export const isFirstPageLoading = (s: PagingState): boolean => s.pending !== null && !s.firstDone;
export const isMoreLoading = (s: PagingState): boolean => s.pending !== null && s.firstDone;

const SUMMARY_FIELDS = ["id", "from", "subject", "date", "size"] as const;

/** The summaries of a reply, or null when it is not a list of them. */
export function summariesOf(reply: unknown): EmailSummary[] | null {
  if (!Array.isArray(reply)) return null;
  const ok = reply.every(
    (e) => e !== null && typeof e === "object" && SUMMARY_FIELDS.every((k) => typeof (e as Record<string, unknown>)[k] === "string"),
  );
  return ok ? (reply as EmailSummary[]) : null;
}

export const UNREADABLE_PAGE = "The message list could not be read";
