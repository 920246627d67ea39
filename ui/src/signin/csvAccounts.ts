// The batch import file: the template the pages save, and the reading of a
// file into queue entries with a line-numbered reason for every row that
// gives none.
import type { BatchAccount } from "../accounts/sourceAccount";
import { leadingPort } from "./providerState";

export const TEMPLATE_FILE_NAME = "Zentaro_Batch_Import_Template.csv";

export const CSV_TEMPLATE =
  [
    "Email,Password,IMAP_Server,Port,Security(SSL/TLS),Provider_ID(gmail/office365/imap)",
    "john.doe@gmail.com,app_password_here,imap.gmail.com,993,SSL,gmail",
    "jane.smith@outlook.com,password_here,outlook.office365.com,993,SSL,office365",
    "admin@company.com,password_here,imap.company.com,993,SSL,imap",
  ].join("\n") + "\n";

export interface SkippedRow {
  /** The row's line number in the file, counting from 1. */
  line: number;
  reason: string;
}

export interface CsvImport {
  accounts: BatchAccount[];
  skipped: SkippedRow[];
}

/**
 * The fields of one line. A field in double quotes may hold commas, and a
 * doubled quote inside it stands for one; a quote inside an unquoted field is
 * kept as it stands.
 */
export function splitCsvLine(line: string): string[] {
  const fields: string[] = [];
  let i = 0;
  for (;;) {
    while (line[i] === " " || line[i] === "\t") i++;
    let field = "";
    if (line[i] === '"') {
      i++;
      for (;;) {
        const quote = line.indexOf('"', i);
        if (quote < 0) {
          field += line.slice(i); // an unclosed quote runs to the end of the line
          i = line.length;
          break;
        }
        field += line.slice(i, quote);
        if (line[quote + 1] === '"') {
          field += '"';
          i = quote + 2;
        } else {
          i = quote + 1;
          break;
        }
      }
      const comma = line.indexOf(",", i);
      field += (comma < 0 ? line.slice(i) : line.slice(i, comma)).trim();
      i = comma < 0 ? line.length : comma;
    } else {
      const comma = line.indexOf(",", i);
      field = comma < 0 ? line.slice(i) : line.slice(i, comma);
      i = comma < 0 ? line.length : comma;
    }
    fields.push(field.trim());
    if (i >= line.length) return fields;
    i++; // the comma
  }
}

const COLUMNS = ["Email", "Password", "IMAP_Server"];

/** Reads a whole file's text: the first non-empty line is the header and is skipped. */
export function readCsvAccounts(text: string): CsvImport {
  const body = text.startsWith("\uFEFF") ? text.slice(1) : text;
  const lines = body.split("\n").map((l, n) => ({ text: l, line: n + 1 })).filter((l) => l.text.trim() !== "");
  const accounts: BatchAccount[] = [];
  const skipped: SkippedRow[] = [];
  for (const { text: raw, line } of lines.slice(1)) {
    const f = splitCsvLine(raw);
    if (f.length < 3) {
      skipped.push({ line, reason: `only ${f.length} of at least 3 columns` });
      continue;
    }
    const empty = COLUMNS.filter((_, i) => f[i] === "");
    if (empty.length > 0) {
      skipped.push({ line, reason: `empty ${empty.join(", ")}` });
      continue;
    }
    const portText = f[3] ?? "";
    const port = portText === "" ? 993 : leadingPort(portText);
    if (port === null || port < 1 || port > 65535) {
      skipped.push({ line, reason: `bad port "${portText}"` });
      continue;
    }
    const security = (f[4] ?? "").toLowerCase();
    const provider = (f[5] ?? "").toLowerCase() || "imap";
    accounts.push({
      provider,
      email: f[0],
      folders: [],
      credentials: {
        user: f[0],
        pass: f[1],
        server: f[2],
        port,
        useSsl: security === "" || security === "ssl" || security === "tls",
      },
    });
  }
  return { accounts, skipped };
}

/** The message that lists the rows an import left out. */
export function skippedRowsText(skipped: SkippedRow[]): string {
  return ["Rows not imported:", ...skipped.map((s) => `Line ${s.line}: ${s.reason}`)].join("\n");
}
