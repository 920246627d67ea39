import { useEffect, useState } from "react";
import { CheckCircle2, Pause, Play, Square, XCircle } from "lucide-react";
import type { MigrationProgress } from "../commands";
import type { BatchProgress } from "./exportState";
import { barPercent, elapsedText, progressCounter, progressTitle, reconnectText, type BatchResult, type Reconnect, type Tab } from "./run";

function Bar({ percent, tone, testId }: { percent: number; tone: string; testId: string }) {
  return (
    <div className="h-2 overflow-hidden rounded-full bg-brand-table-head">
      <div data-testid={testId} className={`h-full rounded-full ${tone}`} style={{ width: `${percent}%` }} />
    </div>
  );
}

export function BatchPanel({ batch }: { batch: BatchProgress }) {
  return (
    <div data-testid="batch-panel" className="rounded-xl border border-brand-border bg-brand-card-bg p-3 text-xs">
      <div className="mb-1 flex justify-between font-semibold text-brand-primary">
        <span>
          Overall Batch Progress ({batch.current} / {batch.total})
        </span>
        <span className="font-normal text-brand-secondary">Current Account: {batch.email}</span>
      </div>
      <Bar percent={barPercent(batch.current, batch.total)} tone="bg-brand-primary" testId="batch-bar" />
    </div>
  );
}

function Elapsed({ since }: { since: number }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const t = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(t);
  }, []);
  return <span data-testid="progress-elapsed">{elapsedText(now - since)}</span>;
}

export interface ProgressPanelProps {
  tab: Tab;
  paused: boolean;
  progress: MigrationProgress;
  reconnect: Reconnect | null;
  startedAt: number | null;
  onPause: () => void;
  onResume: () => void;
  onStop: () => void;
}

export function ProgressPanel({ tab, paused, progress, reconnect, startedAt, onPause, onResume, onStop }: ProgressPanelProps) {
  const noun = tab === "export" ? "Export" : "Migration";
  const counter = progressCounter(progress);
  const button = "secondary flex h-8 w-8 items-center justify-center p-0";
  return (
    <div data-testid="progress-panel" className="rounded-xl border border-brand-border bg-brand-card-bg p-3">
      <div className="mb-2 flex items-center gap-2">
        <span data-testid="progress-title" className="min-w-0 flex-1 truncate text-sm font-semibold text-brand-primary">
          {progressTitle(tab, paused, progress)}
        </span>
        {startedAt !== null && (
          <span className="text-xs text-brand-text-muted tabular-nums">
            <Elapsed since={startedAt} />
          </span>
        )}
        {counter !== null && (
          <span data-testid="progress-counter" className="text-xs font-medium text-brand-secondary tabular-nums">
            {counter}
          </span>
        )}
        {/* Keys: a fresh button for each, so no engine keeps the other one's tooltip. */}
        {paused ? (
          <button key="resume" type="button" title={`Resume ${noun}`} aria-label={`Resume ${noun}`} className={button} onClick={onResume}>
            <Play size={14} />
          </button>
        ) : (
          <button key="pause" type="button" title={`Pause ${noun}`} aria-label={`Pause ${noun}`} className={button} onClick={onPause}>
            <Pause size={14} />
          </button>
        )}
        <button type="button" title={`Stop ${noun}`} aria-label={`Stop ${noun}`} className={`${button} text-red-600`} onClick={onStop}>
          <Square size={14} />
        </button>
      </div>
      {reconnect && (
        <p data-testid="progress-reconnect" role="status" className="mb-2 text-xs font-medium text-yellow-700 dark:text-yellow-300">
          {reconnectText(reconnect)}
        </p>
      )}
      <div
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={progress.total}
        aria-valuenow={Math.min(progress.current, progress.total)}
        aria-label={`${noun} progress`}
      >
        <Bar percent={barPercent(progress.current, progress.total)} tone={paused ? "bg-yellow-400" : "bg-brand-accent"} testId="progress-bar" />
      </div>
    </div>
  );
}

export function BatchSummary({ results, onDismiss }: { results: BatchResult[]; onDismiss: () => void }) {
  return (
    <div data-testid="batch-summary" className="rounded-xl border border-brand-border bg-brand-card-bg p-3 text-xs">
      <h4 className="mb-2 text-sm font-semibold text-brand-primary">Batch Processing Summary</h4>
      <ul className="max-h-40 divide-y divide-brand-border overflow-y-auto">
        {results.map((r, i) => (
          <li key={`${r.email}-${i}`} className="flex items-center gap-2 py-1.5">
            {r.status === "success" ? <CheckCircle2 size={14} className="text-brand-success" /> : <XCircle size={14} className="text-red-600" />}
            <span className="flex-1 text-brand-primary">{r.email}</span>
            {r.status === "success" ? (
              <span className="text-brand-success">Success</span>
            ) : (
              <span className="max-w-[60%] truncate text-red-600" title={r.message ?? ""}>
                {r.message || "Failed"}
              </span>
            )}
          </li>
        ))}
      </ul>
      <button type="button" className="secondary mt-2 text-xs" onClick={onDismiss}>
        Dismiss Summary
      </button>
    </div>
  );
}
