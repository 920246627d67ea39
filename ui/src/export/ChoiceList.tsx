import { Ban, Search, X } from "lucide-react";
import { OUTPUT_FORMATS, UNWRITTEN_FORMATS, filterFormats, filterTargets, targetOf } from "./catalog";
import type { Tab } from "./run";

const icon = (file: string) => `/${encodeURIComponent(file)}`;
const fallback = (e: React.SyntheticEvent<HTMLImageElement>) => {
  if (!e.currentTarget.src.endsWith("/imap.svg")) e.currentTarget.src = "/imap.svg";
};

export interface ChoiceListProps {
  tab: Tab;
  search: string;
  onSearch: (text: string) => void;
  format: string;
  target: string;
  onFormat: (id: string) => void;
  onTarget: (id: string) => void;
  disabled: boolean;
}

/**
 * The left column: the output formats (export tab) or the migration targets,
 * filtered by the tab's search text. A search that leaves nothing says so, and
 * a chosen entry the search hides is named under the list, so the run never
 * uses a choice that is out of sight.
 */
export function ChoiceList({ tab, search, onSearch, format, target, onFormat, onTarget, disabled }: ChoiceListProps) {
  const exporting = tab === "export";
  const formats = exporting ? filterFormats(search) : [];
  const targets = exporting ? [] : filterTargets(search);
  const shown = exporting ? formats.length : targets.length;
  const hiddenChoice = exporting
    ? formats.some((f) => f.id === format)
      ? null
      : (OUTPUT_FORMATS.find((f) => f.id === format)?.ext.slice(1).toUpperCase() ?? format.toUpperCase())
    : targets.some((t) => t.id === target)
      ? null
      : (targetOf(target)?.name ?? target);
  const choiceClass = (chosen: boolean) =>
    `flex w-full items-center gap-2 rounded-md border px-2 py-1.5 text-left text-xs font-medium uppercase ${
      chosen ? "border-brand-accent bg-brand-ghost-bg text-brand-primary" : "border-brand-border text-brand-secondary"
    }`;
  return (
    <div className="flex max-h-[440px] min-h-0 flex-col rounded-xl border border-brand-border bg-brand-card-bg p-3">
      <div className="mb-2 flex items-center justify-between gap-2">
        <h3 className="text-xs font-semibold tracking-wide text-brand-primary uppercase">{exporting ? "Output Format" : "Migration Target"}</h3>
        <label className="flex w-32 items-center gap-1 rounded-md border border-brand-border px-1.5">
          <Search size={12} className="shrink-0 text-brand-text-muted" />
          <input
            type="text"
            data-testid="choice-search"
            className="w-full border-0 bg-transparent py-0.5 text-xs"
            placeholder="Search..."
            value={search}
            disabled={disabled}
            onChange={(e) => onSearch(e.target.value)}
          />
          {search !== "" && (
            <button type="button" aria-label="Clear search" disabled={disabled} onClick={() => onSearch("")}>
              <X size={12} />
            </button>
          )}
        </label>
      </div>
      {exporting ? (
        <ul data-testid="format-list" className="grid grid-cols-2 gap-1.5 overflow-y-auto">
          {formats.map((f) => (
            <li key={f.id}>
              <button
                type="button"
                data-format={f.id}
                aria-pressed={f.id === format}
                disabled={disabled}
                className={choiceClass(f.id === format)}
                onClick={() => onFormat(f.id)}
              >
                <img src={icon(f.icon)} alt={f.alt} className="h-5 w-5" onError={fallback} />
                {f.ext.slice(1).toUpperCase()}
                {UNWRITTEN_FORMATS.has(f.id) && (
                  <span data-testid="format-not-written" title="Not written by this build's converter" className="ml-auto shrink-0 text-brand-text-muted">
                    <Ban size={12} aria-hidden="true" />
                    <span className="sr-only">not written</span>
                  </span>
                )}
              </button>
            </li>
          ))}
        </ul>
      ) : (
        <ul data-testid="target-list" className="space-y-1 overflow-y-auto">
          {targets.map((t) => (
            <li key={t.id}>
              <button
                type="button"
                data-target={t.id}
                aria-pressed={t.id === target}
                disabled={disabled}
                className={choiceClass(t.id === target)}
                onClick={() => onTarget(t.id)}
              >
                <img src={icon(t.icon)} alt={t.id === "thunderbird" ? "Thunderbird" : ""} className="h-5 w-5" onError={fallback} />
                {t.name.toUpperCase()}
              </button>
            </li>
          ))}
        </ul>
      )}
      {shown === 0 && (
        <p data-testid="choice-none" className="py-2 text-center text-xs text-brand-text-muted">
          Nothing matches &quot;{search}&quot;.
        </p>
      )}
      {hiddenChoice !== null && (
        <p data-testid="choice-hidden" className="mt-2 rounded-md bg-brand-ghost-bg px-2 py-1.5 text-xs text-brand-secondary">
          Chosen: <b className="text-brand-primary">{hiddenChoice}</b> (not among the matches)
        </p>
      )}
    </div>
  );
}
