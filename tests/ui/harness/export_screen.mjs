// Handles on the export and migration screen for the browser tests: the way
// there through sign-in and folder choice, its controls, and the page's alerts.
import assert from "node:assert/strict";
import { FOLDERS, eventually, mainPage } from "./main_page.mjs";

export const DESKTOP = "/home/anna/Desktop";
export const OUTPUT = "/home/anna/Desktop/Zentaro_Backup";
export const SOURCE = { server: "imap.example.com", port: 993, user: "anna@example.com", pass: "secret", useSsl: true, tenantId: null, clientId: null, clientSecret: null };

export const DEFAULT_FILTERS = {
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
  splitSizeBytes: 524288000,
  maintainFolderTree: true,
  deltaMigration: false,
};

/** The replies every export-screen test starts from. */
export const BASE_REPLIES = {
  login_imap: { ok: true, value: FOLDERS },
  "shell.path.desktop_dir": { ok: true, value: DESKTOP },
  "shell.path.join": { ok: true, value: OUTPUT },
  get_current_progress: { ok: true, value: { current: 0, total: 0, folder: "", is_running: false } },
};

/**
 * Opens the main page and walks to the export screen: one source account
 * (single mode) or `accounts` queued (batch mode), with the given folders ticked.
 */
export async function openExportScreen(pages, { replies = {}, storage = {}, viewport, mode = "single", accounts = ["anna@example.com"], folders = ["INBOX"] } = {}) {
  const opened = await pages.open("/index.html", { replies: { ...BASE_REPLIES, ...replies }, storage, ...(viewport ? { viewport } : {}) });
  const { page } = opened;
  const alerts = [];
  page.on("dialog", (d) => {
    alerts.push(d.message());
    // A dialog whose page closed in the meantime needs no answer.
    d.accept().catch(() => {});
  });
  const m = mainPage(page);
  await m.chooseMode(mode);
  for (const user of accounts) await m.signIn({ user });
  await m.next.click();
  if (mode === "batch") {
    await m.expectScreen("batch");
    await m.next.click();
  }
  await m.expectScreen("preview");
  for (const f of folders) await m.toggleFolder(f, mode === "batch" ? "folders-0" : "folders");
  await m.next.click();
  await m.expectScreen("export");
  const screen = exportScreen(page, alerts);
  await eventually(async () => assert.equal(await page.getByLabel("Output Path").inputValue(), OUTPUT));
  return { ...opened, m, alerts, x: screen };
}

export function exportScreen(page, alerts) {
  const footer = page.getByTestId("export-footer");
  return {
    footer,
    runButton: page.getByTestId("run-button"),
    tab: (id) => page.locator(`[data-tab="${id}"]`),
    format: (id) => page.locator(`[data-format="${id}"]`),
    target: (id) => page.locator(`[data-target="${id}"]`),
    formatIds: () => page.getByTestId("format-list").locator("[data-format]").evaluateAll((els) => els.map((e) => e.dataset.format)),
    targetIds: () => page.getByTestId("target-list").locator("[data-target]").evaluateAll((els) => els.map((e) => e.dataset.target)),
    check: (label) => page.getByTestId("box-optimization").getByLabel(label, { exact: true }),
    title: () => page.getByTestId("progress-title").textContent(),
    counter: () => page.getByTestId("progress-counter").textContent(),
    async expectAlert(text) {
      await eventually(async () => assert.ok(alerts.includes(text), `alerts: ${JSON.stringify(alerts)}`));
    },
    /** The panel's title and counter; a counter of null: none shown (the run has not reported yet). */
    async expectProgress(title, counter) {
      await eventually(async () => {
        assert.equal(await page.getByTestId("progress-title").textContent(), title);
        if (counter === null) assert.equal(await page.getByTestId("progress-counter").count(), 0, "no counter");
        else assert.equal(await page.getByTestId("progress-counter").textContent(), counter);
      });
    },
    async expectIdle() {
      await eventually(async () => {
        assert.equal(await page.getByTestId("progress-panel").count(), 0, "progress panel gone");
        assert.equal(await page.getByTestId("run-button").count(), 1, "run button back");
      });
    },
  };
}
