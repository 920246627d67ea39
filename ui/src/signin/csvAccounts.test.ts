import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { CSV_TEMPLATE, readCsvAccounts, splitCsvLine } from "./csvAccounts";

const fixture = (name: string) =>
  readFileSync(join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "tests", "fixtures", "csv", name), "utf8");

const summary = (text: string) => {
  const { accounts, skipped } = readCsvAccounts(text);
  return {
    accounts: accounts.map((a) => [a.email, a.provider, a.credentials.pass, a.credentials.server, a.credentials.port, a.credentials.useSsl]),
    skipped: skipped.map((s) => `${s.line}: ${s.reason}`),
  };
};

describe("the CSV import", () => {
  it("reads the saved template back as its three sample accounts", () => {
    const { accounts, skipped } = readCsvAccounts(CSV_TEMPLATE);
    expect(skipped).toEqual([]);
    expect(accounts.map((a) => [a.provider, a.credentials.port, a.credentials.useSsl, a.folders])).toEqual([
      ["gmail", 993, true, []],
      ["office365", 993, true, []],
      ["imap", 993, true, []],
    ]);
    expect(CSV_TEMPLATE.split("\n")[0]).toBe("Email,Password,IMAP_Server,Port,Security(SSL/TLS),Provider_ID(gmail/office365/imap)");
    expect(CSV_TEMPLATE.endsWith("\n") && CSV_TEMPLATE.split("\n").length).toBe(5);
  });

  it("lists every unusable row with its line and reason and imports the rows around them", () => {
    expect(summary(fixture("bad_rows.csv"))).toEqual({
      accounts: [
        ["ana@example.org", "imap", "pw1", "imap.example.org", 993, true],
        ["ed@example.org", "imap", "pw6", "mail.example.org", 143, false],
      ],
      skipped: [
        "3: only 2 of at least 3 columns",
        "4: empty Email",
        '5: bad port "abc"',
        '6: bad port "70000"',
        "9: empty IMAP_Server",
      ],
    });
  });

  it("drops a byte-order mark, reads CR LF lines and keeps commas and quotes inside quoted fields", () => {
    expect(summary(fixture("bom_crlf_quoted.csv"))).toEqual({
      accounts: [
        ["ana@example.org", "gmail", 'pa,ss"word', "imap.example.org", 993, true],
        ["bo@example.org", "imap", "x", "imap.example.org", 993, true],
      ],
      skipped: ["4: only 2 of at least 3 columns"],
    });
  });

  it.each<[string, string[]]>([
    ["a,b,c", ["a", "b", "c"]],
    [" a , b ,", ["a", "b", ""]],
    ['"x,y",z', ["x,y", "z"]],
    ['say "hi",b', ['say "hi"', "b"]],
    ['"a""b"', ['a"b']],
    ["", [""]],
  ])("splits %j", (line, fields) => {
    expect(splitCsvLine(line)).toEqual(fields);
  });

  it("imports nothing from a file with only its header or without any line", () => {
    for (const text of ["Email,Password,IMAP_Server\n", "", "\n\n"]) expect(readCsvAccounts(text)).toEqual({ accounts: [], skipped: [] });
  });
});
