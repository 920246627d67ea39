import { describe, expect, it } from "vitest";
import { DEFAULT_FORMAT, MIGRATION_TARGETS, OUTPUT_FORMATS, filterFormats, filterTargets, offersSingleFile, offersSplit, unwrittenFormatText } from "./catalog";
import { PROVIDER_PRESETS } from "../signin/presets";

describe("format and target tables", () => {
  it("lists 16 formats with pst first and 48 targets with thunderbird fourth and imap last", () => {
    expect(OUTPUT_FORMATS.map((f) => f.id)).toEqual(
      ["pst", "pdf", "eml", "emlx", "msg", "mbox", "csv", "png", "doc", "odt", "ott", "html", "json", "txt", "ics", "vcf"],
    );
    expect(OUTPUT_FORMATS.find((f) => f.id === "ics")).toMatchObject({ icon: "calender.svg", alt: "ICS", ext: ".ics" });
    expect(MIGRATION_TARGETS).toHaveLength(48);
    expect(MIGRATION_TARGETS.slice(0, 4).map((t) => t.id)).toEqual(["gmail", "office365", "zoho", "thunderbird"]);
    expect(MIGRATION_TARGETS.at(-1)!.id).toBe("imap");
    expect(MIGRATION_TARGETS.find((t) => t.id === "thunderbird")).toEqual({ id: "thunderbird", name: "Thunderbird", icon: "thunderbird.svg" });
    // Outlook.com differs from the source row only in its icon.
    const source = PROVIDER_PRESETS.find((p) => p.id === "outlook_com")!;
    expect(MIGRATION_TARGETS.find((t) => t.id === "outlook_com")).toEqual({ ...source, icon: "outlook.svg" });
  });

  it.each([
    ["PST", ["pst"]],
    [".m", ["msg", "mbox"]],
    ["email", ["eml", "emlx"]],
    ["", OUTPUT_FORMATS.map((f) => f.id)],
    ["nothing-like-this", []],
  ])("the search text %j keeps the formats %j", (search, ids) => {
    expect(filterFormats(search).map((f) => f.id)).toEqual(ids);
  });

  it("filters targets by name or id, ignoring case", () => {
    expect(filterTargets("thunder").map((t) => t.id)).toEqual(["thunderbird"]);
    const mail = filterTargets("MAIL").map((t) => t.id);
    expect(mail[0]).toBe("gmail");
    expect(mail).toEqual(MIGRATION_TARGETS.filter((t) => /mail/i.test(t.id) || /mail/i.test(t.name)).map((t) => t.id));
  });

  it("offers single-file and split only for their formats, names the formats the converter does not write and opens on the first it writes", () => {
    const single = OUTPUT_FORMATS.filter((f) => offersSingleFile(f.id)).map((f) => f.id);
    const split = OUTPUT_FORMATS.filter((f) => offersSplit(f.id)).map((f) => f.id);
    expect(single).toEqual(["pdf", "doc", "odt", "ott", "html", "json", "txt"]);
    expect(split).toEqual(["pst", "mbox"]);
    expect(OUTPUT_FORMATS.filter((f) => unwrittenFormatText(f.id) !== null).map((f) => f.id)).toEqual(["pst", "msg", "doc", "odt", "ott"]);
    expect(DEFAULT_FORMAT).toBe("pdf");
    expect(unwrittenFormatText("pst")).toBe("Outlook PST (PST) is not written by this build's converter. Choose another format.");
  });
});
