// The options of the settings screen and the FilterSettings record that a run
// or a scheduled job sends, plus the typed-date rules of the FROM and TO fields.
import type { FilterSettings } from "../commands";

export type NamingConvention = "Original" | "Subject_Date" | "From_Subject_Date" | "Date_Subject";
export const NAMING_CONVENTIONS: readonly { value: NamingConvention; label: string }[] = [
  { value: "Original", label: "Original Name" },
  { value: "Subject_Date", label: "Subject + Date" },
  { value: "From_Subject_Date", label: "From + Subject + Date" },
  { value: "Date_Subject", label: "YYYY-MM-DD + Subject" },
];

export type SplitUnit = "MB" | "GB";

/** One date field: what is shown ("MM/DD/YYYY" as typed) and the ISO date in force ("YYYY-MM-DD" or ""). */
export interface DateField {
  text: string;
  iso: string;
}

export interface RunOptions {
  removeDuplicates: boolean;
  excludeAttachments: boolean;
  excludeEmptyFolders: boolean;
  deltaMigration: boolean;
  singleFile: boolean;
  split: boolean;
  splitSize: string;
  splitUnit: SplitUnit;
  maintainFolderTree: boolean;
  dateFilter: boolean;
  from: DateField;
  to: DateField;
  naming: NamingConvention;
  searchFrom: string;
  searchTo: string;
  searchSubject: string;
}

export const defaultOptions = (): RunOptions => ({
  removeDuplicates: true,
  excludeAttachments: false,
  excludeEmptyFolders: true,
  deltaMigration: false,
  singleFile: false,
  split: false,
  splitSize: "500",
  splitUnit: "MB",
  maintainFolderTree: true,
  dateFilter: false,
  from: { text: "", iso: "" },
  to: { text: "", iso: "" },
  naming: "Subject_Date",
  searchFrom: "",
  searchTo: "",
  searchSubject: "",
});

const UNIT_BYTES: Record<SplitUnit, number> = { MB: 1_048_576, GB: 1_073_741_824 };

/** The split size in whole bytes; an empty, unreadable or zero size counts as 500. */
export function splitSizeBytes(size: string, unit: SplitUnit): number {
  const trimmed = size.trim();
  let n = trimmed === "" ? NaN : Number(trimmed);
  if (!Number.isFinite(n) || n === 0) n = 500;
  return Math.floor(n * UNIT_BYTES[unit]);
}

/** Where each account's record differs: whose mail it is and where it goes. */
export interface FilterTargets {
  sourceUser: string;
  targetUser?: string | null;
  targetPath?: string | null;
}

export function buildFilterSettings(o: RunOptions, t: FilterTargets): FilterSettings {
  const f: FilterSettings = {
    removeDuplicates: o.removeDuplicates,
    excludeAttachments: o.excludeAttachments,
    excludeEmptyFolders: o.excludeEmptyFolders,
    namingConvention: o.naming,
    isDateFilterEnabled: o.dateFilter,
    dateFrom: o.from.iso === "" ? null : o.from.iso,
    dateTo: o.to.iso === "" ? null : o.to.iso,
    searchFrom: o.searchFrom,
    searchTo: o.searchTo,
    searchSubject: o.searchSubject,
    combineIntoSingleFile: o.singleFile,
    splitPstMbox: o.split,
    splitSizeBytes: splitSizeBytes(o.splitSize, o.splitUnit),
    maintainFolderTree: o.maintainFolderTree,
    deltaMigration: o.deltaMigration,
    sourceUser: t.sourceUser,
  };
  if (t.targetUser !== undefined) f.targetUser = t.targetUser;
  if (t.targetPath !== undefined) f.targetPath = t.targetPath;
  return f;
}

/** "MM/DD/YYYY" to "YYYY-MM-DD"; anything else gives "". */
export function isoOfDisplay(text: string): string {
  const parts = text.split("/");
  if (parts.length !== 3 || parts[2].length !== 4) return "";
  return `${parts[2]}-${parts[0].padStart(2, "0")}-${parts[1].padStart(2, "0")}`;
}

/** A keystroke in a date field: digits and "/" only, slashes put back as MM/DD/YYYY. */
export function typeDate(field: DateField, typed: string): DateField {
  const digits = typed.replace(/[^0-9/]/g, "").slice(0, 10).replace(/\//g, "");
  let text = digits;
  if (digits.length > 2) text = `${digits.slice(0, 2)}/${digits.slice(2)}`;
  if (digits.length > 4) text = `${text.slice(0, 5)}/${text.slice(5)}`;
  return { text, iso: text.length === 10 ? isoOfDisplay(text) : field.iso };
}

/** Leaving a date field: a two-digit year gets "20", month and day two digits. */
export function settleDate(field: DateField): DateField {
  const parts = field.text.split("/");
  if (field.text === "" || parts.length !== 3) return field;
  const [m, d, y] = parts;
  const text = `${m.padStart(2, "0")}/${d.padStart(2, "0")}/${y.length === 2 ? `20${y}` : y}`;
  return text.length === 10 ? { text, iso: isoOfDisplay(text) } : field;
}

/** The system date picker's value ("YYYY-MM-DD", "" when cleared). */
export function pickDate(iso: string): DateField {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(iso)) return { text: "", iso: "" };
  const [y, m, d] = iso.split("-");
  return { text: `${m}/${d}/${y}`, iso };
}
