import { User, Users } from "lucide-react";
import type { BackupMode } from "../accounts/sourceAccount";
import { Veil } from "../components/Veil";

interface BackupTypeDialogProps {
  isOpen: boolean;
  onSelect: (mode: BackupMode) => void;
}

const CHOICES: { mode: BackupMode; label: string; line: string; Icon: typeof User }[] = [
  { mode: "single", label: "One to One", line: "Backup individual accounts.", Icon: User },
  { mode: "batch", label: "Batch Backup", line: "Backup multiple accounts.", Icon: Users },
];

/** Asks once, when the page starts, whether one account or a batch is backed up. It cannot be dismissed. */
export function BackupTypeDialog({ isOpen, onSelect }: BackupTypeDialogProps) {
  if (!isOpen) return null;
  return (
    <Veil label="Select Archive/Backup Type" className="z-[100] bg-slate-950/60 backdrop-blur-[2px]">
      <div className="w-[560px] rounded-xl border border-brand-border bg-brand-card-bg p-8 shadow-2xl">
        <h2 className="text-center text-xl font-semibold text-brand-primary">Select Archive/Backup Type</h2>
        <p className="mt-1.5 text-center text-sm text-brand-text-muted">
          Choose how you want to archive/backup your emails.
        </p>
        <div className="mt-7 grid grid-cols-2 gap-4">
          {CHOICES.map(({ mode, label, line, Icon }) => (
            <button
              key={mode}
              type="button"
              data-testid={`backup-type-${mode}`}
              onClick={() => onSelect(mode)}
              className="group flex flex-col items-center gap-3 rounded-xl border border-brand-border bg-brand-bg px-6 py-7 text-center hover:border-brand-accent hover:shadow-lg focus-visible:outline-2 focus-visible:outline-brand-accent"
            >
              <span className="flex h-14 w-14 items-center justify-center rounded-full bg-blue-50 text-brand-accent group-hover:bg-brand-accent group-hover:text-white dark:bg-blue-500/10">
                <Icon size={28} strokeWidth={1.75} />
              </span>
              <span className="text-base font-semibold text-brand-primary">{label}</span>
              <span className="text-xs text-brand-text-muted">{line}</span>
            </button>
          ))}
        </div>
      </div>
    </Veil>
  );
}
