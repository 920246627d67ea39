import { useCallback, useEffect, useLayoutEffect, useReducer, useRef, useState, type RefObject } from "react";
import { CalendarClock, FolderOutput, ListChecks, LogOut, Play, RotateCcw, TriangleAlert } from "lucide-react";
import { dialogs, errorText, invoke, listen, log, paths } from "../bridge";
import type { BackupMode, BatchAccount, ConnectionCredentials } from "../accounts/sourceAccount";
import type { MigrationProgress } from "../commands";
import { ScreenHeading } from "../components/ScreenHeading";
import { ActiveSchedulesDialog } from "../export/ActiveSchedulesDialog";
import { BACKUP_FOLDER_NAME, FALLBACK_OUTPUT_PATH, THUNDERBIRD, targetOf, unwrittenFormatText } from "../export/catalog";
import { ChoiceList } from "../export/ChoiceList";
import { addExportError, noExportErrors } from "../export/exportErrors";
import { ExportErrorsDialog } from "../export/ExportErrorsDialog";
import { canStartRun, exportReducer, initialExportState, settingsOf, type ExportSettings } from "../export/exportState";
import { buildFilterSettings } from "../export/filterSettings";
import { OptionsPanel } from "../export/OptionsPanel";
import {
  exportArgs,
  migrationArgs,
  readProgress,
  readReconnect,
  runAccounts,
  runRoad,
  stoppedText,
  successText,
  type BatchResult,
} from "../export/run";
import { BatchPanel, BatchSummary, ProgressPanel } from "../export/RunPanels";
import { buildScheduledJob, type ScheduleChoice } from "../export/schedule";
import { ScheduleDialog } from "../export/ScheduleDialog";
import { targetStatusLine, type TargetLoginState } from "../export/targetLogin";
import { TargetSignInCard } from "../export/TargetSignInCard";
import { useScheduledJobs } from "../export/useScheduledJobs";
import { useTargetSignIn } from "../export/useTargetSignIn";
import { ServerDirectoryDialog } from "../signin/ServerDirectoryDialog";
import type { StoredStates } from "../signin/storedStates";

export interface ExportScreenProps {
  sourceCredentials: ConnectionCredentials | null;
  selectedFolders: string[];
  onExecutingChange: (executing: boolean) => void;
  backupMode: BackupMode;
  batchAccounts: BatchAccount[];
  /** The settings and the target sign-in, kept by the main page from one showing of the screen to the next. */
  keptSettings?: RefObject<ExportSettings | null>;
  keptTargets?: RefObject<StoredStates<TargetLoginState> | null>;
}

const HERE = "screens/ExportScreen.tsx";
/** How often a run this screen did not start is looked up while it is shown as going. */
const FOREIGN_RUN_POLL_MS = 1000;

/** How long a shown page may take to draw a frame before the message box goes up anyway. */
const PAINT_BOUND_MS = 5000;

/**
 * Resolves once `isDrawn` holds and the browser has drawn a frame after it. A
 * page whose process is starved renders and draws late, so a shown page waits
 * frame by frame (within a bound of seconds); a hidden one (the window in the
 * tray) draws no frames and goes on after a tenth of a second.
 */
