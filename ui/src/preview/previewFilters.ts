// The quick search and the advanced filters of the message list: they narrow
// the summaries already loaded and never ask the back end for anything.
import type { EmailSummary } from "../commands";

export interface PreviewFilters {
  fromDate: string;
  toDate: string;
  sender: string;
  subject: string;
}

export const EMPTY_FILTERS: PreviewFilters = { fromDate: "", toDate: "", sender: "", subject: "" };

export const anyFilterSet = (f: PreviewFilters): boolean => !!(f.fromDate || f.toDate || f.sender || f.subject);

const DAY_MS = 86_400_000;

/** Midnight UTC at the start of a "YYYY-MM-DD" day, or NaN when it is no real day. */
function dayStart(iso: string): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  if (!m) return Number.NaN;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const t = Date.UTC(y, mo - 1, d);
  const back = new Date(t);
  // 2024-13-45 is not rolled over into another day: it is no date at all.
  return back.getUTCFullYear() === y && back.getUTCMonth() === mo - 1 && back.getUTCDate() === d ? t : Number.NaN;
}

const contains = (text: string, part: string) => text.toLowerCase().includes(part.toLowerCase());

export function matchesQuickSearch(e: EmailSummary, search: string): boolean {
  return !search || contains(e.subject, search) || contains(e.from, search);
}

export function matchesFilters(e: EmailSummary, f: PreviewFilters): boolean {
  if (f.sender && !contains(e.from, f.sender)) return false;
  if (f.subject && !contains(e.subject, f.subject)) return false;
  if (f.fromDate || f.toDate) {
    const when = Date.parse(e.date);
    if (Number.isNaN(when)) return true;
    const from = f.fromDate ? dayStart(f.fromDate) : Number.NaN;
    const to = f.toDate ? dayStart(f.toDate) : Number.NaN;
    if (!Number.isNaN(from) && when < from) return false;
    if (!Number.isNaN(to) && when > to + DAY_MS) return false;
  }
  return true;
}

/** The summaries shown: in list order, those that pass the quick search and then the filters. */
export function shownMessages(items: EmailSummary[], search: string, f: PreviewFilters): EmailSummary[] {
  return items.filter((e) => matchesQuickSearch(e, search) && matchesFilters(e, f));
}

// --- The date fields of the filters dialog ("MM/DD/YYYY" as typed).

/** The text a date field shows after a change: digits only, slashes after month and day. */
export function formatDateTyping(typed: string): string {
  const digits = typed.replace(/[^\d/]/g, "").slice(0, 10).replace(/\//g, "");
  let out = digits.slice(0, 2);
  if (digits.length > 2) out += "/" + digits.slice(2, 4);
  if (digits.length > 4) out += "/" + digits.slice(4);
  return out;
}

/** "MM/DD/YYYY" (or a two-digit year) as "YYYY-MM-DD"; month and day are not checked for range. */
export function isoFromTyped(text: string): string {
  const [month = "", day = "", year = ""] = text.split("/");
  const y = year.length === 2 ? "20" + year : year;
  return `${y}-${month.padStart(2, "0")}-${day.padStart(2, "0")}`;
}

/** "YYYY-MM-DD" as "MM/DD/YYYY"; an empty date as an empty text. */
export function typedFromIso(iso: string): string {
  if (!iso) return "";
  const [y = "", m = "", d = ""] = iso.split("-");
  return `${m}/${d}/${y}`;
}

/** Leaving a date field: a short text of three parts is completed, or null when nothing changes. */
export function completeDateText(text: string): string | null {
  if (!text) return null;
  const parts = text.split("/");
  if (parts.length !== 3) return null;
  const [m, d, y] = parts;
  const done = `${m.length === 1 ? "0" + m : m}/${d.length === 1 ? "0" + d : d}/${y.length === 2 ? "20" + y : y}`;
  return done.length === 10 ? done : null;
}
