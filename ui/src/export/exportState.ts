// The settings screen's state and every change to it, as one reducer. The
// screen returns to these defaults each time it is shown; the command calls
// and timers stay in the screen.
import type { MigrationProgress } from "../commands";
import { DEFAULT_FORMAT, DEFAULT_LABEL, DEFAULT_TARGET, FALLBACK_OUTPUT_PATH } from "./catalog";
import { defaultOptions, type RunOptions } from "./filterSettings";
import { PLACEHOLDER_PROGRESS, type BatchResult, type Tab } from "./run";

export interface BatchProgress {
  current: number;
  total: number;
  email: string;
}

export interface ExportState {
  tab: Tab;
  format: string;
  target: string;
  search: string;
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
}

export const initialExportState = (): ExportState => ({
  tab: "export",
  format: DEFAULT_FORMAT,
  target: DEFAULT_TARGET,
  search: "",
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
  | { type: "exportError" }
  /** The account loop's end; `results` become the summary (a batch that was not stopped) or are dropped. */
  | { type: "runEnded"; results: BatchResult[] | null }
  | { type: "dismissSummary" };

const idle = (s: ExportState): ExportState => ({
  ...s,
  running: false,
  paused: false,
  progress: null,
  batchProgress: null,
  startedAt: null,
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
      return { ...s, search: a.search };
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
      return { ...s, progress: a.progress, running: true, startedAt: s.startedAt ?? a.now };
    }
    case "paused":
      return { ...s, paused: a.paused };
    case "exportError":
      return { ...s, running: false };
    case "runEnded":
      return { ...idle(s), loopActive: false, results: a.results ?? [] };
    case "dismissSummary":
      return { ...s, results: [] };
  }
}

/** Whether the run button may start a run: none is going or waited for, and no summary is up. */
export const canStartRun = (s: ExportState): boolean => !s.running && !s.loopActive;