function afterPaint(isDrawn: () => boolean): Promise<void> {
  return new Promise((resolve) => {
    let finished = false;
    const done = () => {
      if (finished) return;
      finished = true;
      window.clearTimeout(bound);
      document.removeEventListener("visibilitychange", onHidden);
      resolve();
    };
    const onHidden = () => {
      if (document.hidden) done();
    };
    const bound = window.setTimeout(done, document.hidden ? 100 : PAINT_BOUND_MS);
    document.addEventListener("visibilitychange", onHidden);
    // A frame begun after the state is in the document, and one more: the
    // engine begins a frame only once the one before it is on screen.
    const frame = () => {
      if (finished) return;
      if (isDrawn()) requestAnimationFrame(() => window.setTimeout(done, 0));
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

/**
 * The counts a run ended with: the back end's progress record once the command
 * has answered (it holds the last count stored), else the last event heard.
 */
async function finalProgress(heard: MigrationProgress | null): Promise<MigrationProgress | null> {
  try {
    const p = readProgress(await invoke("get_current_progress"));
    if (p && !p.is_running && p.total > 0) return p;
  } catch (err) {
    console.error("Progress check failed:", err);
  }
  return heard;
}

/** Export and migration settings: formats and targets, the options, the run with its progress, and the schedules. */
export function ExportScreen({ sourceCredentials, selectedFolders, onExecutingChange, backupMode, batchAccounts, keptSettings, keptTargets }: ExportScreenProps) {
  const [s, dispatch] = useReducer(exportReducer, keptSettings?.current ?? null, initialExportState);
  const target = useTargetSignIn(s.target, keptTargets);
  // A path the user set is kept; the Desktop one is looked up again.
  const keptPath = useRef(keptSettings?.current?.outputPath ?? null);
  useEffect(() => {
    if (keptSettings) keptSettings.current = settingsOf(s);
  });
  const [scheduleOpen, setScheduleOpen] = useState(false);
  const [manageOpen, setManageOpen] = useState(false);
  const [directoryOpen, setDirectoryOpen] = useState(false);
  // A run's "export-error" events, shown together in one dialog.
  const [exportErrors, setExportErrors] = useState(noExportErrors);
  const schedules = useScheduledJobs(manageOpen);
  const stopRequested = useRef(false);
  const failureSeen = useRef(false);
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);
  // The last progress record heard and the one the panel shows: the closing
  // message waits until they are the same.
  const heard = useRef<MigrationProgress | null>(null);
  const drawn = useRef<MigrationProgress | null>(null);
  useLayoutEffect(() => {
    drawn.current = s.progress;
  }, [s.progress]);

  const { running, loopActive, tab } = s;

  // The output folder on the Desktop, then whether a run is already going.
  useEffect(() => {
    void (async () => {
      try {
        const desktop = await paths.desktopDir();
        if (typeof desktop !== "string" || desktop === "") throw new Error("no Desktop folder");
        const path = await paths.join(desktop, BACKUP_FOLDER_NAME);
        if (typeof path !== "string" || path === "") throw new Error("the path could not be joined");
        if (!live.current) return;
        if (keptPath.current === null || keptPath.current === FALLBACK_OUTPUT_PATH) dispatch({ type: "outputPath", path });
        const p = readProgress(await invoke("get_current_progress"));
        if (p?.is_running && live.current) dispatch({ type: "progress", progress: p, now: Date.now(), check: true });
      } catch (err) {
        console.error("Failed to initialize desktop path or progress:", err);
      }
    })();
  }, []);

  useEffect(() => {
    log.info(tab === "export" ? `Format chosen for export: ${s.format}` : `Email client chosen for migration: ${s.target}`, HERE);
  }, [tab, s.format, s.target]);

  useEffect(() => onExecutingChange(running), [running, onExecutingChange]);

  useEffect(() => {
    const stopProgress = listen("migration-progress", (payload) => {
      const p = readProgress(payload);
      if (!p) return;
      heard.current = p;
      dispatch({ type: "progress", progress: p, now: Date.now() });
    });
    const stopReconnect = listen("run-reconnect", (payload) => dispatch({ type: "reconnect", reconnect: readReconnect(payload) }));
    const stopError = listen("export-error", (message) => {
      const text = typeof message === "string" ? message : errorText(message);
      setExportErrors((errors) => addExportError(errors, text));
      failureSeen.current = true;
      dispatch({ type: "exportError" });
    });
    return () => {
      stopProgress();
      stopReconnect();
      stopError();
    };
  }, []);

  // A run this screen does not wait for (a scheduled one) sends no event at
  // its end: while it is shown as going, the back end is asked again.
  useEffect(() => {
    if (!running || loopActive) return;
    const timer = window.setInterval(() => {
      invoke("get_current_progress")
        .then((reply) => {
          const p = readProgress(reply);
          if (p && live.current) dispatch({ type: "progress", progress: p, now: Date.now(), check: true });
        })
        .catch((err) => console.error("Progress check failed:", err));
    }, FOREIGN_RUN_POLL_MS);
    return () => window.clearInterval(timer);
  }, [running, loopActive]);

  const currentFilters = useCallback(
    (sourceUser: string, imapTarget: boolean, path: string | null) =>
      buildFilterSettings(s.options, {
        sourceUser,
        ...(imapTarget ? { targetUser: target.state.resultData?.user ?? "" } : {}),
        ...(path !== null ? { targetPath: path } : {}),
      }),
    [s.options, target.state.resultData],
  );

  async function executeRun() {
    log.info(`User clicked execute. Mode: ${backupMode}. Tab: ${tab}.`, HERE);
    const accounts = runAccounts(backupMode, sourceCredentials, selectedFolders, batchAccounts);
    if (accounts.length === 0) {
      window.alert("No accounts selected for backup.");
      return;
    }
    dispatch({ type: "runStarted", now: Date.now() });
    heard.current = null;
    failureSeen.current = false;
    stopRequested.current = false;
    const road = runRoad(tab, s.target, target.state, s.format, s.outputPath);
    const results: BatchResult[] = [];
    for (let i = 0; i < accounts.length && !stopRequested.current; i++) {
      const a = accounts[i];
      dispatch({ type: "account", progress: { current: i + 1, total: accounts.length, email: a.label } });
      try {
        if (road.kind === "refused") throw new Error(`Error: ${road.message}`);
        const user = a.credentials.user;
        if (road.kind === "migration") {
          await invoke("run_migration", migrationArgs(a, road.target, s.label, currentFilters(user, true, null)));
        } else {
          await invoke("run_export", exportArgs(a, road.format, road.path, currentFilters(user, false, road.path)));
        }
        results.push({ email: a.label, status: "success" });
      } catch (err) {
        console.error(`Operation failed for ${a.label}:`, err);
        results.push({ email: a.label, status: "error", message: errorText(err) });
        failureSeen.current = true;
      }
    }
    const stopped = stopRequested.current;
    stopRequested.current = false;
    if (!live.current) return;
    const done = await finalProgress(heard.current);
    if (!live.current) return;
    if (!stopped && backupMode === "single") {
      const outcome =
        results[0]?.status === "error"
          ? `Operation failed: ${results[0].message ?? ""}`
          : failureSeen.current
            ? null
            : successText(road, done, s.label);
      if (outcome !== null) {
        // The message box stops the page: the last counts are drawn first,
        // so it stands over the run's final numbers, not older ones.
        await afterPaint(() => heard.current === null || drawn.current === heard.current);
        window.alert(outcome);
        if (!live.current) return;
      }
    }
    dispatch({ type: "runEnded", results: backupMode === "batch" && !stopped ? results : null, notice: stopped ? stoppedText(tab, done) : null });
  }

  function pause() {
    invoke("pause_migration").then(
      () => dispatch({ type: "paused", paused: true }),
      (err) => console.error("Pause failed:", err),
    );
  }
  function resume() {
    invoke("resume_migration").then(
      () => dispatch({ type: "paused", paused: false }),
      (err) => console.error("Resume failed:", err),
    );
  }
  function stop() {
    stopRequested.current = true;
    invoke("stop_migration").catch((err) => {
      stopRequested.current = false;
      console.error("Stop failed:", err);
    });
  }

  async function scheduleJob(choice: ScheduleChoice) {
    if (backupMode === "batch" || !sourceCredentials) {
      window.alert("Scheduling is currently only supported for single account mode.");
      return;
    }
    const imapTarget = tab === "migration" && s.target !== THUNDERBIRD;
    const job = buildScheduledJob({
      choice,
      source: sourceCredentials,
      folders: selectedFolders,
      filters: buildFilterSettings(s.options, {
        sourceUser: sourceCredentials.user,
        targetUser: imapTarget ? (target.state.resultData?.user ?? null) : null,
        targetPath: tab === "export" ? s.outputPath : null,
      }),
      tab,
      target: s.target,
      targetLogin: target.state.resultData,
      thunderbirdPath: target.state.thunderbirdPath,
      format: s.format,
      outputPath: s.outputPath,
      label: s.label,
      now: Date.now(),
    });
    try {
      await invoke("add_scheduled_job", { job });
      window.alert(`Migration scheduled successfully! (${choice.frequency})`);
    } catch (err) {
      window.alert(`Failed to schedule: ${errorText(err)}`);
    }
  }

  async function browse() {
    try {
      const picked = await dialogs.open({ directory: true, multiple: false });
      if (typeof picked === "string" && picked !== "") dispatch({ type: "outputPath", path: picked });
    } catch (err) {
      console.error("Folder dialog failed:", err);
    }
  }

  const targetRow = targetOf(s.target);
  const targetReady = target.state.isAuthenticated;
  const showCard = tab === "migration" && !targetReady;
  const footerDimmed = tab === "migration" && s.target !== THUNDERBIRD && !targetReady;
  const unwritten = tab === "export" ? unwrittenFormatText(s.format) : null;
  const showButtons = !running && s.results.length === 0;

  const tabButton = (id: "export" | "migration", label: string) => (
    <button
      type="button"
      data-tab={id}
      aria-pressed={tab === id}
      disabled={running}
      className={`rounded-md px-4 py-2 text-sm font-medium ${tab === id ? "bg-brand-primary text-white dark:bg-brand-accent" : "text-brand-secondary hover:bg-brand-ghost-bg"}`}
      onClick={() => dispatch({ type: "tab", tab: id })}
    >
      {label}
    </button>
  );

  return (
    <div className="flex min-w-0 flex-1 flex-col" data-testid="export-screen">
      {/* The settings scroll above the run's bar, which has a place of its own and never covers them. */}
      <div data-testid="export-settings" className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto px-6 pt-6 pb-4">
        <ScreenHeading icon={<FolderOutput size={20} />} title="Export Configuration" line="Define your export format and advanced filter settings." />
        <div className="flex gap-2 rounded-lg border border-brand-border bg-brand-card-bg p-1 self-start">
          {tabButton("export", "Backup to File Formats")}
          {tabButton("migration", "Migrate to Email Client")}
        </div>
        <div className="grid shrink-0 grid-cols-3 items-start gap-4">
          <ChoiceList
            tab={tab}
            search={s.search[tab]}
            onSearch={(search) => dispatch({ type: "search", search })}
            format={s.format}
            target={s.target}
            onFormat={(format) => dispatch({ type: "format", format })}
            onTarget={(id) => dispatch({ type: "target", target: id })}
            disabled={running}
          />
          <div className="col-span-2 space-y-3">
            {showCard && targetRow ? (
              <TargetSignInCard
                // A fresh card per target, so nothing of the last one's controls stays drawn.
                key={targetRow.id}
                target={targetRow}
                state={target.state}
                update={target.update}
                busy={target.busy}
                error={target.error}
                locked={running}
                onConnect={() => void target.connect()}
                onOAuth={() => void target.startOAuth()}
                onDetect={() => void target.detectThunderbird()}
                onOpenDirectory={() => setDirectoryOpen(true)}
              />
            ) : (
              <>
                {tab === "migration" && (
                  <div data-testid="target-status" className="flex items-center justify-between rounded-xl border border-brand-border bg-brand-card-bg px-3 py-2 text-xs">
                    <span className="font-medium text-brand-success">{targetStatusLine(s.target, target.state)}</span>
                    <button type="button" className="secondary flex items-center gap-1 text-xs" disabled={running} onClick={target.signOut}>
                      {s.target === THUNDERBIRD ? <RotateCcw size={12} /> : <LogOut size={12} />}
                      {s.target === THUNDERBIRD ? "Reset" : "Logout"}
                    </button>
                  </div>
                )}
                <OptionsPanel
                  tab={tab}
                  format={s.format}
                  options={s.options}
                  onOptions={(patch) => dispatch({ type: "options", patch })}
                  outputPath={s.outputPath}
                  onOutputPath={(path) => dispatch({ type: "outputPath", path })}
                  onBrowse={() => void browse()}
                  label={s.label}
                  onLabel={(label) => dispatch({ type: "label", label })}
                  disabled={running}
                />
              </>
            )}
          </div>
        </div>
      </div>

      <div
        data-testid="export-footer"
        className={`shrink-0 space-y-3 border-t border-brand-border px-6 py-3 ${footerDimmed ? "pointer-events-none opacity-50" : ""}`}
        inert={footerDimmed}
      >
        {running && backupMode === "batch" && s.batchProgress && <BatchPanel batch={s.batchProgress} />}
        {running && s.progress && (
          <ProgressPanel
            tab={tab}
            paused={s.paused}
            progress={s.progress}
            reconnect={s.reconnect}
            startedAt={s.startedAt}
            onPause={pause}
            onResume={resume}
            onStop={stop}
          />
        )}
        {!running && s.notice && (
          <p data-testid="run-notice" className="rounded-md bg-brand-ghost-bg px-3 py-2 text-xs font-medium text-brand-primary">
            {s.notice}
          </p>
        )}
        {!running && s.results.length > 0 && <BatchSummary results={s.results} onDismiss={() => dispatch({ type: "dismissSummary" })} />}
        {showButtons && (
          <>
            {unwritten && (
              <p data-testid="format-unwritten" className="flex items-center gap-2 rounded-md bg-yellow-50 px-3 py-2 text-xs text-yellow-800 dark:bg-yellow-500/10 dark:text-yellow-200">
                <TriangleAlert size={14} /> {unwritten}
              </p>
            )}
            <div className="flex items-center justify-end gap-2">
              <button type="button" className="secondary flex items-center gap-1.5 text-sm" disabled={unwritten !== null} onClick={() => setScheduleOpen(true)}>
                <CalendarClock size={15} /> Schedule
              </button>
              <button type="button" title="Manage existing schedules" className="secondary flex items-center gap-1.5 text-sm" onClick={() => setManageOpen(true)}>
                <ListChecks size={15} /> Manage
              </button>
              <button
                type="button"
                data-testid="run-button"
                className="primary flex items-center gap-1.5 text-sm font-medium"
                disabled={!canStartRun(s) || unwritten !== null}
                onClick={() => void executeRun()}
              >
                <Play size={15} /> {tab === "migration" ? "Start Migration" : "Execute Backup"}
              </button>
            </div>
          </>
        )}
      </div>

      <ScheduleDialog isOpen={scheduleOpen} onClose={() => setScheduleOpen(false)} onSchedule={(c) => void scheduleJob(c)} />
      <ActiveSchedulesDialog
        isOpen={manageOpen}
        onClose={() => setManageOpen(false)}
        jobs={schedules.jobs}
        loading={schedules.loading}
        confirming={schedules.confirming}
        onAskRemove={schedules.setConfirming}
        onRemove={(id) => void schedules.remove(id)}
      />
      <ExportErrorsDialog errors={exportErrors} onClose={() => setExportErrors(noExportErrors)} />
      <ServerDirectoryDialog
        isOpen={directoryOpen}
        onClose={() => setDirectoryOpen(false)}
        onSelect={(server, port, ssl) => target.update({ imapServer: server, imapPort: port, imapSsl: ssl })}
      />
    </div>
  );
}
