// Texts and kinds of an attachment in the message dialog.
import type { AttachmentInfo } from "../commands";

const UNITS = ["B", "KB", "MB", "GB", "TB", "PB"];

/** 0 B, 512 B, 1.5 KB, 1 MB: one decimal at most, a trailing ".0" dropped. */
export function attachmentSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return "0 B";
  let i = 0;
  while (i < UNITS.length - 1 && 1024 ** (i + 1) <= bytes) i++;
  const value = Math.round((bytes / 1024 ** i) * 10) / 10;
  return `${String(value)} ${UNITS[i]}`;
}

/**
 * The name a download was saved under, for the status line: the last part of
 * the path the back end answers (which carries a " (1)" when the name was
 * taken), else of the listed name, never a "../" path a message offered.
 */
export function savedFileName(savedPath: unknown, listed: string): string {
  const lastPart = (path: string) => path.split(/[\\/]/).filter((p) => p !== "" && p !== "." && p !== "..").pop();
  return (typeof savedPath === "string" && lastPart(savedPath)) || lastPart(listed) || listed;
}

/** The text after the "/" of a MIME type, or "FILE" without one. */
export function mimeSubtype(mime: string): string {
  const at = mime.indexOf("/");
  return at < 0 ? "FILE" : mime.slice(at + 1);
}

export type AttachmentIconKind = "image" | "document" | "archive" | "media" | "other";

export function attachmentIconKind(mime: string): AttachmentIconKind {
  if (mime.includes("svg") || mime.startsWith("image/")) return "image";
  if (mime.includes("pdf") || mime.includes("doc")) return "document";
  if (mime.includes("zip") || mime.includes("rar")) return "archive";
  if (mime.startsWith("audio/") || mime.startsWith("video/")) return "media";
  return "other";
}

export type PreviewKind = "image" | "video" | "audio" | "none";

export function previewKind(mime: string): PreviewKind {
  if (mime.includes("svg") || mime.startsWith("image/")) return "image";
  if (mime.startsWith("video/")) return "video";
  if (mime.startsWith("audio/")) return "audio";
  return "none";
}

/** Two attachments with one name count as one: the first is kept. */
export function distinctAttachments(list: AttachmentInfo[]): AttachmentInfo[] {
  const seen = new Set<string>();
  return list.filter((a) => (seen.has(a.filename) ? false : (seen.add(a.filename), true)));
}

/** The preview as a data URL of the attachment's type. */
export const previewUrl = (mime: string, base64: string): string => `data:${mime};base64,${base64}`;
