// The schedule dialog's choice as a cron expression (seconds first, weekdays
// numbered from Sunday = 1) and its summary sentence, and the ScheduledJob
// that the settings screen stores for a choice.
import type { FilterSettings, ScheduledJob } from "../commands";
import type { ConnectionCredentials } from "../accounts/sourceAccount";

export type Frequency = "Daily" | "Weekly" | "Monthly" | "Custom";
export const FREQUENCIES: readonly Frequency[] = ["Daily", "Weekly", "Monthly", "Custom"];

/** In the order the dialog lists them; `cron` is the scheduler's number. */
export const WEEKDAYS = [
  { name: "Monday", cron: 2 },
  { name: "Tuesday", cron: 3 },
  { name: "Wednesday", cron: 4 },
  { name: "Thursday", cron: 5 },
  { name: "Friday", cron: 6 },
  { name: "Saturday", cron: 7 },
  { name: "Sunday", cron: 1 },
] as const;
export type Weekday = (typeof WEEKDAYS)[number]["name"];

export interface ScheduleForm {
  frequency: Frequency;
  time: string;
  weekday: Weekday;
  dayOfMonth: string;
  custom: string;
}

export const DEFAULT_CUSTOM_CRON = "0 0 0 * * *";

export const defaultScheduleForm = (): ScheduleForm => ({
  frequency: "Daily",
  time: "00:00",
  weekday: "Monday",
  dayOfMonth: "1",
  custom: DEFAULT_CUSTOM_CRON,
});

export interface ScheduleChoice {
  frequency: Frequency;
  cron: string;
}

export function buildCronExpression(f: ScheduleForm): string {
  if (f.frequency === "Custom") return f.custom;
  const [hText, mText] = f.time.split(":");
  const h = Number.parseInt(hText ?? "", 10);
  const m = Number.parseInt(mText ?? "", 10);
  switch (f.frequency) {
    case "Daily":
      return `0 ${m} ${h} * * *`;
    case "Weekly":
      return `0 ${m} ${h} * * ${WEEKDAYS.find((d) => d.name === f.weekday)!.cron}`;
    case "Monthly":
      return `0 ${m} ${h} ${f.dayOfMonth} * *`;
  }
}

/**
 * Why the form makes no expression the scheduler takes, or null. A custom
 * expression is the scheduler's to judge.
 */
export function scheduleFormProblem(f: ScheduleForm): string | null {
  if (f.frequency === "Custom") return f.custom.trim() === "" ? "Enter a cron expression." : null;
  if (!/^\d{1,2}:\d{2}$/.test(f.time)) return "Choose a time.";
  if (f.frequency === "Monthly") {
    const d = Number(f.dayOfMonth);
    if (!/^\d+$/.test(f.dayOfMonth) || d < 1 || d > 31) return "Choose a day of the month from 1 to 31.";
  }
  return null;
}

export function ordinal(day: number): string {
  if (day === 1 || day === 21 || day === 31) return `${day}st`;
  if (day === 2 || day === 22) return `${day}nd`;
  if (day === 3 || day === 23) return `${day}rd`;
  return `${day}th`;
}

/** The summary sentence in three parts; the middle one (the frequency) is shown in bold. */
export function scheduleSummary(f: ScheduleForm): [string, string, string] {
  let rest: string;
  if (f.frequency === "Custom") rest = ` based on cron: ${f.custom}`;
  else {
    rest = ` at ${f.time}`;
    if (f.frequency === "Weekly") rest += ` on ${f.weekday}`;
    if (f.frequency === "Monthly") rest += ` on the ${ordinal(Number.parseInt(f.dayOfMonth, 10))} of the month`;
  }
  return ["Task will run ", f.frequency.toLowerCase(), `${rest}.`];
}

const CONNECTION_KEYS = ["server", "port", "user", "pass", "useSsl", "tenantId", "clientId", "clientSecret", "refreshToken"] as const;

/** A connection block as a job stores it: the nine keys, a key the block lacks left out. */
export function connectionObject(block: Partial<ConnectionCredentials> | null | undefined): { [key: string]: unknown } {
  const out: { [key: string]: unknown } = {};
  if (!block) return out;
  for (const k of CONNECTION_KEYS) if (block[k] !== undefined) out[k] = block[k];
  return out;
}

export interface JobContext {
  choice: ScheduleChoice;
  source: ConnectionCredentials;
  folders: string[];
  /** The record for this job: sourceUser, targetUser and targetPath already set. */
  filters: FilterSettings;
  tab: "export" | "migration";
  target: string;
  targetLogin: Partial<ConnectionCredentials> | null;
  thunderbirdPath: string;
  format: string;
  outputPath: string;
  label: string;
  now: number;
}

export function buildScheduledJob(c: JobContext): ScheduledJob {
  const thunderbird = c.tab === "migration" && c.target === "thunderbird";
  const imapTarget = c.tab === "migration" && !thunderbird;
  return {
    id: `${c.source.user}_${c.now}`,
    cron_expression: c.choice.cron,
    frequency: c.choice.frequency,
    source_config: connectionObject(c.source),
    target_config: imapTarget ? connectionObject(c.targetLogin) : null,
    folders: c.folders,
    filters: c.filters,
    format: thunderbird ? "thunderbird" : c.format,
    output_path: thunderbird ? c.thunderbirdPath : c.outputPath,
    target_label: c.label,
    is_export: !imapTarget,
  };
}
