import { ChevronDown, Filter, FilterX, Loader2, Search, Users } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { countSelected, type FolderEntry } from "../accounts/folderSelection";
import type { BackupMode, BatchAccount, ConnectionCredentials } from "../accounts/sourceAccount";
import { errorText, invoke } from "../bridge";
import type { EmailDetails, EmailSummary } from "../commands";
import { useEscapeKey } from "../components/escapeKey";
import { AdvancedFiltersDialog } from "../preview/AdvancedFiltersDialog";
import { connectionArgs } from "../preview/connectionArgs";
import { FolderTree } from "../preview/FolderTree";
import { firstFolderId, toggleSelection } from "../preview/folderTree";
import { MessageDetailsDialog } from "../preview/MessageDetailsDialog";
import { MessageTable } from "../preview/MessageTable";
import {
  PAGE_SIZE,
  UNREADABLE_PAGE,
  initialPaging,
  isFirstPageLoading,
  isMoreLoading,
  nextRequest,
  openFolder,
  pageArrived,
  pageFailed,
  pageStarted,
  retry,
  summariesOf,
  type PagingState,
} from "../preview/messagePaging";
import { EMPTY_FILTERS, anyFilterSet, shownMessages, type PreviewFilters } from "../preview/previewFilters";
import { clampSidebarWidth, SIDEBAR_WIDTH } from "../preview/splitter";

export interface PreviewScreenProps {
  folders: FolderEntry[];
  setFolders: (folders: FolderEntry[]) => void;
  emails: EmailSummary[];
  setEmails: (emails: EmailSummary[]) => void;
  credentials: ConnectionCredentials | null;
  backupMode: BackupMode;
  batchAccounts: BatchAccount[];
  setBatchAccounts: (accounts: BatchAccount[]) => void;
}

interface MessageDialogState {
  open: boolean;
  header: EmailSummary | null;
  details: EmailDetails | null;
  loading: boolean;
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

/** The share of `el` that lies inside its scrolling list and the window. */
function visibleShare(el: HTMLElement | null, list: HTMLElement | null): number {
  if (!el || !list) return 0;
  const r = el.getBoundingClientRect();
  const l = list.getBoundingClientRect();
  const top = Math.max(r.top, l.top, 0);
  const bottom = Math.min(r.bottom, l.bottom, window.innerHeight);
  return r.height > 0 ? Math.max(0, bottom - top) / r.height : 0;
}

/**
 * The folder tree with its tick boxes on the left, the open folder's messages
 * on the right, loaded in pages of 50 while the end of the list is in view,
 * narrowed by the quick search and the advanced filters. In batch mode one
 * queued account is shown at a time.
 */
export function PreviewScreen({ folders, setFolders, setEmails, credentials, backupMode, batchAccounts, setBatchAccounts }: PreviewScreenProps) {
  const [accountIndex, setAccountIndex] = useState(0);
  const batch = backupMode === "batch" && batchAccounts.length > 0;
  const index = batch ? Math.min(accountIndex, batchAccounts.length - 1) : 0;
  const shownFolders = batch ? (batchAccounts[index].folders ?? []) : folders;
  const shownCredentials = batch ? batchAccounts[index].credentials : credentials;

  // The open folder: the first of the shown list whenever another list is shown.
  const folderIds = useMemo(() => shownFolders.map((f) => f.id).join("\n"), [shownFolders]);
  const listKey = `${index}|${connectionId(shownCredentials)}|${folderIds}`;
  const [chosen, setChosen] = useState({ listKey: "", folder: "" });
  const currentFolder = chosen.listKey === listKey ? chosen.folder : firstFolderId(shownFolders);
  const openFolderId = (folder: string) => setChosen({ listKey, folder });

  const [paging, setPaging] = useState<PagingState>(initialPaging);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set(["INBOX"]));
  const [searchText, setSearchText] = useState("");
  const [appliedFilters, setAppliedFilters] = useState<PreviewFilters>(EMPTY_FILTERS);
  const [sidebarWidth, setSidebarWidth] = useState(SIDEBAR_WIDTH);
  const [dragging, setDragging] = useState(false);
  const [filtersOpen, setFiltersOpen] = useState(false);
  const [accountMenuOpen, setAccountMenuOpen] = useState(false);
  const [message, setMessage] = useState<MessageDialogState>({ open: false, header: null, details: null, loading: false });
  const detailsRequest = useRef(0);

