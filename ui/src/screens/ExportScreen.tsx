import { useEffect, useState } from "react";
import { Activity, FolderOutput } from "lucide-react";
import { listen } from "../bridge";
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

/**
 * Export and migration settings with the run. For now it sums up what will be
 * processed and follows a run through its progress events; the settings and
 * run controls come with the full settings screen.
 */
export function ExportScreen({ sourceCredentials, selectedFolders, onExecutingChange, backupMode, batchAccounts }: ExportScreenProps) {
  const [progress, setProgress] = useState<ProgressPayload | null>(null);
  const running = progress?.is_running === true;

  useEffect(() => listen("migration-progress", (p: ProgressPayload) => setProgress(p ?? null)), []);
  useEffect(() => onExecutingChange(running), [running, onExecutingChange]);

  return (
    <div className="flex min-w-0 flex-1 flex-col gap-4 overflow-y-auto p-6">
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
