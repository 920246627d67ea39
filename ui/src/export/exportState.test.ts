import { describe, expect, it } from "vitest";
import type { MigrationProgress } from "../commands";
import { DEFAULT_FORMAT, DEFAULT_TARGET } from "./catalog";
import { canStartRun, exportReducer, initialExportState, settingsOf, type ExportAction, type ExportState } from "./exportState";
import { PLACEHOLDER_PROGRESS } from "./run";

const run = (actions: ExportAction[], from: ExportState = initialExportState()): ExportState =>
  actions.reduce(exportReducer, from);
const progress = (current: number, is_running = true): MigrationProgress => ({
  current,
  total: 10,
  folder: "INBOX",
  is_running,
});
const started = run([{ type: "runStarted", now: 1000 }]);

describe("the settings", () => {
  it("start from the defaults, and two screens share no lists", () => {
    const s = initialExportState();
    expect(s).toMatchObject({ tab: "export", format: DEFAULT_FORMAT, target: DEFAULT_TARGET, running: false });
    expect(canStartRun(s)).toBe(true);
    const changed = run([{ type: "options", patch: { excludeAttachments: !s.options.excludeAttachments } }], s);
    expect(changed.options.excludeAttachments).toBe(!s.options.excludeAttachments);
    expect(initialExportState().options).toEqual(s.options);
    expect(initialExportState().results).not.toBe(s.results);
  });

  it("an options change keeps the options it does not name", () => {
    const s = run([
      { type: "options", patch: { removeDuplicates: false } },
      { type: "options", patch: { excludeAttachments: true } },
    ]);
    expect(s.options).toMatchObject({ removeDuplicates: false, excludeAttachments: true });
  });

  it.each<[string, ExportAction, keyof ExportState, unknown]>([
    ["tab", { type: "tab", tab: "migration" }, "tab", "migration"],
    ["format", { type: "format", format: "eml" }, "format", "eml"],
    ["target", { type: "target", target: "imap" }, "target", "imap"],
  ])("the %s changes while idle and holds while a run goes", (_, action, key, value) => {
    expect(exportReducer(initialExportState(), action)[key]).toBe(value);
    expect(exportReducer(started, action)).toBe(started);
  });

  it("choosing the tab that is shown keeps the state as it is", () => {
    const s = initialExportState();
    expect(exportReducer(s, { type: "tab", tab: s.tab })).toBe(s);
  });

  it("each tab keeps a search of its own", () => {
    const s = run([{ type: "search", search: "em" }, { type: "tab", tab: "migration" }, { type: "search", search: "imap" }]);
    expect(s.search).toEqual({ export: "em", migration: "imap" });
  });

  it("opens on the settings kept from the last showing, never on a run", () => {
    const left = run([{ type: "tab", tab: "migration" }, { type: "target", target: "zoho" }, { type: "label", label: "Old" }, { type: "runStarted", now: 1 }]);
    const again = initialExportState(settingsOf(left));
    expect([again.tab, again.target, again.label]).toEqual(["migration", "zoho", "Old"]);
    expect([again.running, again.progress, again.loopActive]).toEqual([false, null, false]);
  });
});

describe("a side that reconnects", () => {
  const notice = { side: "target", tryNumber: 2, of: 6 };
  it("is shown while a run goes, until the side is back or the count moves on", () => {
    const shown = run([{ type: "runStarted", now: 1 }, { type: "progress", progress: progress(3), now: 2 }, { type: "reconnect", reconnect: notice }]);
    expect(shown.reconnect).toEqual(notice);
    expect(run([{ type: "progress", progress: progress(3), now: 3 }], shown).reconnect).toEqual(notice);
    expect(run([{ type: "progress", progress: progress(4), now: 3 }], shown).reconnect).toBeNull();
    expect(run([{ type: "reconnect", reconnect: null }], shown).reconnect).toBeNull();
    expect(run([{ type: "runEnded", results: null }], shown).reconnect).toBeNull();
    expect(run([{ type: "reconnect", reconnect: notice }]).reconnect).toBeNull();
  });
});

describe("a run of this screen", () => {
  it("starts with the placeholder progress, no summary, and no second start", () => {
    const s = run([{ type: "runEnded", results: [{ email: "a@x", status: "success" }] }, { type: "runStarted", now: 5 }]);
    expect(s).toMatchObject({ running: true, paused: false, loopActive: true, startedAt: 5, results: [] });
    expect(s.progress).toBe(PLACEHOLDER_PROGRESS);
    expect(canStartRun(s)).toBe(false);
  });

  it("keeps its view when the back end reports no run until its own loop ends", () => {
    const done = progress(10, false);
    const shown = run([{ type: "progress", progress: done, now: 2000 }], started);
    expect(shown).toMatchObject({ running: true, progress: done });
    // The check that polls the record does not overwrite the view.
    const checked = run([{ type: "progress", progress: done, now: 2000, check: true }], started);
    expect(checked).toBe(started);
  });

  it("an export error ends the running view but not the loop: no new start until it ends", () => {
    const s = run([{ type: "exportError" }], started);
    expect(s.running).toBe(false);
    expect(canStartRun(s)).toBe(false);
    expect(canStartRun(run([{ type: "runEnded", results: null }], s))).toBe(true);
  });

  it.each([
    ["a batch that ran to its end shows its summary", [{ email: "a@x", status: "error", message: "No" }] as const],
    ["a stopped batch shows none", null],
  ])("%s", (_, results) => {
    const s = run(
      [{ type: "paused", paused: true }, { type: "runEnded", results: results ? [...results] : null }],
      started,
    );
    expect(s).toMatchObject({ running: false, paused: false, loopActive: false, progress: null, startedAt: null });
    expect(s.results).toEqual(results ? [...results] : []);
    expect(canStartRun(s)).toBe(true);
    expect(run([{ type: "dismissSummary" }], s).results).toEqual([]);
  });
});

describe("a run that this screen did not start (a scheduled one)", () => {
  it("is shown from its first progress, keeping the time it was first seen", () => {
    const seen = run([{ type: "progress", progress: progress(1), now: 3000 }]);
    expect(seen).toMatchObject({ running: true, startedAt: 3000, loopActive: false });
    expect(canStartRun(seen)).toBe(false);
    const later = run([{ type: "progress", progress: progress(2), now: 9000 }], seen);
    expect(later.startedAt).toBe(3000);
    expect(later.progress?.current).toBe(2);
  });

  it("goes from view when the back end reports no run; an idle screen stays as it is", () => {
    const seen = run([{ type: "progress", progress: progress(1), now: 3000 }]);
    const ended = run([{ type: "progress", progress: progress(10, false), now: 4000 }], seen);
    expect(ended).toMatchObject({ running: false, progress: null, startedAt: null });
    expect(canStartRun(ended)).toBe(true);
    const idle = initialExportState();
    expect(exportReducer(idle, { type: "progress", progress: progress(0, false), now: 1 })).toBe(idle);
  });
});