  // Opening a folder: the list starts again from the newest page.
  useEffect(() => {
    if (currentFolder && shownCredentials) setPaging((s) => openFolder(s, currentFolder, shownCredentials));
  }, [currentFolder, shownCredentials]);

  useEffect(() => setEmails(paging.items), [paging.items, setEmails]);

  // Further pages while the marker after the table is at least 10 % in view.
  const listRef = useRef<HTMLDivElement>(null);
  const markerRef = useRef<HTMLDivElement>(null);
  const [viewTick, setViewTick] = useState(0);
  useEffect(() => {
    const marker = markerRef.current;
    const list = listRef.current;
    if (!marker || !list) return;
    const observer = new IntersectionObserver(() => setViewTick((t) => t + 1), { root: list, threshold: [0, 0.1, 1] });
    observer.observe(marker);
    return () => observer.disconnect();
  }, []);

  // A folder opened anew shows its newest messages: the list starts at its top,
  // wherever the last folder's list was scrolled to.
  useLayoutEffect(() => {
    listRef.current?.scrollTo({ top: 0 });
  }, [paging.key.generation]);

  useLayoutEffect(() => {
    const request = nextRequest(paging);
    if (!request) return;
    if (request.append && visibleShare(markerRef.current, listRef.current) < 0.1) return;
    const account = request.key.account as ConnectionCredentials;
    setPaging((s) => pageStarted(s, request));
    invoke("fetch_emails", { ...connectionArgs(account), folder: request.key.folder, offset: request.offset, limit: PAGE_SIZE })
      .then((reply) => {
        const page = summariesOf(reply);
        setPaging((s) => (page ? pageArrived(s, request, page) : pageFailed(s, request, UNREADABLE_PAGE)));
      })
      .catch((err) => setPaging((s) => pageFailed(s, request, errorText(err))));
  }, [paging, viewTick]);

  const toggleExpanded = useCallback(
    (id: string) =>
      setExpanded((old) => {
        const next = new Set(old);
        if (!next.delete(id)) next.add(id);
        return next;
      }),
    [],
  );

  const toggleSelected = (id: string) => {
    if (batch) {
      setBatchAccounts(batchAccounts.map((a, i) => (i === index ? { ...a, folders: toggleSelection(a.folders ?? [], id) } : a)));
    } else {
      setFolders(toggleSelection(folders, id));
    }
  };

  const openMessage = (header: EmailSummary) => {
    const mine = ++detailsRequest.current;
    setMessage({ open: true, header, details: null, loading: true });
    if (!shownCredentials) {
      setMessage((m) => ({ ...m, loading: false }));
      return;
    }
    const settle = (details: EmailDetails | null) => {
      if (mine === detailsRequest.current) setMessage((m) => ({ ...m, details, loading: false }));
    };
    invoke("fetch_email_details", { ...connectionArgs(shownCredentials), folder: currentFolder, uid: header.id })
      .then((d) => settle(d && typeof d === "object" && Array.isArray(d.attachments) ? d : null))
      .catch(() => settle(null));
  };

