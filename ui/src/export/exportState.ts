// The settings screen's state and every change to it, as one reducer. The
// screen opens on these defaults, or on the settings it had when it was last
// left (Back, then Next again); the command calls and timers stay in the screen.
import type { MigrationProgress } from "../commands";
import { DEFAULT_FORMAT, DEFAULT_LABEL, DEFAULT_TARGET, FALLBACK_OUTPUT_PATH } from "./catalog";
import { defaultOptions, type RunOptions } from "./filterSettings";
import { PLACEHOLDER_PROGRESS, type BatchResult, type Reconnect, type Tab } from "./run";

export interface BatchProgress {
  current: number;
  total: number;
  email: string;
}

export interface ExportState {
  tab: Tab;
  format: string;
  target: string;
  /** Each tab's list has a search of its own. */
  search: Record<Tab, string>;
  options: RunOptions;
  outputPath: string;
  label: string;
  /** A run is shown as going (this screen's, or one the back end reports). */
  running: boolean;
  paused: boolean;
  /** This screen's account loop is waiting for a command. */
  loopActive: boolean;
  /** When the running view opened (ms since 1970), for the time taken. */
  startedAt: number | null;
  progress: MigrationProgress | null;
  batchProgress: BatchProgress | null;
  results: BatchResult[];
  /** A side of the run being opened again, while it lasts. */
  reconnect: Reconnect | null;
  /** What the last run left to say on the screen (a stopped run's counts), until the next run. */
  notice: string | null;
}

/** What the screen keeps from one showing to the next: the settings, never a run. */
export type ExportSettings = Pick<ExportState, "tab" | "format" | "target" | "search" | "options" | "outputPath" | "label">;

export const settingsOf = ({ tab, format, target, search, options, outputPath, label }: ExportState): ExportSettings => ({
  tab,
  format,
  target,
  search,
  options,
  outputPath,
  label,
});

export const initialExportState = (kept?: ExportSettings | null): ExportState => ({
  tab: "export",
  format: DEFAULT_FORMAT,
  target: DEFAULT_TARGET,
  search: { export: "", migration: "" },
  options: defaultOptions(),
  outputPath: FALLBACK_OUTPUT_PATH,
  label: DEFAULT_LABEL,
  running: false,
  paused: false,
  loopActive: false,
  startedAt: null,
  progress: null,
  batchProgress: null,
  results: [],
  reconnect: null,
  notice: null,
  ...kept,
});

export type ExportAction =
  | { type: "tab"; tab: Tab }
  | { type: "format"; format: string }
  | { type: "target"; target: string }
  | { type: "search"; search: string }
  | { type: "options"; patch: Partial<RunOptions> }
  | { type: "outputPath"; path: string }
  | { type: "label"; label: string }
  | { type: "runStarted"; now: number }
  | { type: "account"; progress: BatchProgress }
  /** A "migration-progress" event, or the reply of get_current_progress. */
  | { type: "progress"; progress: MigrationProgress; now: number; check?: boolean }
  | { type: "paused"; paused: boolean }
  | { type: "reconnect"; reconnect: Reconnect | null }
  | { type: "exportError" }
  /** The account loop's end; `results` become the summary (a batch that was not stopped) or are dropped. */
  | { type: "runEnded"; results: BatchResult[] | null; notice?: string | null }
  | { type: "dismissSummary" };

const idle = (s: ExportState): ExportState => ({
  ...s,
  running: false,
  paused: false,
  progress: null,
  batchProgress: null,
  startedAt: null,
  reconnect: null,
});

export function exportReducer(s: ExportState, a: ExportAction): ExportState {
  switch (a.type) {
    case "tab":
      return s.running || s.tab === a.tab ? s : { ...s, tab: a.tab };
    case "format":
      return s.running ? s : { ...s, format: a.format };
    case "target":
      return s.running ? s : { ...s, target: a.target };
    case "search":
      return { ...s, search: { ...s.search, [s.tab]: a.search } };
    case "options":
      return { ...s, options: { ...s.options, ...a.patch } };
    case "outputPath":
      return { ...s, outputPath: a.path };
    case "label":
      return { ...s, label: a.label };
    case "runStarted":
      return {
        ...s,
        running: true,
        paused: false,
        loopActive: true,
        startedAt: a.now,
        progress: PLACEHOLDER_PROGRESS,
        batchProgress: null,
        results: [],
        reconnect: null,
        notice: null,
      };
    case "account":
      return { ...s, batchProgress: a.progress };
    case "progress": {
      if (!a.progress.is_running) {
        // The back end says no run is going: a run this screen did not start
        // has ended. This screen's own loop ends its view itself.
        if (!s.loopActive) return s.running ? idle(s) : s;
        return a.check ? s : { ...s, progress: a.progress };
      }
      // A count that moves on means every side is connected again.
      const moved = s.progress === null || a.progress.current !== s.progress.current;
      return { ...s, progress: a.progress, running: true, startedAt: s.startedAt ?? a.now, reconnect: moved ? null : s.reconnect };
    }
    case "paused":
      return { ...s, paused: a.paused };
    case "reconnect":
      return s.running ? { ...s, reconnect: a.reconnect } : s;
    case "exportError":
      return { ...s, running: false };
    case "runEnded":
      return { ...idle(s), loopActive: false, results: a.results ?? [], notice: a.notice ?? null };
    case "dismissSummary":
      return { ...s, results: [] };
  }
}

/** Whether the run button may start a run: none is going or waited for, and no summary is up. */
export const canStartRun = (s: ExportState): boolean => !s.running && !s.loopActive;
