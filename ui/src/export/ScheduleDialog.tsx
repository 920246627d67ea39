import { useState } from "react";
import { CalendarClock, Info } from "lucide-react";
import { DialogFoot, DialogHead } from "../components/DialogParts";
import { DEFAULT_BUTTON } from "../components/focusTrap";
import { Veil } from "../components/Veil";
import {
  DEFAULT_CUSTOM_CRON,
  FREQUENCIES,
  WEEKDAYS,
  buildCronExpression,
  defaultScheduleForm,
  scheduleFormProblem,
  scheduleSummary,
  type ScheduleChoice,
  type ScheduleForm,
  type Weekday,
} from "./schedule";

export interface ScheduleDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onSchedule: (choice: ScheduleChoice) => void;
}

function CronGuide() {
  return (
    <div data-testid="cron-guide" className="pointer-events-none absolute top-6 left-0 z-10 w-72 rounded-md border border-brand-border bg-brand-card-bg p-3 text-[11px] font-normal text-brand-secondary shadow-lg">
      <div className="mb-1 font-semibold text-brand-primary">Cron Expression Guide</div>
      <div>Order of Fields (6 total):</div>
      <div className="my-1 flex gap-1 text-center font-mono">
        {["Sec", "Min", "Hour", "Day", "Month", "DayOfWeek"].map((f) => (
          <span key={f} data-testid="cron-field" className="flex-auto rounded bg-brand-table-head px-1 py-0.5 text-[9px] whitespace-nowrap">
            {f}
          </span>
        ))}
      </div>
      <div className="mt-1">Common Examples:</div>
      <div className="font-mono">0 0 10 * * *</div>
      <div>Every Day at 10:00 AM</div>
      <div className="font-mono">0 0 12 1 * *</div>
      <div>1st of Month at 12:00 PM</div>
      <p className="mt-1">
        <span className="text-brand-accent">*</span> means "Every" (e.g., * in Hour means every hour)
      </p>
    </div>
  );
}

/** How often a run repeats, turned into the scheduler's cron expression. Its choices last as long as the screen. */
export function ScheduleDialog({ isOpen, onClose, onSchedule }: ScheduleDialogProps) {
  const [form, setForm] = useState<ScheduleForm>(defaultScheduleForm);
  const [guide, setGuide] = useState(false);
  if (!isOpen) return null;
  const set = (patch: Partial<ScheduleForm>) => setForm((f) => ({ ...f, ...patch }));
  const problem = scheduleFormProblem(form);
  const [lead, frequency, rest] = scheduleSummary(form);
  const label = "text-xs font-semibold text-brand-secondary";
  return (
    <Veil label="Schedule Migration" onClose={onClose} className="z-[60] bg-slate-900/30 dark:bg-black/50">
      <div className="w-[420px] overflow-hidden rounded-xl border border-brand-border bg-brand-card-bg shadow-2xl">
        <DialogHead icon={<CalendarClock size={18} className="text-brand-accent" />} title="Schedule Migration" onClose={onClose} closeTestId="schedule-close" />
        <div className="space-y-4 px-5 py-4">
          <div>
            <div className={label}>Recurring Frequency</div>
            <div className="mt-1 grid grid-cols-2 gap-2">
              {FREQUENCIES.map((f) => (
                <button key={f} type="button" aria-pressed={form.frequency === f} data-autofocus={form.frequency === f || undefined} className={form.frequency === f ? "primary text-sm" : "secondary text-sm"} onClick={() => set({ frequency: f })}>
                  {f}
                </button>
              ))}
            </div>
          </div>
          {form.frequency !== "Custom" ? (
            <>
              <label className={`block ${label}`}>
                Preferred Time
                <input type="time" aria-label="Preferred Time" className="mt-1 w-full text-sm" value={form.time} onChange={(e) => set({ time: e.target.value })} />
              </label>
              {form.frequency === "Weekly" && (
                <label className={`block ${label}`}>
                  Day of Week
                  <select aria-label="Day of Week" className="mt-1 w-full text-sm" value={form.weekday} onChange={(e) => set({ weekday: e.target.value as Weekday })}>
                    {WEEKDAYS.map((d) => (
                      <option key={d.name} value={d.name}>
                        {d.name}
                      </option>
                    ))}
                  </select>
                </label>
              )}
              {form.frequency === "Monthly" && (
                <label className={`block ${label}`}>
                  Day of Month
                  <input type="number" min={1} max={31} aria-label="Day of Month" className="mt-1 w-full text-sm" value={form.dayOfMonth} onChange={(e) => set({ dayOfMonth: e.target.value })} />
                </label>
              )}
            </>
          ) : (
            <div>
              <div className={`relative flex items-center gap-1 ${label}`} onMouseEnter={() => setGuide(true)} onMouseLeave={() => setGuide(false)}>
                Cron Expression <Info size={13} className="text-brand-text-muted" />
                {guide && <CronGuide />}
              </div>
              <input type="text" aria-label="Cron Expression" className="mt-1 w-full font-mono text-sm" placeholder={DEFAULT_CUSTOM_CRON} value={form.custom} onChange={(e) => set({ custom: e.target.value })} />
              <p className="mt-1 text-[11px] text-brand-text-muted">Format: second minute hour day month weekday</p>
            </div>
          )}
          <div className="rounded-md bg-brand-ghost-bg p-3 text-xs">
            <div className="mb-1 font-semibold text-brand-primary">Scheduled Summary</div>
            <p data-testid="schedule-summary" className="text-brand-secondary">
              {lead}
              <b>{frequency}</b>
              {rest}
            </p>
            {problem && (
              <p data-testid="schedule-problem" className="mt-1 text-red-600">
                {problem}
              </p>
            )}
          </div>
        </div>
        <DialogFoot>
          <button type="button" className="secondary text-sm" onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="primary text-sm"
            disabled={problem !== null}
            {...DEFAULT_BUTTON}
            onClick={() => {
              onSchedule({ frequency: form.frequency, cron: buildCronExpression(form) });
              onClose();
            }}
          >
            Save Schedule
          </button>
        </DialogFoot>
      </div>
    </Veil>
  );
}
