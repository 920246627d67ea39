import { describe, expect, it } from "vitest";
import type { AttachmentInfo } from "../commands";
import {
  initialMessageDialogState,
  isChosen,
  messageDialogReducer,
  type MessageDialogAction,
  type MessageDialogState,
} from "./messageDialogState";

const pdf: AttachmentInfo = { filename: "a.pdf", mime_type: "application/pdf", size: 10 };
const png: AttachmentInfo = { filename: "b.png", mime_type: "image/png", size: 20 };

const run = (actions: MessageDialogAction[], from: MessageDialogState = initialMessageDialogState()): MessageDialogState =>
  actions.reduce(messageDialogReducer, from);

describe("attachment previews", () => {
  const askedPng = run([{ type: "choose", attachment: png, request: 1 }]);

  it("the awaited reply shows the attachment as a data URL and ends the wait", () => {
    expect(askedPng).toMatchObject({ selected: png, preview: null, previewLoading: true });
    const shown = messageDialogReducer(askedPng, { type: "previewArrived", request: 1, mime: png.mime_type, data: "iVBO" });
    expect(shown).toMatchObject({ preview: "data:image/png;base64,iVBO", previewLoading: false, status: null });
    // A reply that is not a text gives an empty picture, not a broken URL.
    expect(messageDialogReducer(askedPng, { type: "previewArrived", request: 1, mime: png.mime_type, data: 7 }).preview).toBe("data:image/png;base64,");
  });

  it.each<[string, MessageDialogAction]>([
    ["the preview was closed", { type: "closePreview" }],
    ["another attachment was asked for", { type: "choose", attachment: pdf, request: 2 }],
    ["another message is shown", { type: "messageChanged" }],
  ])("a reply comes to nothing once %s", (_, between) => {
    const later = messageDialogReducer(askedPng, between);
    expect(messageDialogReducer(later, { type: "previewArrived", request: 1, mime: png.mime_type, data: "iVBO" })).toBe(later);
    expect(messageDialogReducer(later, { type: "previewFailed", request: 1, error: "gone" })).toBe(later);
  });

  it("a failed preview says why, ends the wait and keeps the attachment chosen", () => {
    const failed = messageDialogReducer(askedPng, { type: "previewFailed", request: 1, error: "Not found" });
    expect(failed).toMatchObject({ selected: png, preview: null, previewLoading: false });
    expect(failed.status).toEqual({ text: "Preview failed: Not found", kind: "error" });
  });

  it("a click on the chosen attachment closes its preview; without a connection one is chosen but nothing awaited", () => {
    expect(isChosen(askedPng, { ...png, size: 99 })).toBe(true);
    expect(isChosen(askedPng, pdf)).toBe(false);
    expect(messageDialogReducer(askedPng, { type: "closePreview" })).toMatchObject({ selected: null, preview: null, previewLoading: false });
    expect(run([{ type: "choose", attachment: pdf, request: null }])).toMatchObject({ selected: pdf, previewLoading: false });
  });
});

describe("another message", () => {
  it("clears the attachment, its preview, the status and the remote permission, and keeps the window and the list's fold", () => {
    const used = run([
      { type: "toggleMaximized" },
      { type: "toggleList" },
      { type: "allowRemote" },
      { type: "choose", attachment: png, request: 1 },
      { type: "previewArrived", request: 1, mime: png.mime_type, data: "iVBO" },
      { type: "downloading", filename: "b.png" },
    ]);
    const next = messageDialogReducer(used, { type: "messageChanged" });
    expect(next).toEqual({ ...initialMessageDialogState(), maximized: true, listOpen: false });
  });
});

describe("the status line of a download", () => {
  it.each<[string, MessageDialogAction, MessageDialogState["status"]]>([
    ["under way", { type: "downloading", filename: "a.pdf" }, { text: "Downloading a.pdf...", kind: "success" }],
    ["saved, under the name it got", { type: "downloadSaved", filename: "a.pdf", savedPath: "/home/u/Downloads/a (1).pdf" }, { text: "Saved to Downloads: a (1).pdf", kind: "success" }],
    ["saved, with a reply that is no path", { type: "downloadSaved", filename: "../a.pdf", savedPath: null }, { text: "Saved to Downloads: a.pdf", kind: "success" }],
    ["failed", { type: "downloadFailed", error: "Disk full" }, { text: "Download failed: Disk full", kind: "error" }],
  ])("%s", (_, action, status) => {
    const s = messageDialogReducer(initialMessageDialogState(), action);
    expect(s.status).toEqual(status);
    expect(messageDialogReducer(s, { type: "statusExpired" }).status).toBeNull();
  });
});
