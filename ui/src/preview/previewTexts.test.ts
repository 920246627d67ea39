import { describe, expect, it } from "vitest";
import type { EmailSummary } from "../commands";
import {
  attachmentIconKind,
  attachmentSize,
  distinctAttachments,
  mimeSubtype,
  previewKind,
  savedFileName,
} from "./attachmentTexts";
import { connectionArgs } from "./connectionArgs";
import { hasRemoteContent, mailDocument } from "./mailDocument";
import { cardContent } from "./messageCards";
import { COLUMNS, dateParts, rowCells, sizeCell, tableKind } from "./messageTable";

const header: EmailSummary = { id: "7", from: "No Email", subject: "Team sync", date: "Mon, 5 Jan 2024 10:00:00 +0000", size: "0 B" };

describe("message table", () => {
  it.each([
    ["virtual_contacts", "contact", ["Team sync", "—", "Individual"]],
    ["virtual_calendar", "calendar", ["Team sync", "5 Jan 2024", "Default Location"]],
    ["virtual_tasks", "task", ["Team sync", "Active", "5 Jan 2024"]],
    ["virtual_journals", "journal", ["Team sync", "No Email", "5 Jan 2024"]],
    ["INBOX", "mail", ["No Email", "Team sync", "5 Jan 2024"]],
    ["Archive/Calendar 2024", "calendar", ["Team sync", "5 Jan 2024", "Default Location"]],
  ])("folder %s has the %s layout", (folder, kind, firstLines) => {
    expect(tableKind(folder)).toBe(kind);
    expect(rowCells(tableKind(folder), header).map((lines) => lines[0])).toEqual(firstLines);
    expect(COLUMNS[tableKind(folder)].map((c) => c.width)).toHaveLength(4);
  });

  it("a mail row shows the time under the date", () => {
    expect(rowCells("mail", header)[2]).toEqual(["5 Jan 2024", "10:00"]);
  });

  it.each([
    ["Mon, 5 Jan 2024 10:00:00 +0000", "5 Jan 2024", "10:00"],
    ["2024-01-05T10:00:00Z", "2024-01-05T10:00:00Z", ""],
    ["5 Jan 2024 10:00", "5 Jan 2024 10:00", ""],
    ["", "", ""],
  ])("date text %j", (text, date, time) => expect(dateParts(text)).toEqual({ date, time }));

  it.each([
    ["", ""],
    ["0 B", ""],
    ["Unknown", "Unknown"],
    ["1.5 KB", "1.5 KB"],
  ])("size %j shows %j", (size, shown) => expect(sizeCell(size)).toBe(shown));
});

