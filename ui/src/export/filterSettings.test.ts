import { describe, expect, it } from "vitest";
import { buildFilterSettings, defaultOptions, pickDate, settleDate, splitSizeBytes, typeDate, type DateField } from "./filterSettings";

describe("FilterSettings", () => {
  it("sends the defaults key by key, with only the keys the road names", () => {
    const exportRecord = buildFilterSettings(defaultOptions(), { sourceUser: "anna@example.com", targetPath: "/home/a/Desktop/Zentaro_Backup" });
    expect(exportRecord).toEqual({
      removeDuplicates: true,
      excludeAttachments: false,
      excludeEmptyFolders: true,
      namingConvention: "Subject_Date",
      isDateFilterEnabled: false,
      dateFrom: null,
      dateTo: null,
      searchFrom: "",
      searchTo: "",
      searchSubject: "",
      combineIntoSingleFile: false,
      splitPstMbox: false,
      splitSizeBytes: 524_288_000,
      maintainFolderTree: true,
      deltaMigration: false,
      sourceUser: "anna@example.com",
      targetPath: "/home/a/Desktop/Zentaro_Backup",
    });
    expect("targetUser" in exportRecord).toBe(false);
    const migration = buildFilterSettings(defaultOptions(), { sourceUser: "a", targetUser: "b" });
    expect(migration.targetUser).toBe("b");
    expect("targetPath" in migration).toBe(false);
  });

  it("sends the dates whatever the date filter says", () => {
    const o = { ...defaultOptions(), from: { text: "12/25/2024", iso: "2024-12-25" }, to: { text: "01/0", iso: "" } };
    expect(buildFilterSettings(o, { sourceUser: "a" })).toMatchObject({ isDateFilterEnabled: false, dateFrom: "2024-12-25", dateTo: null });
  });

  it.each([
    ["500", "MB", 524_288_000],
    ["1.5", "MB", 1_572_864],
    ["0.3", "MB", 314_572],
    ["abc", "GB", 536_870_912_000],
    ["", "GB", 536_870_912_000],
    ["0", "GB", 536_870_912_000],
    ["2", "GB", 2_147_483_648],
  ] as const)("split size %j %s is %d bytes", (size, unit, bytes) => {
    expect(splitSizeBytes(size, unit)).toBe(bytes);
  });
});

describe("date fields", () => {
  const empty: DateField = { text: "", iso: "" };
  const typeAll = (chars: string, start = empty) => [...chars].reduce((f, _, i) => typeDate(f, chars.slice(0, i + 1)), start);

  it("puts the slashes back while typing and sets the date when it is whole", () => {
    expect(typeAll("12252024")).toEqual({ text: "12/25/2024", iso: "2024-12-25" });
    expect(typeDate(empty, "1a2-2")).toEqual({ text: "12/2", iso: "" });
    // Six digits show as typed; leaving the field completes the year.
    const short = typeAll("122524");
    expect(short).toEqual({ text: "12/25/24", iso: "" });
    expect(settleDate(short)).toEqual({ text: "12/25/2024", iso: "2024-12-25" });
    expect(settleDate({ text: "1/5/2025", iso: "" })).toEqual({ text: "01/05/2025", iso: "2025-01-05" });
  });

  it("keeps the previous date while the text is not whole, also when cleared", () => {
    const whole = { text: "12/25/2024", iso: "2024-12-25" };
    expect(typeDate(whole, "12/25/202")).toEqual({ text: "12/25/202", iso: "2024-12-25" });
    expect(typeDate(whole, "")).toEqual({ text: "", iso: "2024-12-25" });
    expect(settleDate({ text: "12/25", iso: "2024-12-25" })).toEqual({ text: "12/25", iso: "2024-12-25" });
  });

  it("takes the picker's date, and a cleared picker empties both", () => {
    expect(pickDate("2024-03-09")).toEqual({ text: "03/09/2024", iso: "2024-03-09" });
    expect(pickDate("")).toEqual(empty);
  });
});
