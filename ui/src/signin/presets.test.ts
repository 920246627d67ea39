import { describe, expect, it } from "vitest";
import {
  PROVIDER_PRESETS,
  SERVER_DIRECTORY,
  directoryIcon,
  filterDirectory,
  filterPresets,
  loginMayBeName,
  zohoRegionHost,
  zohoRegionLabel,
} from "./presets";

describe("the provider tables", () => {
  it("have 47 presets and 55 directory rows with unique ids", () => {
    expect(PROVIDER_PRESETS).toHaveLength(47);
    expect(SERVER_DIRECTORY).toHaveLength(55);
    expect(new Set(PROVIDER_PRESETS.map((p) => p.id)).size).toBe(47);
    expect(new Set(SERVER_DIRECTORY.map((r) => r.id)).size).toBe(55);
    expect(PROVIDER_PRESETS.filter((p) => !p.server).map((p) => p.id)).toEqual(["zimbra", "lotus_notes", "exchange", "imap"]);
  });

  it("keep the words the back end tells the providers apart by only in their own hosts", () => {
    const owner: [RegExp, string[]][] = [
      [/gmail|google/, ["gmail"]],
      [/office365/, ["office365"]],
      [/outlook/, ["office365", "outlook", "outlook_com", "windows_live_mail"]],
      [/zoho/, ["zoho", "zoho_in", "zoho_eu"]],
    ];
    for (const entry of [...PROVIDER_PRESETS, ...SERVER_DIRECTORY]) {
      for (const [word, ids] of owner) {
        if (entry.server && word.test(entry.server)) expect(ids, `${entry.id}: ${entry.server}`).toContain(entry.id);
      }
    }
  });

  it.each<[string, string[]]>([
    ["1143", []],
    ["127.0.0.1", ["protonmail", "tutanota"]],
    ["ZOHO", ["zoho_in", "zoho_eu"]],
    ["no such thing", []],
  ])("directory search %j", (text, ids) => {
    expect(filterDirectory(text).map((r) => r.id)).toEqual(ids);
  });

  it("filters presets by name ignoring case and labels regions and icons", () => {
    expect(filterPresets("MAIL").map((p) => p.id)).toEqual(filterPresets("mail").map((p) => p.id));
    expect(filterPresets("zzz")).toEqual([]);
    expect([zohoRegionHost("eu"), zohoRegionHost("xx"), zohoRegionLabel("com.au"), zohoRegionLabel("nope")]).toEqual([
      "imap.zoho.eu",
      "imap.zoho.com",
      "Australia",
      "US",
    ]);
    expect(["gmail", "zoho_eu", "yandex", "cox"].map(directoryIcon)).toEqual(["mail", "globe", "globe", "server"]);
    expect(filterDirectory("")).toHaveLength(55);
  });
});

describe("loginMayBeName", () => {
  it.each([
    ["imap", true],
    ["zimbra", true],
    ["lotus_notes", true],
    ["exchange", true],
    ["gmail", false],
    ["hostinger", false],
    ["protonmail", false],
    ["office365", false],
    ["", false],
    ["no_such_preset", false],
  ])("%s: %s", (id, expected) => {
    expect(loginMayBeName(id)).toBe(expected);
  });
});
