import { Calendar, Filter } from "lucide-react";
import { useLayoutEffect, useRef, useState } from "react";
import { DialogHead } from "../components/DialogParts";
import { DEFAULT_BUTTON } from "../components/focusTrap";
import { Veil } from "../components/Veil";
import { EMPTY_FILTERS, completeDateText, formatDateTyping, isoFromTyped, typedFromIso, type PreviewFilters } from "./previewFilters";

interface AdvancedFiltersDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onApply: (filters: PreviewFilters) => void;
  currentFilters: PreviewFilters;
}

type DateField = "fromDate" | "toDate";

/**
 * The date range, sender and subject that narrow the loaded messages. While
 * closed it keeps its working copy, so reopening shows the last edits.
 */
export function AdvancedFiltersDialog({ isOpen, onClose, onApply, currentFilters }: AdvancedFiltersDialogProps) {
  const [work, setWork] = useState<PreviewFilters>(() => ({ ...currentFilters }));
  const [typed, setTyped] = useState<Record<DateField, string>>(() => ({
    fromDate: typedFromIso(currentFilters.fromDate),
    toDate: typedFromIso(currentFilters.toDate),
  }));
  if (!isOpen) return null;

  const setDate = (field: DateField, text: string, iso: string | null) => {
    setTyped((t) => ({ ...t, [field]: text }));
    if (iso !== null) setWork((w) => ({ ...w, [field]: iso }));
  };
  const onType = (field: DateField, raw: string) => {
    const text = formatDateTyping(raw);
    setDate(field, text, text.length === 10 ? isoFromTyped(text) : null);
  };
  const onLeave = (field: DateField) => {
    const done = completeDateText(typed[field]);
    if (done !== null) setDate(field, done, isoFromTyped(done));
  };
  const clearAll = () => {
    setWork({ ...EMPTY_FILTERS });
    setTyped({ fromDate: "", toDate: "" });
    onApply({ ...EMPTY_FILTERS });
  };

  return (
    <Veil label="Advanced Filters" onClose={onClose} className="z-50 bg-slate-900/30 dark:bg-black/50">
      <div className="w-[420px] overflow-hidden rounded-xl border border-brand-border bg-brand-card-bg shadow-2xl">
        <DialogHead
          icon={<Filter size={18} className="text-brand-accent" />}
          title="Advanced Filters"
          onClose={onClose}
          closeTestId="filters-close"
        />
        <div className="space-y-4 px-5 py-4 text-sm">
          <section>
            <div className="mb-1.5 text-xs font-semibold text-brand-secondary">Date Range</div>
            <div className="grid grid-cols-2 gap-3">
              {(["fromDate", "toDate"] as const).map((field) => (
                <DateInput
                  key={field}
                  label={field === "fromDate" ? "FR" : "TO"}
                  text={typed[field]}
                  iso={work[field]}
                  onType={(raw) => onType(field, raw)}
                  onLeave={() => onLeave(field)}
                  onPick={(iso) => setDate(field, typedFromIso(iso), iso)}
                />
              ))}
            </div>
          </section>
          <TextFilter label="Sender (From)" name="sender" placeholder="name@example.com" value={work.sender} onChange={(sender) => setWork((w) => ({ ...w, sender }))} />
          <TextFilter
            label="Subject Keywords"
            name="subject"
            placeholder="e.g. invoice, project, meeting"
            value={work.subject}
            onChange={(subject) => setWork((w) => ({ ...w, subject }))}
          />
        </div>
        <div className="flex items-center justify-between border-t border-brand-border bg-brand-header-bg px-5 py-3">
          <button type="button" className="text-xs font-semibold text-brand-text-muted hover:text-brand-primary" onClick={clearAll}>
            Clear All
          </button>
          <button type="button" className="primary text-xs font-semibold" onClick={() => onApply({ ...work })} {...DEFAULT_BUTTON}>
            Apply Filters
          </button>
        </div>
      </div>
    </Veil>
  );
}

function TextFilter({
  label,
  name,
  placeholder,
  value,
  onChange,
}: {
  label: string;
  name: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
}) {
  return (
    <label className="block">
      <span className="mb-1.5 block text-xs font-semibold text-brand-secondary">{label}</span>
      <input type="text" name={name} placeholder={placeholder} value={value} onChange={(e) => onChange(e.currentTarget.value)} />
    </label>
  );
}

function DateInput({
  label,
  text,
  iso,
  onType,
  onLeave,
  onPick,
}: {
  label: string;
  text: string;
  iso: string;
  onType: (raw: string) => void;
  onLeave: () => void;
  onPick: (iso: string) => void;
}) {
  const picker = useRef<HTMLInputElement>(null);
  const field = useRef<HTMLInputElement>(null);
  // Typing at the end of the text keeps the caret at the end when a slash is put in.
  const caretAtEnd = useRef(false);
  useLayoutEffect(() => {
    const el = field.current;
    if (el && caretAtEnd.current && document.activeElement === el) el.setSelectionRange(text.length, text.length);
    caretAtEnd.current = false;
  }, [text]);
  return (
    <label className="flex items-center gap-2">
      <span className="w-6 text-[11px] font-semibold text-brand-text-muted">{label}</span>
      <span className="relative flex-1">
        <input
          type="text"
          name={label === "FR" ? "from-date" : "to-date"}
          data-autofocus={label === "FR" || undefined}
          placeholder="MM/DD/YYYY"
          ref={field}
          value={text}
          onChange={(e) => {
            const el = e.currentTarget;
            caretAtEnd.current = el.selectionEnd === el.value.length;
            onType(el.value);
          }}
          onBlur={onLeave}
          className="pr-8"
        />
        <Calendar size={15} className="pointer-events-none absolute top-1/2 right-2.5 -translate-y-1/2 text-brand-text-muted" />
        <input
          ref={picker}
          type="date"
          tabIndex={-1}
          aria-label={`${label} date picker`}
          value={/^\d{4}-\d{2}-\d{2}$/.test(iso) ? iso : ""}
          onChange={(e) => {
            const value = e.currentTarget.value;
            if (value) onPick(value);
            picker.current?.blur();
          }}
          className="absolute top-0 right-0 h-full w-8 cursor-pointer opacity-0"
        />
      </span>
    </label>
  );
}
