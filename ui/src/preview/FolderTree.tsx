import { ChevronRight } from "lucide-react";
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import type { FolderEntry } from "../accounts/folderSelection";
import {
  allMailNote,
  buildFolderTree,
  folderLabel,
  holdsAllMail,
  idsWithTickBelow,
  visibleRows,
  type FolderRow,
} from "./folderTree";

const ROW_HEIGHT = 30;
// Rows drawn above and below the visible ones, so a quick scroll shows no gap.
const OVERSCAN = 12;

interface FolderTreeProps {
  folders: FolderEntry[];
  expanded: ReadonlySet<string>;
  currentFolder: string;
  onToggleExpanded: (id: string) => void;
  onToggleSelected: (id: string) => void;
  onOpen: (id: string) => void;
  testId: string;
}

const countFormat = new Intl.NumberFormat();

/**
 * The folder tree with its tick boxes. Only the rows in view are drawn, so a
 * tree of thousands of folders scrolls and ticks without delay; the tree is
 * rebuilt only when the folder list changes.
 */
export function FolderTree({ folders, expanded, currentFolder, onToggleExpanded, onToggleSelected, onOpen, testId }: FolderTreeProps) {
  const roots = useMemo(() => buildFolderTree(folders), [folders]);
  const rows = useMemo(() => visibleRows(roots, expanded), [roots, expanded]);
  const tickBelow = useMemo(() => idsWithTickBelow(folders), [folders]);
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 600 });

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setView({ top: el.scrollTop, height: el.clientHeight || 600 });
    measure();
    el.addEventListener("scroll", measure, { passive: true });
    const resize = new ResizeObserver(measure);
    resize.observe(el);
    return () => {
      el.removeEventListener("scroll", measure);
      resize.disconnect();
    };
  }, []);

  const first = Math.max(0, Math.floor(view.top / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(rows.length, Math.ceil((view.top + view.height) / ROW_HEIGHT) + OVERSCAN);
  const allMail = useMemo(() => folders.find(holdsAllMail), [folders]);

  return (
    <>
      <div ref={scroller} data-testid={testId} className="min-h-0 flex-1 overflow-y-auto py-1" role="tree">
        <div style={{ height: rows.length * ROW_HEIGHT, position: "relative" }}>
          {rows.slice(first, last).map((row, i) => (
            <FolderRowView
              key={`${first + i}:${row.node.id}`}
              row={row}
              top={(first + i) * ROW_HEIGHT}
              isOpen={row.node.id === currentFolder}
              mixed={!row.expanded && row.node.isSelected !== true && tickBelow.has(row.node.id)}
              onToggleExpanded={onToggleExpanded}
              onToggleSelected={onToggleSelected}
              onOpen={onOpen}
            />
          ))}
        </div>
      </div>
      {allMail && (
        <p data-testid="all-mail-note" className="border-t border-brand-border px-3 py-2 text-[11px] leading-snug text-brand-text-muted">
          {allMailNote(folderLabel(allMail))}
        </p>
      )}
    </>
  );
}

function FolderRowView({
  row,
  top,
  isOpen,
  mixed,
  onToggleExpanded,
  onToggleSelected,
  onOpen,
}: {
  row: FolderRow;
  top: number;
  isOpen: boolean;
  /** Unticked and collapsed over ticked folders: the box shows a dash. */
  mixed: boolean;
  onToggleExpanded: (id: string) => void;
  onToggleSelected: (id: string) => void;
  onOpen: (id: string) => void;
}) {
  const { node, depth, expanded } = row;
  const hasChildren = node.subFolders.length > 0;
  const onRowClick = () => {
    if (node.count === 0 && hasChildren) onToggleExpanded(node.id);
    else onOpen(node.id);
  };
  return (
    <div
      role="treeitem"
      aria-selected={isOpen}
      aria-expanded={hasChildren ? expanded : undefined}
      data-folder-id={node.id}
      data-open={isOpen || undefined}
      onClick={onRowClick}
      style={{ top, height: ROW_HEIGHT, paddingLeft: `${depth * 0.75 + 0.5}rem` }}
      className={`absolute inset-x-0 flex cursor-pointer items-center gap-1.5 pr-2 text-[13px] ${
        isOpen ? "bg-brand-accent/10 font-medium text-brand-accent" : "text-brand-secondary hover:bg-brand-ghost-bg"
      }`}
    >
      <span className="flex w-4 shrink-0 justify-center">
        {hasChildren && (
          <button
            type="button"
            aria-label={`${expanded ? "Collapse" : "Expand"} ${node.name}`}
            data-testid="folder-chevron"
            className="flex h-4 w-4 items-center justify-center rounded text-brand-text-muted hover:text-brand-primary"
            onClick={(e) => {
              e.stopPropagation();
              onToggleExpanded(node.id);
            }}
          >
            <ChevronRight size={13} className={`transition-transform ${expanded ? "rotate-90" : ""}`} />
          </button>
        )}
      </span>
      <input
        type="checkbox"
        className="h-3.5 w-3.5 shrink-0 accent-brand-accent"
        checked={node.isSelected === true}
        ref={(el) => {
          if (el) el.indeterminate = mixed;
        }}
        aria-checked={mixed ? "mixed" : undefined}
        aria-label={node.name}
        onClick={(e) => e.stopPropagation()}
        onChange={() => onToggleSelected(node.id)}
      />
      <img src={isOpen ? "/open-folder.svg" : "/folder.svg"} alt="" className="h-4 w-4 shrink-0" />
      <span className="min-w-0 flex-1 truncate" data-testid="folder-label">
        {folderLabel(node)}
      </span>
      {holdsAllMail(node) && (
        <span
          data-testid="all-mail-mark"
          title={allMailNote(folderLabel(node))}
          className="shrink-0 rounded border border-brand-border px-1 text-[10px] leading-4 text-brand-text-muted"
        >
          All
        </span>
      )}
      {node.count > 0 && (
        <span className="shrink-0 text-[11px] text-brand-text-muted tabular-nums" data-testid="folder-count">
          {countFormat.format(node.count)}
        </span>
      )}
    </div>
  );
}
