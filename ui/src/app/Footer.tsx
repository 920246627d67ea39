import { ArrowLeft, ArrowRight, FileText } from "lucide-react";

interface FooterProps {
  status: string;
  backShown: boolean;
  backDisabled: boolean;
  nextShown: boolean;
  nextDisabled: boolean;
  onBack: () => void;
  onNext: () => void;
  onLogs: () => void;
}

/** Back and Logs on the left, the status text in the middle, Next on the right. */
export function Footer(p: FooterProps) {
  return (
    <footer className="footer">
      <div className="flex w-[140px] shrink-0 items-center gap-1.5">
        {p.backShown && (
          <button
            type="button"
            className="secondary flex items-center gap-1 px-2.5 py-1.5 text-[13px] font-medium"
            disabled={p.backDisabled}
            onClick={p.onBack}
          >
            <ArrowLeft size={14} /> Back
          </button>
        )}
        <button
          type="button"
          title="Open Application Logs"
          aria-label="Logs"
          onClick={p.onLogs}
          className="flex items-center gap-1 rounded-md px-1.5 py-1.5 text-xs font-medium text-brand-text-muted hover:bg-brand-ghost-bg hover:text-brand-primary"
        >
          <FileText size={14} /> Logs
        </button>
      </div>
      <div data-testid="status-text" className="min-w-0 flex-1 truncate px-4 text-center text-xs font-medium tracking-wide text-brand-text-muted">
        {p.status}
      </div>
      <div className="flex w-[140px] shrink-0 items-center justify-end">
        {p.nextShown && (
          <button
            type="button"
            className="primary flex items-center gap-1 px-4 py-1.5 text-[13px] font-medium"
            disabled={p.nextDisabled}
            onClick={p.onNext}
          >
            Next <ArrowRight size={14} />
          </button>
        )}
      </div>
    </footer>
  );
}
