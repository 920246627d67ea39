import { ArrowRight, CalendarX, Clock, FileOutput, Loader2, Repeat, Trash2, TriangleAlert } from "lucide-react";
import { decodeMailboxName } from "../accounts/mailboxName";
import type { ScheduledJob } from "../commands";
import { DialogFoot, DialogHead } from "../components/DialogParts";
import { DEFAULT_BUTTON } from "../components/focusTrap";
import { Veil } from "../components/Veil";

export interface ActiveSchedulesDialogProps {
  isOpen: boolean;
  onClose: () => void;
  jobs: ScheduledJob[];
  loading: boolean;
  confirming: string | null;
  onAskRemove: (id: string | null) => void;
  onRemove: (id: string) => void;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

function JobCard({ job, confirming, onAskRemove, onRemove }: { job: ScheduledJob } & Pick<ActiveSchedulesDialogProps, "onAskRemove" | "onRemove"> & { confirming: boolean }) {
  const shown = job.folders.slice(0, 5);
  const more = job.folders.length - shown.length;
  return (
    <li data-testid="job-card" data-job={job.id} className="rounded-lg border border-brand-border p-3 text-xs">
      <div className="flex items-start gap-2">
        {job.is_export ? <FileOutput size={18} className="text-brand-accent" /> : <Repeat size={18} className="text-brand-accent" />}
        <div className="min-w-0 flex-1">
          <div data-testid="job-title" className="text-sm font-semibold text-brand-primary">
            {job.is_export ? `Export to ${job.format.toUpperCase()}` : "Cloud-to-Cloud Migration"}
          </div>
          <div className="flex items-center gap-1 text-brand-text-muted">
            <Clock size={12} /> <span className="font-mono">{job.frequency}</span> <span className="opacity-60">|</span> {job.cron_expression}
          </div>
        </div>
        {job.last_run ? (
          <div className="text-right">
            <span data-testid="job-badge" className={`rounded px-1.5 py-0.5 font-semibold ${job.last_status === "Success" ? "bg-green-100 text-green-700" : "bg-red-100 text-red-700"}`}>
              Last: {job.last_status ?? ""}
            </span>
            <div className="mt-0.5 text-[10px] text-brand-text-muted">{job.last_run}</div>
          </div>
        ) : null}
      </div>
      <div className="my-2 flex items-center gap-3">
        <div>
          <div className="text-[10px] text-brand-text-muted uppercase">Source</div>
          <div className="text-brand-primary">{text(job.source_config?.user)}</div>
        </div>
        <ArrowRight size={14} className="text-brand-text-muted" />
        <div>
          <div className="text-[10px] text-brand-text-muted uppercase">{job.is_export ? "Local Path" : "Target"}</div>
          <div className="break-all text-brand-primary">{job.is_export ? job.output_path : text(job.target_config?.user)}</div>
        </div>
      </div>
      <div className="flex items-center gap-1">
        <div className="flex flex-1 flex-wrap gap-1">
          {shown.map((f, i) => (
            <span key={`${f}-${i}`} data-testid="job-folder" className="rounded bg-brand-table-head px-1.5 py-0.5">
              {decodeMailboxName(f)}
            </span>
          ))}
          {more > 0 && <span data-testid="job-more">+{more} more</span>}
        </div>
        {confirming ? (
          <>
            <button type="button" className="secondary text-xs" onClick={() => onAskRemove(null)}>
              Cancel
            </button>
            <button type="button" className="primary bg-red-600 text-xs" onClick={() => onRemove(job.id)}>
              Confirm
            </button>
          </>
        ) : (
          <button type="button" title="Remove Schedule" aria-label="Remove Schedule" className="secondary p-1 text-red-600" onClick={() => onAskRemove(job.id)}>
            <Trash2 size={14} />
          </button>
        )}
      </div>
    </li>
  );
}

/** The stored jobs with their last outcome; a job can be removed after a confirmation. */
export function ActiveSchedulesDialog(p: ActiveSchedulesDialogProps) {
  if (!p.isOpen) return null;
  return (
    <Veil label="Active Schedules" onClose={p.onClose} className="z-[60] bg-slate-900/30 dark:bg-black/50">
      <div className="flex max-h-[85vh] w-[560px] flex-col overflow-hidden rounded-xl border border-brand-border bg-brand-card-bg shadow-2xl">
        <DialogHead title="Active Schedules" onClose={p.onClose} closeTestId="schedules-close" />
        <div data-testid="schedules-body" className="min-h-[120px] flex-1 overflow-y-auto px-5 py-4">
          {p.loading ? (
            <div className="flex items-center justify-center gap-2 py-8 text-sm text-brand-text-muted">
              <Loader2 size={16} className="animate-spin" /> Loading tasks...
            </div>
          ) : p.jobs.length === 0 ? (
            <div className="flex flex-col items-center gap-2 py-8 text-sm text-brand-text-muted">
              <CalendarX size={28} /> No active schedules found
            </div>
          ) : (
            <ul className="space-y-2">
              {p.jobs.map((j) => (
                <JobCard key={j.id} job={j} confirming={p.confirming === j.id} onAskRemove={p.onAskRemove} onRemove={p.onRemove} />
              ))}
            </ul>
          )}
        </div>
        <DialogFoot>
          <span className="flex items-center gap-1.5 text-[11px] text-brand-text-muted">
            <TriangleAlert size={13} className="text-yellow-500" /> Ensure the application remains running in the background for tasks to execute.
          </span>
          <button type="button" className="secondary text-sm" onClick={p.onClose} {...DEFAULT_BUTTON}>
            Close
          </button>
        </DialogFoot>
      </div>
    </Veil>
  );
}
