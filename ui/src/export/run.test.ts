import { describe, expect, it } from "vitest";
import { defaultOptions, buildFilterSettings } from "./filterSettings";
import { canStartRun, exportReducer, initialExportState, type ExportAction } from "./exportState";
import { PLACEHOLDER_PROGRESS, barPercent, elapsedText, exportArgs, migrationArgs, progressCounter, progressTitle, readReconnect, reconnectText, runAccounts, runRoad, stoppedText, successText } from "./run";
import { defaultTargetState } from "./targetLogin";

const source = { server: "imap.example.com", port: 993, user: "anna@example.com", pass: "pw", useSsl: true, tenantId: null, clientId: null, clientSecret: null };
const folder = (id: string, name: string, isSelected?: boolean) => ({ id, name, count: 1, delimiter: "/", isSelected });

describe("the accounts of a run", () => {
  it("takes the single source with its ticked folders, or each queued account's ticked folder ids", () => {
    expect(runAccounts("single", source, ["INBOX"], [])).toEqual([{ label: "anna@example.com", credentials: source, folders: ["INBOX"] }]);
    expect(runAccounts("single", null, ["INBOX"], [])).toEqual([]);
    const queue = [
      { provider: "gmail", email: "a@gmail.com", credentials: source, folders: [folder("virtual_calendar", "Calendar", true), folder("INBOX", "INBOX", false)] },
      { provider: "imap", email: "", credentials: { ...source, user: "csv@example.com" }, folders: undefined as never },
      { provider: "imap", email: "c@example.com", credentials: source, folders: [folder("INBOX", "INBOX")] },
    ];
    expect(runAccounts("batch", null, [], queue).map((a) => [a.label, a.folders])).toEqual([
      ["a@gmail.com", ["virtual_calendar"]],
      ["csv@example.com", []],
      ["c@example.com", []],
    ]);
  });
});

describe("the road and arguments of an account", () => {
  const ready = { ...defaultTargetState(), isAuthenticated: true, resultData: { server: "t.example.com", port: 993, user: "t@example.com", pass: "tp", useSsl: true, tenantId: null, clientId: null, clientSecret: null } };

  it.each([
    ["export", "thunderbird", defaultTargetState(), { kind: "export", format: "pdf", path: "/out" }],
    ["migration", "thunderbird", defaultTargetState(), { kind: "refused", message: "Please detect or select a Thunderbird profile path first." }],
    ["migration", "thunderbird", { ...defaultTargetState(), thunderbirdPath: "/tb" }, { kind: "export", format: "thunderbird", path: "/tb" }],
    ["migration", "gmail", defaultTargetState(), { kind: "refused", message: "Please login to the target account first" }],
    ["migration", "imap", ready, { kind: "migration", target: ready.resultData }],
  ] as const)("%s tab, target %s", (tab, target, state, road) => {
    expect(runRoad(tab, target, state, "pdf", "/out")).toEqual(road);
  });

  it("prefixes the connection fields, leaves out what a block lacks and trims the label", () => {
    const account = { label: "anna@example.com", credentials: { ...source, refreshToken: "rt" }, folders: ["INBOX"] };
    const filters = buildFilterSettings(defaultOptions(), { sourceUser: "anna@example.com", targetUser: "t@example.com" });
    expect(migrationArgs(account, { server: "t", port: 143, user: "t@example.com", pass: "x", useSsl: false }, "  Label ", filters)).toEqual({
      sourceServer: "imap.example.com",
      sourcePort: 993,
      sourceUser: "anna@example.com",
      sourcePass: "pw",
      sourceSsl: true,
      sourceTenantId: null,
      sourceClientId: null,
      sourceClientSecret: null,
      sourceRefreshToken: "rt",
      targetServer: "t",
      targetPort: 143,
      targetUser: "t@example.com",
      targetPass: "x",
      targetSsl: false,
      folders: ["INBOX"],
      targetLabel: "Label",
      filters,
    });
    const e = exportArgs({ ...account, credentials: source }, "eml", "/out", filters);
    expect(Object.keys(e)).toEqual(["sourceServer", "sourcePort", "sourceUser", "sourcePass", "sourceSsl", "sourceTenantId", "sourceClientId", "sourceClientSecret", "folders", "format", "outputPath", "filters"]);
  });
});

describe("the progress panel", () => {
  it.each([
    ["export", false, { current: 0, total: 1, folder: "Initializing...", is_running: true }, "Initializing..."],
    ["export", false, { current: 0, total: 5, folder: "", is_running: true }, "Initializing..."],
    ["export", false, { current: 1, total: 2, folder: "INBOX", is_running: true }, "Exporting INBOX"],
    ["migration", false, { current: 3, total: 9, folder: "Sent", is_running: true }, "Migrating Sent"],
    // The record names the folder by its raw id; the title reads its name.
    ["migration", false, { current: 1, total: 9, folder: "&ZeVnLIqe-", is_running: true }, "Migrating 日本語"],
    ["export", false, { current: 0, total: 9, folder: "INBOX/Entw&APw-rfe", is_running: true }, "INBOX/Entwürfe"],
    ["export", true, { current: 3, total: 9, folder: "Sent", is_running: true }, "Export Paused"],
    ["migration", true, { current: 3, total: 9, folder: "Sent", is_running: true }, "Migration Paused"],
  ] as const)("%s tab, paused %s: %j reads %s", (tab, paused, p, title) => {
    expect(progressTitle(tab, paused, p)).toBe(title);
  });

  it("fills the bar to current / total, full past the total, and writes the time taken", () => {
    expect([barPercent(1, 2), barPercent(3, 2), barPercent(0, 0), barPercent(0, 4)]).toEqual([50, 100, 0, 0]);
    expect([elapsedText(0), elapsedText(65_400), elapsedText(3_726_000)]).toEqual(["0m 00s", "1m 05s", "1h 02m 06s"]);
  });
});

