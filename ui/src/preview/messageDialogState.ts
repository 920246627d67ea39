// The message dialog's state and every change to it, as one reducer: the
// window size, the attachment list's fold, the attachment chosen with its
// preview, the status line and the permission for remote content. The dialog
// numbers its preview requests and sends the commands; the state takes a
// preview only for the request it waits for.
import type { AttachmentInfo } from "../commands";
import { previewUrl, savedFileName } from "./attachmentTexts";

export type Status = { text: string; kind: "success" | "error" } | null;

export interface MessageDialogState {
  maximized: boolean;
  listOpen: boolean;
  selected: AttachmentInfo | null;
  /** The chosen attachment's data URL. */
  preview: string | null;
  previewLoading: boolean;
  /** The preview request whose reply is awaited; a reply to any other is dropped. */
  previewRequest: number | null;
  status: Status;
  remoteAllowed: boolean;
}

export const initialMessageDialogState = (): MessageDialogState => ({
  maximized: false,
  listOpen: true,
  selected: null,
  preview: null,
  previewLoading: false,
  previewRequest: null,
  status: null,
  remoteAllowed: false,
});

export type MessageDialogAction =
  /** Another message is shown: what belonged to the last one goes, the window and the list's fold stay. */
  | { type: "messageChanged" }
  | { type: "toggleMaximized" }
  | { type: "toggleList" }
  | { type: "allowRemote" }
  | { type: "closePreview" }
  /** An attachment other than the chosen one clicked; `request` is the preview asked for it, or null when none could be. */
  | { type: "choose"; attachment: AttachmentInfo; request: number | null }
  /** A get_attachment_preview reply: the base64 of an attachment of type `mime`. */
  | { type: "previewArrived"; request: number; mime: string; data: unknown }
  | { type: "previewFailed"; request: number; error: string }
  | { type: "downloading"; filename: string }
  | { type: "downloadSaved"; filename: string; savedPath: unknown }
  | { type: "downloadFailed"; error: string }
  | { type: "statusExpired" };

const noPreview = { selected: null, preview: null, previewLoading: false, previewRequest: null };

/** Whether a click on `a` closes its preview rather than asking for one. */
export const isChosen = (s: MessageDialogState, a: AttachmentInfo): boolean => s.selected?.filename === a.filename;

export function messageDialogReducer(s: MessageDialogState, a: MessageDialogAction): MessageDialogState {
  switch (a.type) {
    case "messageChanged":
      return { ...s, ...noPreview, status: null, remoteAllowed: false };
    case "toggleMaximized":
      return { ...s, maximized: !s.maximized };
    case "toggleList":
      return { ...s, listOpen: !s.listOpen };
    case "allowRemote":
      return { ...s, remoteAllowed: true };
    case "closePreview":
      return { ...s, ...noPreview };
    case "choose":
      if (a.request === null) return { ...s, selected: a.attachment, preview: null };
      return { ...s, selected: a.attachment, preview: null, previewLoading: true, previewRequest: a.request };
    case "previewArrived":
      if (a.request !== s.previewRequest) return s;
      return { ...s, preview: previewUrl(a.mime, typeof a.data === "string" ? a.data : ""), previewLoading: false };
    case "previewFailed":
      if (a.request !== s.previewRequest) return s;
      return { ...s, status: { text: `Preview failed: ${a.error}`, kind: "error" }, previewLoading: false };
    case "downloading":
      return { ...s, status: { text: `Downloading ${a.filename}...`, kind: "success" } };
    case "downloadSaved":
      return { ...s, status: { text: `Saved to Downloads: ${savedFileName(a.savedPath, a.filename)}`, kind: "success" } };
    case "downloadFailed":
      return { ...s, status: { text: `Download failed: ${a.error}`, kind: "error" } };
    case "statusExpired":
      return { ...s, status: null };
  }
}
