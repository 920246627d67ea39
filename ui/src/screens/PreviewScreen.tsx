import { Folder, FolderCheck, FolderTree } from "lucide-react";
import { ScreenHeading } from "../components/ScreenHeading";
import type { BackupMode, BatchAccount, ConnectionCredentials, EmailSummary, FolderEntry } from "../app/types";

export interface PreviewScreenProps {
  folders: FolderEntry[];
  setFolders: (folders: FolderEntry[]) => void;
  emails: EmailSummary[];
  setEmails: (emails: EmailSummary[]) => void;
  credentials: ConnectionCredentials | null;
  backupMode: BackupMode;
  batchAccounts: BatchAccount[];
  setBatchAccounts: (accounts: BatchAccount[]) => void;
}

const toggled = (folders: FolderEntry[], index: number): FolderEntry[] =>
  folders.map((f, i) => (i === index ? { ...f, isSelected: !f.isSelected } : f));

function FolderList({ folders, onToggle, testId }: { folders: FolderEntry[]; onToggle: (i: number) => void; testId: string }) {
  if (folders.length === 0) return <p className="px-3 py-2 text-xs text-brand-text-muted">No folders.</p>;
  return (
    <ul data-testid={testId} className="divide-y divide-brand-border">
      {folders.map((f, i) => (
        <li key={`${f.id}-${i}`}>
          <label className="flex cursor-pointer items-center gap-3 px-3 py-2 text-sm hover:bg-brand-ghost-bg">
            <input
              type="checkbox"
              className="h-4 w-4 accent-brand-accent"
              checked={f.isSelected === true}
              onChange={() => onToggle(i)}
              aria-label={f.name}
            />
            {f.isSelected ? (
              <FolderCheck size={16} className="text-brand-accent" />
            ) : (
              <Folder size={16} className="text-brand-text-muted" />
            )}
            <span className="flex-1 text-brand-primary">{f.name}</span>
            <span className="text-xs text-brand-text-muted tabular-nums">{f.count}</span>
          </label>
        </li>
      ))}
    </ul>
  );
}

/**
 * Folders of the signed-in account (or of every queued account) with their
 * selection marks. The folder tree, message list and filters come with the
 * full preview screen.
 */
export function PreviewScreen({ folders, setFolders, credentials, backupMode, batchAccounts, setBatchAccounts }: PreviewScreenProps) {
  return (
    <div className="flex min-w-0 flex-1 flex-col gap-4 overflow-y-auto p-6">
      <ScreenHeading icon={<FolderTree size={20} />} title="Select folders" line="Tick the folders to process." />
      {backupMode === "single" ? (
        <section className="overflow-hidden rounded-xl border border-brand-border bg-brand-card-bg">
          <header className="border-b border-brand-border bg-brand-header-bg px-3 py-2 text-xs font-semibold text-brand-secondary">
            {credentials?.user ?? "Source account"}
          </header>
          <FolderList folders={folders} onToggle={(i) => setFolders(toggled(folders, i))} testId="folders" />
        </section>
      ) : (
        batchAccounts.map((account, a) => (
          <section key={account.email} className="overflow-hidden rounded-xl border border-brand-border bg-brand-card-bg">
            <header className="border-b border-brand-border bg-brand-header-bg px-3 py-2 text-xs font-semibold text-brand-secondary">
              {account.email}
            </header>
            <FolderList
              folders={account.folders}
              testId={`folders-${a}`}
              onToggle={(i) =>
                setBatchAccounts(batchAccounts.map((acc, j) => (j === a ? { ...acc, folders: toggled(acc.folders, i) } : acc)))
              }
            />
          </section>
        ))
      )}
    </div>
  );
}
