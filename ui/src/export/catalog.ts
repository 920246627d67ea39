// The constant tables of the export and migration screen: the output formats,
// the migration targets, the destination label presets, and which options a
// format offers. Nothing stores or changes them.
import { PROVIDER_PRESETS, type ProviderPreset } from "../signin/presets";

export interface OutputFormat {
  id: string;
  name: string;
  /** With its leading dot. */
  ext: string;
  icon: string;
  alt: string;
}

const format = (id: string, name: string, icon: string, alt: string): OutputFormat => ({ id, name, ext: `.${id}`, icon, alt });

export const OUTPUT_FORMATS: readonly OutputFormat[] = [
  format("pst", "Outlook PST", "pst.svg", "Outlook"),
  format("pdf", "Adobe PDF", "pdf.svg", "PDF"),
  format("eml", "Email Message", "eml.svg", "EML"),
  format("emlx", "Email Message", "eml.svg", "EMLX"),
  format("msg", "Outlook Message", "msg.svg", "MSG"),
  format("mbox", "MBOX Storage", "mbox.svg", "MBOX"),
  format("csv", "CSV / Excel", "csv.svg", "CSV"),
  format("png", "Image PNG", "png.svg", "PNG"),
  format("doc", "Microsoft Word", "doc.svg", "DOC"),
  format("odt", "OpenDocument Text", "odt.svg", "ODT"),
  format("ott", "Word Template", "ott.svg", "OTT"),
  format("html", "HTML Web Page", "html.svg", "HTML"),
  format("json", "JSON Data", "json.svg", "JSON"),
  format("txt", "Plain Text", "txt.svg", "TXT"),
  format("ics", "Calendar ICS", "calender.svg", "ICS"),
  format("vcf", "vCard VCF", "vcf.svg", "VCF"),
];

export const DEFAULT_TARGET = "gmail";
export const THUNDERBIRD = "thunderbird";

/** The formats whose files the companion converter of this build does not write. */
export const UNWRITTEN_FORMATS: ReadonlySet<string> = new Set(["pst", "msg", "doc", "odt", "ott"]);

/** The format the export tab opens on: the first of the list that this build writes. */
export const DEFAULT_FORMAT: string = OUTPUT_FORMATS.find((f) => !UNWRITTEN_FORMATS.has(f.id))!.id;

/** Why a format cannot be started, or null when the converter writes it. */
export function unwrittenFormatText(id: string): string | null {
  if (!UNWRITTEN_FORMATS.has(id)) return null;
  const f = OUTPUT_FORMATS.find((x) => x.id === id);
  return `${f ? f.name : id} (${id.toUpperCase()}) is not written by this build's converter. Choose another format.`;
}

const SINGLE_FILE_FORMATS = new Set(["pdf", "doc", "odt", "ott", "json", "html", "txt"]);
const SPLIT_FORMATS = new Set(["pst", "mbox"]);
export const offersSingleFile = (id: string): boolean => SINGLE_FILE_FORMATS.has(id);
export const offersSplit = (id: string): boolean => SPLIT_FORMATS.has(id);

/** The migration targets: the source presets with Thunderbird fourth and Outlook.com's own icon. */
export const MIGRATION_TARGETS: readonly ProviderPreset[] = (() => {
  const list = PROVIDER_PRESETS.map((p) => (p.id === "outlook_com" ? { ...p, icon: "outlook.svg" } : p));
  const at = list.findIndex((p) => p.id === "zoho") + 1;
  list.splice(at, 0, { id: THUNDERBIRD, name: "Thunderbird", icon: "thunderbird.svg" });
  return list;
})();

export const targetOf = (id: string): ProviderPreset | undefined => MIGRATION_TARGETS.find((t) => t.id === id);

export const LABEL_PRESETS = ["Zentaro_Migration", "Restored_Emails", "Company_Archive", "Old_Mailbox_Sync"] as const;
export const DEFAULT_LABEL = LABEL_PRESETS[0];

export const BACKUP_FOLDER_NAME = "Zentaro_Backup";
export const FALLBACK_OUTPUT_PATH = "C:\\Users\\Downloads\\Zentaro_Backup";

/** The formats whose name, id or ext contains the search text, ignoring case. */
export function filterFormats(search: string): OutputFormat[] {
  const t = search.toLowerCase();
  return OUTPUT_FORMATS.filter((f) => f.name.toLowerCase().includes(t) || f.id.includes(t) || f.ext.includes(t));
}

/** The targets whose name or id contains the search text, ignoring case. */
export function filterTargets(search: string): ProviderPreset[] {
  const t = search.toLowerCase();
  return MIGRATION_TARGETS.filter((p) => p.name.toLowerCase().includes(t) || p.id.toLowerCase().includes(t));
}
