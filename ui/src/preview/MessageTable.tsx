import type { EmailSummary } from "../commands";
import { COLUMNS, rowCells, sizeCell, tableKind } from "./messageTable";

interface MessageTableProps {
  folder: string;
  messages: EmailSummary[];
  onOpen: (e: EmailSummary) => void;
  /** The one row shown when no message is shown, or null. */
  emptyText: string | null;
}

/** The message list's table, its columns chosen by the kind of folder. */
export function MessageTable({ folder, messages, onOpen, emptyText }: MessageTableProps) {
  const kind = tableKind(folder);
  const columns = COLUMNS[kind];
  return (
    <table data-testid="message-table" data-kind={kind} className="w-full table-fixed border-collapse text-[13px]">
      <colgroup>
        {columns.map((c) => (
          <col key={c.heading} style={{ width: c.width }} />
        ))}
      </colgroup>
      <thead className="sticky top-0 z-10 bg-brand-table-head">
        <tr>
          {columns.map((c) => (
            <th key={c.heading} className="border-b border-brand-border px-3 py-2 text-left text-[11px] font-semibold tracking-wide text-brand-text-muted uppercase">
              {c.heading}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {messages.map((e, i) => (
          <tr
            key={`${i}:${e.id}`}
            data-testid="message-row"
            data-id={e.id}
            onClick={() => onOpen(e)}
            className="cursor-pointer border-b border-brand-border bg-brand-card-bg hover:bg-brand-ghost-bg"
          >
            {rowCells(kind, e).map((lines, i) => (
              <td key={i} className="truncate px-3 py-2 align-top text-brand-primary">
                {lines.map((line, j) => (
                  <div key={j} className={j > 0 ? "text-[11px] text-brand-text-muted" : "truncate"}>
                    {line}
                  </div>
                ))}
              </td>
            ))}
            {/* One line even in a narrow window: "5.2 KB", never "5.2" over "KB". */}
            <td data-testid="message-size" title={sizeCell(e.size)} className="truncate px-2 py-2 align-top text-[11px] whitespace-nowrap text-brand-text-muted tabular-nums">
              {sizeCell(e.size)}
            </td>
          </tr>
        ))}
        {emptyText !== null && (
          <tr>
            <td colSpan={columns.length} data-testid="list-empty" className="px-3 py-10 text-center text-sm text-brand-text-muted">
              {emptyText}
            </td>
          </tr>
        )}
      </tbody>
    </table>
  );
}