  // The splitter: the panel follows the pointer between 160 and 480 pixels.
  useEffect(() => {
    if (!dragging) return;
    const move = (e: MouseEvent) => setSidebarWidth((w) => clampSidebarWidth(e.clientX, w));
    const up = () => setDragging(false);
    const body = document.body.style;
    const saved = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = "col-resize";
    body.userSelect = "none";
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      body.cursor = saved.cursor;
      body.userSelect = saved.userSelect;
    };
  }, [dragging]);

  const shown = useMemo(() => shownMessages(paging.items, searchText, appliedFilters), [paging.items, searchText, appliedFilters]);
  const firstLoading = isFirstPageLoading(paging);
  const moreLoading = isMoreLoading(paging);
  const filtering = searchText !== "" || anyFilterSet(appliedFilters);
  const selected = countSelected(shownFolders);

  return (
    <div className="flex min-h-0 min-w-0 flex-1 overflow-hidden" data-testid="preview-screen">
      <aside style={{ width: sidebarWidth }} className="flex shrink-0 flex-col border-r border-brand-border bg-brand-sidebar">
        <div className="flex items-center justify-between border-b border-brand-border px-3 py-2.5">
          <span className="text-xs font-semibold tracking-wide text-brand-primary uppercase">Folders</span>
          {selected > 0 && (
            <span data-testid="selected-count" className="rounded-full bg-brand-accent/10 px-2 py-0.5 text-[11px] font-medium text-brand-accent">
              {selected} Selected
            </span>
          )}
        </div>
        {shownFolders.length === 0 && paging.error !== null ? (
          // An account without a folder list (one imported from a file) that
          // cannot be reached: its failure, not a wait that never ends.
          <p data-testid="folders-error" className="flex-1 px-3 py-4 text-center text-xs break-words text-red-500">
            {paging.error}
          </p>
        ) : shownFolders.length === 0 ? (
          <div data-testid="folders-loading" className="flex flex-1 flex-col items-center justify-center gap-2 text-xs text-brand-text-muted">
            <Loader2 size={18} className="animate-spin" /> Loading folders...
          </div>
        ) : (
          <FolderTree
            folders={shownFolders}
            expanded={expanded}
            currentFolder={currentFolder}
            onToggleExpanded={toggleExpanded}
            onToggleSelected={toggleSelected}
            onOpen={openFolderId}
            testId={batch ? `folders-${index}` : "folders"}
          />
        )}
      </aside>
      <div
        role="separator"
        aria-orientation="vertical"
        data-testid="splitter"
        onMouseDown={(e) => {
          e.preventDefault();
          setDragging(true);
        }}
        className="w-[3px] shrink-0 cursor-col-resize bg-brand-border hover:bg-brand-accent"
      />
      <section className="flex min-w-0 flex-1 flex-col bg-brand-bg">
        <div className="flex items-center gap-2 border-b border-brand-border bg-brand-card-bg px-3 py-2">
          <div className="relative max-w-xs flex-1">
            <Search size={14} className="pointer-events-none absolute top-1/2 left-2.5 -translate-y-1/2 text-brand-text-muted" />
            <input
              type="text"
              name="search"
              placeholder="Search..."
              value={searchText}
              onChange={(e) => setSearchText(e.currentTarget.value)}
              className="!py-1.5 !pl-8 text-sm"
            />
          </div>
          <button
            type="button"
            data-testid="filter-button"
            data-active={anyFilterSet(appliedFilters) || undefined}
            onClick={() => setFiltersOpen(true)}
            className={`flex items-center gap-1.5 rounded-md border px-2.5 py-1.5 text-xs font-medium ${
              anyFilterSet(appliedFilters)
                ? "border-brand-accent bg-brand-accent text-white"
                : "border-brand-border text-brand-secondary hover:bg-brand-ghost-bg"
            }`}
          >
            <Filter size={13} /> Filter
          </button>
          {anyFilterSet(appliedFilters) && (
            <button
              type="button"
              title="Clear Filters"
              aria-label="Clear Filters"
              onClick={() => setAppliedFilters(EMPTY_FILTERS)}
              className="flex h-7 w-7 items-center justify-center rounded-md text-brand-text-muted hover:bg-brand-ghost-bg hover:text-red-500"
            >
              <FilterX size={14} />
            </button>
          )}
          {firstLoading && <Loader2 size={16} data-testid="list-spinner" className="animate-spin text-brand-accent" />}
          <div className="flex-1" />
          {batch && (
            <AccountPicker
              accounts={batchAccounts}
              index={index}
              open={accountMenuOpen}
              onOpen={setAccountMenuOpen}
              onChoose={(i) => {
                setAccountIndex(i);
                setAccountMenuOpen(false);
              }}
            />
          )}
        </div>
        {paging.error !== null && (
          <div data-testid="list-error" className="flex items-center gap-3 border-b border-red-500/20 bg-red-500/5 px-3 py-1.5 text-xs text-red-500">
            <span className="min-w-0 flex-1 break-words">{paging.error}</span>
            <button type="button" className="shrink-0 font-semibold underline" onClick={() => setPaging(retry)}>
              Try again
            </button>
          </div>
        )}
        <div ref={listRef} data-testid="message-list" className="relative min-h-0 flex-1 overflow-y-auto">
          <MessageTable
            folder={currentFolder}
            messages={shown}
            onOpen={openMessage}
            emptyText={
              shown.length === 0 && paging.pending === null && paging.error === null
                ? filtering
                  ? "No emails match your filters"
                  : "No emails found in this folder"
                : null
            }
          />
          <div ref={markerRef} data-testid="list-end-marker" className="h-4 w-full" />
          {moreLoading && paging.items.length > 0 && (
            <div className="flex items-center justify-center gap-2 py-3 text-xs text-brand-text-muted">
              <Loader2 size={14} className="animate-spin" /> Loading more messages...
            </div>
          )}
          {!paging.hasMore && paging.items.length > 0 && (
            <p data-testid="list-end" className="py-3 text-center text-xs text-brand-text-muted">
              No more messages in this folder
            </p>
          )}
          {firstLoading && paging.items.length === 0 && (
            <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 bg-brand-bg/70 text-sm text-brand-text-muted">
              <Loader2 size={22} className="animate-spin text-brand-accent" /> Fetching Messages...
            </div>
          )}
        </div>
      </section>

      <MessageDetailsDialog
        isOpen={message.open}
        onClose={() => setMessage((m) => ({ ...m, open: false }))}
        header={message.header}
        details={message.details}
        isLoading={message.loading}
        credentials={shownCredentials}
        folder={currentFolder}
      />
      <AdvancedFiltersDialog
        isOpen={filtersOpen}
        onClose={() => setFiltersOpen(false)}
        currentFilters={appliedFilters}
        onApply={(f) => {
          setAppliedFilters(f);
          setFiltersOpen(false);
        }}
      />
    </div>
  );
}

