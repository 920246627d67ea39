// The cards of the message dialog for calendar, contact, task and note items.
import type { EmailSummary } from "../commands";

export interface CardContent {
  kind: "calendar" | "contact" | "task" | "journal";
  title: string;
  subtitle?: string;
  lines: { label: string; value: string }[];
  /** A text shown with its line breaks, and what stands there when it is empty. */
  text?: string;
  emptyText?: string;
}

/** The body text as a JSON object (an empty text as an empty one), or null when it is none. */
function jsonObject(text: string): Record<string, unknown> | null {
  if (text.trim() === "") return {};
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

const textOf = (o: Record<string, unknown>, key: string): string => (typeof o[key] === "string" ? (o[key] as string) : "");

/**
 * The card for a message of the folder, or null where the body is shown as
 * mail: any other folder, and a calendar or contact folder whose message is
 * no item (an ordinary mail folder that only carries such a name).
 */
export function cardContent(folder: string, header: EmailSummary, bodyText: string): CardContent | null {
  if (folder.includes("calendar")) {
    const o = jsonObject(bodyText);
    if (!o) return null;
    return {
      kind: "calendar",
      title: header.subject,
      subtitle: `${textOf(o, "start")} — ${textOf(o, "end")}`,
      lines: [
        { label: "Location", value: textOf(o, "location") || "Online Meeting" },
        { label: "Organizer", value: header.from },
        { label: "Description", value: textOf(o, "description") || "No description provided." },
      ],
    };
  }
  if (folder.includes("contacts")) {
    const o = jsonObject(bodyText);
    if (!o) return null;
    return {
      kind: "contact",
      title: header.subject,
      subtitle: textOf(o, "jobTitle") || "Contact",
      lines: [
        { label: "Email Address", value: header.from },
        { label: "Phone Number", value: textOf(o, "phone") || "Not provided" },
        { label: "Company", value: textOf(o, "company") || "Personal Contact" },
        { label: "Website", value: textOf(o, "website") || "N/A" },
      ],
    };
  }
  if (folder.includes("tasks") || folder.includes("journal")) {
    return {
      kind: folder.includes("tasks") ? "task" : "journal",
      title: header.subject,
      lines: [],
      text: bodyText,
      emptyText: "No content available.",
    };
  }
  return null;
}
