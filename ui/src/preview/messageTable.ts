// The columns of the message list by kind of folder, and the texts of its cells.
import type { EmailSummary } from "../commands";

export interface Column {
  heading: string;
  width: string;
}

export type TableKind = "contact" | "calendar" | "task" | "journal" | "mail";

export function tableKind(folderId: string): TableKind {
  const id = folderId.toLowerCase();
  for (const kind of ["contact", "calendar", "task", "journal"] as const) if (id.includes(kind)) return kind;
  return "mail";
}

export const COLUMNS: Record<TableKind, Column[]> = {
  contact: [
    { heading: "Name", width: "30%" },
    { heading: "Email / Details", width: "40%" },
    { heading: "Company", width: "20%" },
    { heading: "Size", width: "10%" },
  ],
  calendar: [
    { heading: "Event Title", width: "40%" },
    { heading: "Start Date", width: "25%" },
    { heading: "Location", width: "25%" },
    { heading: "Size", width: "10%" },
  ],
  task: [
    { heading: "Task Description", width: "50%" },
    { heading: "Status", width: "20%" },
    { heading: "Due Date", width: "20%" },
    { heading: "Size", width: "10%" },
  ],
  journal: [
    { heading: "Journal Entry", width: "40%" },
    { heading: "Category", width: "30%" },
    { heading: "Date", width: "20%" },
    { heading: "Size", width: "10%" },
  ],
  mail: [
    { heading: "From", width: "20%" },
    { heading: "Subject", width: "55%" },
    { heading: "Date", width: "15%" },
    { heading: "Size", width: "10%" },
  ],
};

/** The date part and the time part of a summary's date text. */
export function dateParts(date: string): { date: string; time: string } {
  const pieces = date.split(" ");
  if (pieces.length < 5) return { date, time: "" };
  return { date: pieces.slice(1, 4).join(" "), time: pieces[4].slice(0, 5) };
}

/** The size cell: nothing for an empty size or the "0 B" of virtual items. */
export const sizeCell = (size: string): string => (size === "" || size === "0 B" ? "" : size);

/**
 * The cells of a row before the size, each a line or two (a date above its
 * time). A note page has its title as subject and the sender as its category.
 */
export function rowCells(kind: TableKind, e: EmailSummary): string[][] {
  const { date, time } = dateParts(e.date);
  const when = time ? [date, time] : [date];
  switch (kind) {
    case "contact":
      return [[e.subject], [e.from === "No Email" ? "—" : e.from], ["Individual"]];
    case "calendar":
      return [[e.subject], [date], ["Default Location"]];
    case "task":
      return [[e.subject], ["Active"], [date]];
    case "journal":
      return [[e.subject], [e.from], when];
    case "mail":
      return [[e.from], [e.subject], when];
  }
}