function AccountPicker({
  accounts,
  index,
  open,
  onOpen,
  onChoose,
}: {
  accounts: BatchAccount[];
  index: number;
  open: boolean;
  onOpen: (open: boolean) => void;
  onChoose: (index: number) => void;
}) {
  // The menu closes on Escape and on a press anywhere outside it.
  const box = useRef<HTMLDivElement>(null);
  useEscapeKey(open, () => onOpen(false));
  useEffect(() => {
    if (!open) return;
    const press = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) onOpen(false);
    };
    document.addEventListener("mousedown", press);
    return () => document.removeEventListener("mousedown", press);
  }, [open, onOpen]);
  return (
    <div ref={box} className="relative">
      <button
        type="button"
        data-testid="account-picker"
        onClick={() => onOpen(!open)}
        className="flex items-center gap-2 rounded-md border border-brand-border bg-brand-card-bg px-2.5 py-1.5 text-xs text-brand-primary hover:bg-brand-ghost-bg"
      >
        <Users size={13} className="text-brand-accent" />
        <span className="max-w-[12rem] truncate">{accounts[index].email}</span>
        <span data-testid="account-position" className="text-brand-text-muted">{`${index + 1}/${accounts.length}`}</span>
        <ChevronDown size={13} />
      </button>
      {open && (
        <div data-testid="account-menu" className="absolute right-0 z-40 mt-1 w-72 overflow-hidden rounded-lg border border-brand-border bg-brand-card-bg shadow-xl">
          <div className="border-b border-brand-border px-3 py-2 text-[11px] font-semibold tracking-wide text-brand-text-muted uppercase">
            Select Account to Configure
          </div>
          <ul className="max-h-72 overflow-y-auto">
            {accounts.map((a, i) => (
              <li key={a.email}>
                <button
                  type="button"
                  data-testid="account-entry"
                  onClick={() => onChoose(i)}
                  className={`flex w-full items-center justify-between gap-2 px-3 py-2 text-left text-xs ${
                    i === index ? "bg-brand-accent/10 text-brand-accent" : "text-brand-primary hover:bg-brand-ghost-bg"
                  }`}
                >
                  <span className="truncate">{a.email}</span>
                  <span className="shrink-0 text-brand-text-muted">{countSelected(a.folders ?? [])} selected</span>
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
