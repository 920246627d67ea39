import { List, ShieldAlert, ShieldCheck, Trash2, Users } from "lucide-react";
import type { BatchAccount } from "../accounts/sourceAccount";
import { ScreenHeading } from "../components/ScreenHeading";
import { GENERIC_LOGO, providerLogoPath } from "./providerLogo";

interface BatchQueueScreenProps {
  accounts: BatchAccount[];
  onRemove: (index: number) => void;
  onAddMore: () => void;
  onClear: () => void;
}

function ProviderLogo({ provider }: { provider: string }) {
  return (
    <img
      src={providerLogoPath(provider)}
      alt=""
      className="h-7 w-7 shrink-0 rounded-md border border-brand-border bg-white p-1"
      onError={(e) => {
        const img = e.currentTarget;
        if (new URL(img.src).pathname !== GENERIC_LOGO) img.src = GENERIC_LOGO;
      }}
    />
  );
}

/** The batch queue: the accounts gathered on the sign-in screen, with remove and clear. */
export function BatchQueueScreen({ accounts, onRemove, onAddMore, onClear }: BatchQueueScreenProps) {
  return (
    <div className="flex min-w-0 flex-1 flex-col gap-5 overflow-hidden p-6">
      <ScreenHeading
        icon={<Users size={20} />}
        title="Batch Queue Management"
        line="Manage multiple account sources for bulk processing."
        uppercase
      />

      {accounts.length === 0 ? (
        <div
          data-testid="queue-empty"
          className="flex flex-1 flex-col items-center justify-center rounded-xl border-2 border-dashed border-brand-border bg-brand-card-bg/50 px-8 text-center"
        >
          <span className="mb-4 flex h-14 w-14 items-center justify-center rounded-full bg-brand-table-head text-brand-text-muted">
            <List size={26} />
          </span>
          <h2 className="text-sm font-semibold tracking-wide text-brand-primary uppercase">No Accounts Added Yet</h2>
          <p className="mt-1.5 max-w-md text-xs leading-relaxed text-brand-text-muted">
            Add accounts manually from the auth screen or use a CSV file to import multiple credentials at once.
          </p>
          <button type="button" className="primary mt-5 text-xs font-semibold tracking-wide uppercase" onClick={onAddMore}>
            Go to Authentication
          </button>
        </div>
      ) : (
        <div className="flex min-h-0 flex-col overflow-hidden rounded-xl border border-brand-border bg-brand-card-bg shadow-sm dark:border-slate-700/60">
          <div className="flex items-center justify-between border-b border-brand-border bg-brand-header-bg px-4 py-3 dark:border-slate-700/60">
            <div className="flex items-center gap-2 text-xs font-semibold tracking-wide text-brand-primary uppercase">
              Queued Accounts{" "}
              <span
                data-testid="queue-count"
                className="rounded-full bg-brand-accent px-2 py-0.5 text-[11px] leading-none font-semibold text-white"
              >
                {accounts.length}
              </span>
            </div>
            <button
              type="button"
              onClick={onClear}
              className="flex items-center gap-1.5 rounded-md px-2.5 py-1.5 text-xs font-semibold tracking-wide text-red-600 uppercase hover:bg-red-50 dark:text-red-400 dark:hover:bg-red-500/10"
            >
              <Trash2 size={14} /> Clear All
            </button>
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto">
            <table className="w-full border-collapse text-left text-sm">
              <thead className="sticky top-0 z-10 bg-brand-table-head">
                <tr className="text-[11px] font-semibold tracking-wider text-brand-text-muted uppercase">
                  <th className="px-4 py-2.5 font-semibold">Provider</th>
                  <th className="px-4 py-2.5 font-semibold">Email Identity</th>
                  <th className="px-4 py-2.5 font-semibold">Server Details</th>
                  <th className="w-20 px-4 py-2.5 text-center font-semibold">Actions</th>
                </tr>
              </thead>
              <tbody data-testid="queue-rows">
                {accounts.map((account, index) => (
                  <tr key={`${account.email}-${index}`} className="border-t border-brand-border hover:bg-brand-ghost-bg dark:border-slate-700/60">
                    <td className="px-4 py-3">
                      <div className="flex items-center gap-2.5">
                        <ProviderLogo provider={account.provider} />
                        <span className="text-xs font-semibold tracking-wide text-brand-secondary uppercase">
                          {account.provider}
                        </span>
                      </div>
                    </td>
                    <td className="px-4 py-3 font-medium text-brand-primary">{account.email}</td>
                    <td className="px-4 py-3">
                      <div className="font-mono text-xs text-brand-secondary">
                        {account.credentials.server}:{account.credentials.port}
                      </div>
                      {account.credentials.useSsl ? (
                        <div className="mt-0.5 flex items-center gap-1 text-[10px] font-semibold tracking-wide text-brand-success uppercase">
                          <ShieldCheck size={11} /> SSL Secured
                        </div>
                      ) : (
                        <div className="mt-0.5 flex items-center gap-1 text-[10px] font-semibold tracking-wide text-amber-600 uppercase dark:text-amber-400">
                          <ShieldAlert size={11} /> Unsecured
                        </div>
                      )}
                    </td>
                    <td className="px-4 py-3 text-center">
                      <button
                        type="button"
                        aria-label={`Remove ${account.email}`}
                        onClick={() => onRemove(index)}
                        className="inline-flex h-8 w-8 items-center justify-center rounded-md text-brand-text-muted hover:bg-red-50 hover:text-red-600 dark:hover:bg-red-500/10 dark:hover:text-red-400"
                      >
                        <Trash2 size={15} />
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </div>
      )}
    </div>
  );
}
