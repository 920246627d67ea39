import { TriangleAlert } from "lucide-react";
import { DialogFoot, DialogHead } from "../components/DialogParts";
import { DEFAULT_BUTTON } from "../components/focusTrap";
import { Veil } from "../components/Veil";
import { exportErrorsSummary, type ExportErrors } from "./exportErrors";

/** The errors of a run in one dialog: their count and the first causes. */
export function ExportErrorsDialog({ errors, onClose }: { errors: ExportErrors; onClose: () => void }) {
  if (errors.count === 0) return null;
  return (
    <Veil label="Export Error" onClose={onClose} className="z-[70] bg-slate-900/30 dark:bg-black/50">
      <div data-testid="export-errors" className="flex max-h-[85vh] w-[520px] flex-col overflow-hidden rounded-xl border border-brand-border bg-brand-card-bg shadow-2xl">
        <DialogHead
          icon={<TriangleAlert size={20} className="text-red-500" />}
          title="Export Error"
          subtitle={exportErrorsSummary(errors)}
          onClose={onClose}
          closeTestId="export-errors-close"
        />
        <ul className="max-h-64 space-y-1.5 overflow-y-auto px-5 py-3 text-xs text-brand-primary">
          {errors.lines.map((line) => (
            <li key={line} data-testid="export-error-line" className="break-words">
              {line}
            </li>
          ))}
          {errors.more > 0 && (
            <li data-testid="export-errors-more" className="text-brand-text-muted">
              and {errors.more} more
            </li>
          )}
        </ul>
        <DialogFoot>
          <span />
          <button type="button" className="primary text-sm font-medium" data-testid="export-errors-ok" onClick={onClose} {...DEFAULT_BUTTON}>
            OK
          </button>
        </DialogFoot>
      </div>
    </Veil>
  );
}