describe("attachments", () => {
  it.each([
    [0, "0 B"],
    [512, "512 B"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [1048576, "1 MB"],
    [1024 ** 3 * 2.25, "2.3 GB"],
    [1024 ** 4 * 3, "3 TB"],
  ])("%d bytes read %s", (bytes, text) => expect(attachmentSize(bytes)).toBe(text));

  it.each([
    ["/home/u/Downloads/x.bat", "../../x.bat", "x.bat"],
    ["/home/u/Downloads/report (1).txt", "report.txt", "report (1).txt"],
    [null, "../../x.bat", "x.bat"],
    [null, "..\\..\\evil.exe", "evil.exe"],
    ["", "photo.png", "photo.png"],
    [null, "..", ".."],
  ])("saved as %j from %j reads %j", (saved, listed, shown) => expect(savedFileName(saved, listed)).toBe(shown));

  it.each([
    ["image/png", "png", "image", "image"],
    ["image/svg+xml", "svg+xml", "image", "image"],
    ["application/pdf", "pdf", "document", "none"],
    ["application/vnd.oasis.opendocument.text", "vnd.oasis.opendocument.text", "document", "none"],
    ["application/zip", "zip", "archive", "none"],
    ["audio/ogg", "ogg", "media", "audio"],
    ["video/mp4", "mp4", "media", "video"],
    ["text", "FILE", "other", "none"],
  ])("%s: subtype %s, icon %s, preview %s", (mime, subtype, icon, preview) => {
    expect([mimeSubtype(mime), attachmentIconKind(mime), previewKind(mime)]).toEqual([subtype, icon, preview]);
  });

  it("two attachments with one name count as one", () => {
    const a = { filename: "a.txt", mime_type: "text/plain", size: 1 };
    expect(distinctAttachments([a, { ...a, size: 2 }, { ...a, filename: "b" }])).toEqual([a, { ...a, filename: "b" }]);
  });
});

describe("mail document", () => {
  it("keeps remote loads out until they are allowed, and puts the body in unchanged", () => {
    const body = '<p>Hi</p><img src="https://tracker.example/p.gif">';
    const blocked = mailDocument(body, false);
    expect(blocked.startsWith("<!DOCTYPE html>")).toBe(true);
    expect(blocked).toContain(body);
    const policy = (doc: string) => /content="([^"]*)"/.exec(doc)![1];
    expect(policy(blocked)).toContain("default-src 'none'");
    expect(policy(blocked)).not.toMatch(/https?:/);
    expect(policy(blocked)).not.toContain("script");
    expect(policy(mailDocument(body, true))).toContain("img-src data: https: http:");
    expect(policy(mailDocument(body, true))).not.toContain("script");
    // The policy comes before anything of the message.
    expect(blocked.indexOf("Content-Security-Policy")).toBeLessThan(blocked.indexOf(body));
  });

  it.each([
    ['<img src="https://x.example/a.png">', true],
    ["<img src='//x.example/a.png'>", true],
    ['<td background="http://x.example/bg.jpg">', true],
    ['<div style="background:url( https://x.example/a.png)">', true],
    ['<link rel="stylesheet" href="https://x.example/a.css">', true],
    ["<style>@import 'x.css';</style>", true],
    ['<a href="https://example.com">a link</a>', false],
    ['<img src="data:image/png;base64,AAAA">', false],
    ["<p>see https://example.com</p>", false],
  ])("%s names remote content: %s", (html, remote) => expect(hasRemoteContent(html)).toBe(remote));
});

describe("item cards", () => {
  it("a calendar item with an empty body", () => {
    const card = cardContent("virtual_calendar", header, "")!;
    expect([card.subtitle, card.lines.map((l) => l.value)]).toEqual([" — ", ["Online Meeting", "No Email", "No description provided."]]);
  });
  it("a calendar item's markup stays text", () => {
    const card = cardContent("virtual_calendar", header, JSON.stringify({ start: "9", end: "10", description: "<b>bold</b>" }))!;
    expect(card.lines[2].value).toBe("<b>bold</b>");
    expect(card.subtitle).toBe("9 — 10");
  });
  it("a contact without details", () => {
    const card = cardContent("virtual_contacts", header, "{}")!;
    expect([card.subtitle, ...card.lines.map((l) => l.value)]).toEqual(["Contact", "No Email", "Not provided", "Personal Contact", "N/A"]);
  });
  it("a contact field that is not a text counts as missing", () => {
    expect(cardContent("virtual_contacts", header, '{"phone": 5, "company": "ACME"}')!.lines.map((l) => l.value).slice(1, 3)).toEqual([
      "Not provided",
      "ACME",
    ]);
  });
  it.each([
    ["virtual_tasks", "task"],
    ["virtual_journals", "journal"],
  ])("%s shows its text as a %s card", (folder, kind) => {
    const card = cardContent(folder, header, '{\n  "title": "x"\n}')!;
    expect([card.kind, card.text, card.emptyText]).toEqual([kind, '{\n  "title": "x"\n}', "No content available."]);
  });
  it("a mail folder named like a calendar shows its message as mail", () => {
    expect(cardContent("Archive/calendar", header, "Dear all,\nsee you.")).toBeNull();
    expect(cardContent("INBOX", header, "{}")).toBeNull();
  });
});

it("the browsing commands get the connection block without the refresh token", () => {
  const args = connectionArgs({ server: "s", port: 993, user: "u", pass: "p", useSsl: true, tenantId: null, refreshToken: "r" });
  expect(args).toEqual({ server: "s", port: 993, user: "u", pass: "p", useSsl: true, tenantId: null });
});
