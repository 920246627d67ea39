import { ChevronDown, Filter, FilterX, Loader2, Search, Users } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, type RefObject } from "react";
import { countSelected, type FolderEntry } from "../accounts/folderSelection";
import type { BackupMode, BatchAccount, ConnectionCredentials } from "../accounts/sourceAccount";
import { errorText, invoke } from "../bridge";
import type { EmailSummary } from "../commands";
import { useEscapeKey } from "../components/escapeKey";
import { AdvancedFiltersDialog } from "../preview/AdvancedFiltersDialog";
import { connectionArgs } from "../preview/connectionArgs";
import { FolderTree } from "../preview/FolderTree";
import { toggleSelection } from "../preview/folderTree";
import { MessageDetailsDialog } from "../preview/MessageDetailsDialog";
import { MessageTable } from "../preview/MessageTable";
import { PAGE_SIZE, isFirstPageLoading, isMoreLoading, nextRequest } from "../preview/messagePaging";
import { anyFilterSet, shownMessages } from "../preview/previewFilters";
import { currentFolderOf, emptyListText, initialPreviewState, listKeyOf, previewReducer, shownAccount, withFolderTicked } from "../preview/previewState";

export interface PreviewScreenProps {
  folders: FolderEntry[];
  setFolders: (folders: FolderEntry[]) => void;
  emails: EmailSummary[];
  setEmails: (emails: EmailSummary[]) => void;
  credentials: ConnectionCredentials | null;
  backupMode: BackupMode;
  batchAccounts: BatchAccount[];
  setBatchAccounts: (accounts: BatchAccount[]) => void;
  /** The folder tree's expansion, kept by the main page from one showing of the screen to the next. */
  keptExpansion?: RefObject<ReadonlySet<string> | null>;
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
export function PreviewScreen({ folders, setFolders, setEmails, credentials, backupMode, batchAccounts, setBatchAccounts, keptExpansion }: PreviewScreenProps) {
  const [state, dispatch] = useReducer(previewReducer, keptExpansion?.current, initialPreviewState);
  useEffect(() => {
    if (keptExpansion) keptExpansion.current = state.expanded;
  }, [keptExpansion, state.expanded]);
  const { paging, message } = state;
  const { batch, index, folders: shownFolders, credentials: shownCredentials } = shownAccount(
    state.accountIndex,
    backupMode,
    batchAccounts,
    folders,
    credentials,
  );

  // The open folder: the first of the shown list whenever another list is shown.
  const listKey = useMemo(() => listKeyOf(index, shownCredentials, shownFolders), [index, shownCredentials, shownFolders]);
  const currentFolder = currentFolderOf(state, listKey, shownFolders);
  const openFolderId = (folder: string) => dispatch({ type: "openFolder", listKey, folder });
  // Each details request gets a number; the state takes the reply of the last one only.
  const detailsRequests = useRef(0);

  // Opening a folder: the list starts again from the newest page.
  useEffect(() => {
    if (currentFolder && shownCredentials) dispatch({ type: "folderShown", folder: currentFolder, account: shownCredentials });
  }, [currentFolder, shownCredentials]);

  useEffect(() => setEmails(paging.items), [paging.items, setEmails]);

  // Further pages while the marker after the table is at least 10 % in view.
  const listRef = useRef<HTMLDivElement>(null);
  const markerRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const marker = markerRef.current;
    const list = listRef.current;
    if (!marker || !list) return;
    const observer = new IntersectionObserver(() => dispatch({ type: "listInView" }), { root: list, threshold: [0, 0.1, 1] });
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
    dispatch({ type: "pageStarted", request });
    invoke("fetch_emails", { ...connectionArgs(account), folder: request.key.folder, offset: request.offset, limit: PAGE_SIZE })
      .then((reply) => dispatch({ type: "pageReply", request, reply }))
      .catch((err) => dispatch({ type: "pageFailed", request, error: errorText(err) }));
  }, [paging, state.viewTick]);

  const toggleExpanded = useCallback((id: string) => dispatch({ type: "toggleExpanded", id }), []);
  const setAccountMenuOpen = useCallback((open: boolean) => dispatch({ type: "accountMenu", open }), []);

  const toggleSelected = (id: string) => {
    if (batch) setBatchAccounts(withFolderTicked(batchAccounts, index, id, state.expanded));
    else setFolders(toggleSelection(folders, id, state.expanded));
  };

  const openMessage = (header: EmailSummary) => {
    if (!shownCredentials) {
      dispatch({ type: "openMessage", header, request: null });
      return;
    }
    const request = ++detailsRequests.current;
    dispatch({ type: "openMessage", header, request });
    invoke("fetch_email_details", { ...connectionArgs(shownCredentials), folder: currentFolder, uid: header.id })
      .then((reply) => dispatch({ type: "messageDetails", request, reply }))
      .catch(() => dispatch({ type: "messageDetails", request, reply: null }));
  };

  // The splitter: the panel follows the pointer between 160 and 480 pixels.
  useEffect(() => {
    if (!state.dragging) return;
    const move = (e: MouseEvent) => dispatch({ type: "dragTo", x: e.clientX });
    const up = () => dispatch({ type: "dragEnd" });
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
  }, [state.dragging]);

  const { searchText, filters } = state;
  const shown = useMemo(() => shownMessages(paging.items, searchText, filters), [paging.items, searchText, filters]);
  const firstLoading = isFirstPageLoading(paging);
  const moreLoading = isMoreLoading(paging);
  const selected = countSelected(shownFolders);

  return (
    <div className="flex min-h-0 min-w-0 flex-1 overflow-hidden" data-testid="preview-screen">
      <aside style={{ width: state.sidebarWidth }} className="flex shrink-0 flex-col border-r border-brand-border bg-brand-sidebar">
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
            expanded={state.expanded}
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
          dispatch({ type: "dragStart" });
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
              onChange={(e) => dispatch({ type: "search", text: e.currentTarget.value })}
              className="!py-1.5 !pl-8 text-sm"
            />
          </div>
          <button
            type="button"
            data-testid="filter-button"
            data-active={anyFilterSet(filters) || undefined}
            onClick={() => dispatch({ type: "filtersDialog", open: true })}
            className={`flex items-center gap-1.5 rounded-md border px-2.5 py-1.5 text-xs font-medium ${
              anyFilterSet(filters)
                ? "border-brand-accent bg-brand-accent text-white"
                : "border-brand-border text-brand-secondary hover:bg-brand-ghost-bg"
            }`}
          >
            <Filter size={13} /> Filter
          </button>
          {anyFilterSet(filters) && (
            <button
              type="button"
              title="Clear Filters"
              aria-label="Clear Filters"
              onClick={() => dispatch({ type: "clearFilters" })}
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
              open={state.accountMenuOpen}
              onOpen={setAccountMenuOpen}
              onChoose={(i) => dispatch({ type: "chooseAccount", index: i })}
            />
          )}
        </div>
        {paging.error !== null && (
          <div data-testid="list-error" className="flex items-center gap-3 border-b border-red-500/20 bg-red-500/5 px-3 py-1.5 text-xs text-red-500">
            <span className="min-w-0 flex-1 break-words">{paging.error}</span>
            <button type="button" className="shrink-0 font-semibold underline" onClick={() => dispatch({ type: "retry" })}>
              Try again
            </button>
          </div>
        )}
        <div ref={listRef} data-testid="message-list" className="relative min-h-0 flex-1 overflow-y-auto">
          <MessageTable
            folder={currentFolder}
            messages={shown}
            onOpen={openMessage}
            emptyText={emptyListText(state, shown.length)}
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
        onClose={() => dispatch({ type: "closeMessage" })}
        header={message.header}
        details={message.details}
        isLoading={message.loading}
        credentials={shownCredentials}
        folder={currentFolder}
      />
      <AdvancedFiltersDialog
        isOpen={state.filtersOpen}
        onClose={() => dispatch({ type: "filtersDialog", open: false })}
        currentFilters={filters}
        onApply={(f) => dispatch({ type: "applyFilters", filters: f })}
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
