import { describe, expect, it } from "vitest";
import type { EmailSummary } from "../commands";
import {
  EMPTY_FILTERS,
  completeDateText,
  formatDateTyping,
  isoFromTyped,
  matchesFilters,
  shownMessages,
  typedFromIso,
  type PreviewFilters,
} from "./previewFilters";

const mail = (over: Partial<EmailSummary>): EmailSummary => ({ id: "1", from: "", subject: "", date: "", size: "", ...over });

describe("quick search", () => {
  it("keeps a sender or a subject that contains the text in any case", () => {
    const list = [
      mail({ id: "1", from: "Billing, Acme Ltd" }),
      mail({ id: "2", subject: "acme invoice" }),
      mail({ id: "3", from: "Other", subject: "Other" }),
    ];
    expect(shownMessages(list, "ACME", EMPTY_FILTERS).map((e) => e.id)).toEqual(["1", "2"]);
    expect(shownMessages(list, "", EMPTY_FILTERS)).toHaveLength(3);
  });
});

describe("filters", () => {
  const range = (fromDate: string, toDate: string): PreviewFilters => ({ ...EMPTY_FILTERS, fromDate, toDate });
  const cases: [string, Partial<EmailSummary>, PreviewFilters, boolean][] = [
    ["last minutes of the last day stay", { date: "Wed, 10 Jan 2024 23:30:00 +0000" }, range("2024-01-10", "2024-01-10"), true],
    ["a second past the day after is out", { date: "Thu, 11 Jan 2024 00:00:01 +0000" }, range("2024-01-10", "2024-01-10"), false],
    ["before the first day is out", { date: "Tue, 9 Jan 2024 23:59:59 +0000" }, range("2024-01-10", ""), false],
    ["an ISO date-time is read too", { date: "2024-01-10T08:00:00Z" }, range("2024-01-10", "2024-01-10"), true],
    ["a date that cannot be read is never excluded", { date: "someday" }, range("2024-01-10", "2024-01-10"), true],
    ["a range of 2024-13-45 excludes nothing", { date: "Mon, 1 Jan 2024 10:00:00 +0000" }, range("2024-13-45", "2024-13-45"), true],
    ["sender contains, any case", { from: "Anna <ANNA@example.com>" }, { ...EMPTY_FILTERS, sender: "anna@" }, true],
    ["sender missing", { from: "Ben" }, { ...EMPTY_FILTERS, sender: "anna" }, false],
    ["subject must contain the whole text, commas included", { subject: "Invoice, project 7" }, { ...EMPTY_FILTERS, subject: "invoice, project" }, true],
    ["subject words apart are not enough", { subject: "project invoice" }, { ...EMPTY_FILTERS, subject: "invoice, project" }, false],
  ];
  it.each(cases)("%s", (_name, m, f, kept) => expect(matchesFilters(mail(m), f)).toBe(kept));
});

describe("date fields", () => {
  it("typing the digits of 12/25/2024 one by one", () => {
    const shown: string[] = [];
    let text = "";
    for (const d of "12252024") shown.push((text = formatDateTyping(text + d)));
    expect(shown).toEqual(["1", "12", "12/2", "12/25", "12/25/2", "12/25/20", "12/25/202", "12/25/2024"]);
    expect(isoFromTyped(text)).toBe("2024-12-25");
  });

  it.each([
    ["ab12/x25/2024", "12/25/2024"],
    ["1/2/2024", "12/20/24"],
    ["12/25/2024999", "12/25/2024"],
    ["13/45/2024", "13/45/2024"],
  ])("a typed %s shows %s", (typed, shown) => expect(formatDateTyping(typed)).toBe(shown));

  it.each([
    ["12/25/24", "12/25/2024"],
    ["1/5/24", "01/05/2024"],
    ["12/25", null],
    ["", null],
    ["1/5/2", null],
  ])("leaving %s gives %s", (text, done) => expect(completeDateText(text)).toBe(done));

  it("converts between the typed and the stored form without range checks", () => {
    expect(isoFromTyped("13/45/2024")).toBe("2024-13-45");
    expect(isoFromTyped("12/25/24")).toBe("2024-12-25");
    expect(typedFromIso("2024-12-25")).toBe("12/25/2024");
    expect(typedFromIso("")).toBe("");
  });
});