describe("the screen's run state", () => {
  const run = (actions: ExportAction[]) => actions.reduce(exportReducer, initialExportState());
  const p = (current: number, is_running = true) => ({ current, total: 2, folder: "INBOX", is_running });

  it("starts with the placeholder and keeps start disabled until the loop has ended, even after an export error", () => {
    const started = run([{ type: "runStarted", now: 5 }]);
    expect(started).toMatchObject({ running: true, loopActive: true, progress: { current: 0, total: 1, folder: "Initializing..." } });
    const afterError = exportReducer(started, { type: "exportError" });
    expect(afterError.running).toBe(false);
    expect(canStartRun(afterError)).toBe(false);
    const reopened = exportReducer(afterError, { type: "progress", progress: p(1), now: 9 });
    expect(reopened.running).toBe(true);
    const ended = exportReducer(reopened, { type: "runEnded", results: null });
    expect(ended).toMatchObject({ running: false, loopActive: false, progress: null, results: [] });
    expect(canStartRun(ended)).toBe(true);
  });

  it("shows a run it did not start and clears it when the back end says it has ended", () => {
    const seen = run([{ type: "progress", progress: p(1), now: 7, check: true }]);
    expect(seen).toMatchObject({ running: true, loopActive: false, startedAt: 7 });
    expect(canStartRun(seen)).toBe(false);
    // A check that finds it still going changes nothing but the record.
    expect(exportReducer(seen, { type: "progress", progress: p(2), now: 8, check: true })).toMatchObject({ running: true, progress: p(2) });
    for (const check of [true, false]) {
      expect(exportReducer(seen, { type: "progress", progress: p(2, false), now: 8, check })).toMatchObject({ running: false, progress: null });
    }
    // The screen's own run ends through its loop, not through a check.
    const own = run([{ type: "runStarted", now: 1 }, { type: "progress", progress: p(2, false), now: 2 }]);
    expect(own).toMatchObject({ running: true, progress: p(2, false) });
  });

  it("ignores tab, format and target changes while a run is going, and keeps a batch summary until dismissed", () => {
    const going = run([{ type: "runStarted", now: 1 }, { type: "tab", tab: "migration" }, { type: "format", format: "eml" }, { type: "target", target: "imap" }]);
    expect(going).toMatchObject({ tab: "export", format: "pdf", target: "gmail" });
    const summary = exportReducer(going, { type: "runEnded", results: [{ email: "a", status: "success" }] });
    expect(summary.results).toHaveLength(1);
    expect(exportReducer(summary, { type: "dismissSummary" }).results).toEqual([]);
  });
});

describe("what a run says at its end", () => {
  const p = (current: number, total: number) => ({ current, total, folder: "INBOX", is_running: false });
  const target = { ...source, user: "tom@target.example" };
  it.each([
    [{ kind: "export", format: "eml", path: "/home/anna/Desktop/Zentaro_Backup" } as const, p(3019, 3019), "", "3019 messages exported to /home/anna/Desktop/Zentaro_Backup."],
    [{ kind: "export", format: "pdf", path: "/out" } as const, p(1, 1), "", "1 message exported to /out."],
    [{ kind: "export", format: "pdf", path: "/out" } as const, null, "", "0 messages exported to /out."],
    [{ kind: "migration", target } as const, p(40, 40), "  Zentaro_Migration ", "40 messages copied to tom@target.example under Zentaro_Migration."],
    [{ kind: "migration", target } as const, p(2, 2), "", "2 messages copied to tom@target.example."],
  ])("%o", (road, done, label, line) => {
    expect(successText(road, done, label)).toBe(`Operation completed successfully!\n${line}`);
  });
  it("a stop says how far the run came", () => {
    expect(stoppedText("migration", p(803, 3019))).toBe("Migration stopped: 803 of 3019 messages copied.");
    expect(stoppedText("export", p(1, 1))).toBe("Export stopped: 1 of 1 message exported.");
    expect(stoppedText("export", null)).toBe("Export stopped: 0 messages exported.");
  });
  it("the placeholder shows no counter", () => {
    expect(progressCounter(PLACEHOLDER_PROGRESS)).toBeNull();
    expect(progressCounter({ ...PLACEHOLDER_PROGRESS })).toBe("0 / 1");
  });
});

describe("a reconnect event", () => {
  it.each([
    [{ side: "target", try: 2, of: 6 }, "Target connection lost: reconnecting, try 2 of 6..."],
    [{ side: "source", try: 1, of: 6 }, "Source connection lost: reconnecting, try 1 of 6..."],
    [{ side: "source", try: 3 }, "Source connection lost: reconnecting, try 3..."],
  ])("%o", (payload, text) => {
    const r = readReconnect(payload);
    expect(r && reconnectText(r)).toBe(text);
  });
  it.each([[{ side: "target", try: 0, of: 6 }], [null], ["x"], [{ side: "target" }]])("%o ends it", (payload) => {
    expect(readReconnect(payload)).toBeNull();
  });
});
