import { useEffect, useState } from "react";
import { Activity, FolderOutput, Mail } from "lucide-react";
import { listen } from "../bridge";
import { selectedFolderIds } from "../app/navigation";
import type { BackupMode, BatchAccount, ConnectionCredentials } from "../app/types";
import { ScreenHeading } from "../components/ScreenHeading";

export interface ExportScreenProps {
  sourceCredentials: ConnectionCredentials | null;
  selectedFolders: string[];
  onExecutingChange: (executing: boolean) => void;
  backupMode: BackupMode;
  batchAccounts: BatchAccount[];
}

interface ProgressPayload {
  current?: number;
  total?: number;
  folder?: string;
  is_running?: boolean;
}

interface SourceSummary {
  email: string;
  server: string;
  folders: string[];
}

function RunSummary({ sources }: { sources: SourceSummary[] }) {
  return (
    <section className="overflow-hidden rounded-xl border border-brand-border bg-brand-card-bg shadow-sm dark:border-slate-700/60">
      <header className="border-b border-brand-border bg-brand-header-bg px-4 py-3 text-xs font-semibold tracking-wide text-brand-primary uppercase dark:border-slate-700/60">
        Selected for this run
      </header>
      <ul data-testid="run-summary" className="divide-y divide-brand-border dark:divide-slate-700/60">
        {sources.map((s) => (
          <li key={s.email} className="flex items-start gap-3 px-4 py-3">
            <Mail size={16} className="mt-0.5 shrink-0 text-brand-text-muted" />
            <div className="min-w-0 flex-1">
              <div className="text-sm font-medium text-brand-primary">{s.email}</div>
              <div className="font-mono text-xs text-brand-text-muted">{s.server}</div>
            </div>
            <div className="flex max-w-[55%] flex-wrap justify-end gap-1.5">
              {s.folders.length === 0 ? (
                <span className="text-xs text-brand-text-muted">No folders selected</span>
              ) : (
                s.folders.map((f) => (
                  <span key={f} className="rounded-md bg-brand-table-head px-2 py-0.5 text-xs text-brand-secondary">
                    {f}
                  </span>
                ))
              )}
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}

/**
 * Export and migration settings with the run. For now it sums up what the run
 * will take and follows a run through its progress events; the formats,
 * targets, options and run controls come with the full settings screen.
 */
export function ExportScreen({ sourceCredentials, selectedFolders, onExecutingChange, backupMode, batchAccounts }: ExportScreenProps) {
  const [progress, setProgress] = useState<ProgressPayload | null>(null);
  const running = progress?.is_running === true;

  useEffect(() => listen("migration-progress", (p: ProgressPayload) => setProgress(p ?? null)), []);
  useEffect(() => onExecutingChange(running), [running, onExecutingChange]);

  const sources: SourceSummary[] =
    backupMode === "batch"
      ? batchAccounts.map((a) => ({ email: a.email, server: a.credentials.server, folders: selectedFolderIds(a.folders) }))
      : [{ email: sourceCredentials?.user ?? "", server: sourceCredentials?.server ?? "", folders: selectedFolders }];

  return (
    <div className="flex min-w-0 flex-1 flex-col gap-5 overflow-y-auto p-6">
      <ScreenHeading
        icon={<FolderOutput size={20} />}
        title="Export settings"
        line={
          <span data-testid="export-summary">
            {backupMode === "batch"
              ? `${batchAccounts.length} queued accounts`
              : `${selectedFolders.length} folders of ${sourceCredentials?.user ?? "the source account"}`}
          </span>
        }
      />
      <RunSummary sources={sources} />
      {progress && (
        <div data-testid="export-progress" className="rounded-xl border border-brand-border bg-brand-card-bg px-4 py-3 text-sm">
          <div className="flex items-center gap-2 text-brand-primary">
            <Activity size={16} className={running ? "text-brand-accent" : "text-brand-text-muted"} />
            {progress.folder ?? ""} {progress.current ?? 0} / {progress.total ?? 0}
          </div>
        </div>
      )}
    </div>
  );
}
