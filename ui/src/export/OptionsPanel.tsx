import { useRef, type ReactNode } from "react";
import { CalendarDays } from "lucide-react";
import { LABEL_PRESETS, offersSingleFile, offersSplit } from "./catalog";
import { NAMING_CONVENTIONS, pickDate, settleDate, typeDate, type DateField, type NamingConvention, type RunOptions, type SplitUnit } from "./filterSettings";
import type { Tab } from "./run";

export interface OptionsPanelProps {
  tab: Tab;
  format: string;
  options: RunOptions;
  onOptions: (patch: Partial<RunOptions>) => void;
  outputPath: string;
  onOutputPath: (path: string) => void;
  onBrowse: () => void;
  label: string;
  onLabel: (label: string) => void;
  disabled: boolean;
}

function Box({ title, children, testId }: { title: ReactNode; children: ReactNode; testId: string }) {
  return (
    <section data-testid={testId} className="rounded-xl border border-brand-border bg-brand-card-bg p-3">
      <h4 className="mb-2 text-xs font-semibold text-brand-primary">{title}</h4>
      {children}
    </section>
  );
}

function Check({ label, checked, onChange, disabled }: { label: string; checked: boolean; onChange: (v: boolean) => void; disabled: boolean }) {
  return (
    <label className="flex items-center gap-2 text-xs text-brand-secondary">
      <input type="checkbox" className="h-4 w-4 accent-brand-accent" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      {label}
    </label>
  );
}

function DateInput({ label, field, onChange, disabled }: { label: string; field: DateField; onChange: (f: DateField) => void; disabled: boolean }) {
  const picker = useRef<HTMLInputElement>(null);
  return (
    <label className="flex-1 text-[11px] font-semibold text-brand-text-muted">
      {label}
      <span className="mt-1 flex items-center gap-1">
        <input
          type="text"
          aria-label={label}
          className="w-full text-xs"
          placeholder="MM/DD/YYYY"
          value={field.text}
          disabled={disabled}
          onChange={(e) => onChange(typeDate(field, e.target.value))}
          onBlur={() => onChange(settleDate(field))}
        />
        <button type="button" aria-label={`${label} calendar`} className="secondary px-1.5" disabled={disabled} onClick={() => picker.current?.showPicker?.()}>
          <CalendarDays size={14} />
        </button>
        <input
          ref={picker}
          type="date"
          tabIndex={-1}
          aria-hidden="true"
          data-testid={`${label.toLowerCase()}-picker`}
          className="pointer-events-none absolute h-0 w-0 opacity-0"
          value={field.iso}
          onChange={(e) => onChange(pickDate(e.target.value))}
        />
      </span>
    </label>
  );
}

/** The right column's options: optimisation, dates, naming, search filter, and the output path or destination label. */
export function OptionsPanel(p: OptionsPanelProps) {
  const { tab, format, options: o, onOptions, disabled } = p;
  const check = (label: string, key: keyof RunOptions) => (
    <Check label={label} checked={o[key] === true} disabled={disabled} onChange={(v) => onOptions({ [key]: v })} />
  );
  const exporting = tab === "export";
  return (
    <div className="space-y-3">
      <h3 className="text-sm font-semibold text-brand-primary">Advanced Filter Settings</h3>
      <Box title="Optimization" testId="box-optimization">
        <div className="grid grid-cols-2 gap-2">
          {check("Remove Duplicates", "removeDuplicates")}
          {check("Exclude Attachments", "excludeAttachments")}
          {check("Exclude Empty Folders", "excludeEmptyFolders")}
          {check("Delta Migration", "deltaMigration")}
          {exporting && offersSingleFile(format) && check("Save in Single File", "singleFile")}
          {exporting && offersSplit(format) && check("Split PST/MBOX Size", "split")}
          {!exporting && check("Maintain Folder Tree", "maintainFolderTree")}
        </div>
        {exporting && offersSplit(format) && o.split && (
          <div className="mt-2 flex items-center gap-2">
            <input
              type="number"
              aria-label="Split size"
              className="w-24 text-xs"
              value={o.splitSize}
              disabled={disabled}
              onChange={(e) => onOptions({ splitSize: e.target.value })}
            />
            <select aria-label="Split unit" className="text-xs" value={o.splitUnit} disabled={disabled} onChange={(e) => onOptions({ splitUnit: e.target.value as SplitUnit })}>
              <option value="MB">MB</option>
              <option value="GB">GB</option>
            </select>
          </div>
        )}
      </Box>
      <Box title={<Check label="Date Selection" checked={o.dateFilter} disabled={disabled} onChange={(v) => onOptions({ dateFilter: v })} />} testId="box-dates">
        <div className="relative flex gap-3">
          <DateInput label="FROM" field={o.from} disabled={disabled || !o.dateFilter} onChange={(from) => onOptions({ from })} />
          <DateInput label="TO" field={o.to} disabled={disabled || !o.dateFilter} onChange={(to) => onOptions({ to })} />
        </div>
      </Box>
      <Box title="Naming Convention" testId="box-naming">
        <select aria-label="Naming Convention" className="w-full text-xs" value={o.naming} disabled={disabled} onChange={(e) => onOptions({ naming: e.target.value as NamingConvention })}>
          {NAMING_CONVENTIONS.map((n) => (
            <option key={n.value} value={n.value}>
              {n.label}
            </option>
          ))}
        </select>
      </Box>
      <Box title="Search Filter (Optional)" testId="box-search">
        <div className="grid grid-cols-3 gap-2">
          {(
            [
              ["Sender", "from...", "searchFrom"],
              ["Receiver", "to...", "searchTo"],
              ["Keywords", "subject...", "searchSubject"],
            ] as const
          ).map(([label, placeholder, key]) => (
            <label key={key} className="text-[11px] font-semibold text-brand-text-muted">
              {label}
              <input type="text" aria-label={label} className="mt-1 w-full text-xs" placeholder={placeholder} value={o[key]} disabled={disabled} onChange={(e) => onOptions({ [key]: e.target.value })} />
            </label>
          ))}
        </div>
      </Box>
      {exporting ? (
        <Box title="Output Path" testId="box-output">
          <div className="flex gap-2">
            <input type="text" aria-label="Output Path" className="flex-1 font-mono text-xs" value={p.outputPath} disabled={disabled} onChange={(e) => p.onOutputPath(e.target.value)} />
            <button type="button" className="secondary text-xs" disabled={disabled} onClick={p.onBrowse}>
              Browse
            </button>
          </div>
        </Box>
      ) : (
        <Box title="Destination" testId="box-destination">
          <div className="flex gap-2">
            <input type="text" aria-label="Destination" className="flex-1 text-xs" placeholder="e.g. Zentaro_Migration" value={p.label} disabled={disabled} onChange={(e) => p.onLabel(e.target.value)} />
            <select
              aria-label="Destination presets"
              className="text-xs"
              disabled={disabled}
              value={(LABEL_PRESETS as readonly string[]).includes(p.label) ? p.label : ""}
              onChange={(e) => p.onLabel(e.target.value)}
            >
              <option value="">Presets</option>
              {LABEL_PRESETS.map((l) => (
                <option key={l} value={l}>
                  {l}
                </option>
              ))}
            </select>
          </div>
        </Box>
      )}
    </div>
  );
}
