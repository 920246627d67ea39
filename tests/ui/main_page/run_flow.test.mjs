// The run of the settings screen: the progress panel fed by "migration-progress",
// pause, resume and stop, the outcome texts, "export-error", the batch loop
// with its summary, a run the screen did not start, and one run at a time.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { screenshot, startPages } from "../harness/pages.mjs";
import { FOLDERS, eventually } from "../harness/main_page.mjs";
import { DEFAULT_FILTERS, OUTPUT, SOURCE, openExportScreen } from "../harness/export_screen.mjs";

let pages;
before(async () => (pages = await startPages()));
after(async () => pages?.stop());

const HOLD = { hold: true };
const progress = (current, total, folder, is_running = true) => ({ current, total, folder, is_running });
const waitHeld = (bridge, cmd, n = 1) => eventually(async () => assert.equal(await bridge.heldCount(cmd), n));
const doneText = (n) => `Operation completed successfully!\n${n} ${n === 1 ? "message" : "messages"} exported to ${OUTPUT}.`;

test("a single export: Initializing..., then the folder with its counts, pause and resume, and the success text", async () => {
  const { page, bridge, m, x, alerts } = await openExportScreen(pages, { replies: { run_export: HOLD } });
  await x.format("eml").click();
  await x.runButton.click();
  await waitHeld(bridge, "run_export");
  await x.expectProgress("Initializing...", null);
  assert.equal(await x.runButton.count(), 0);
  await m.expectBack("disabled");
  assert.equal(await x.tab("migration").isEnabled(), false);
  assert.equal(await x.format("pdf").isEnabled(), false);
  assert.equal(await page.getByLabel("Output Path").isEnabled(), false);

  await bridge.emit("migration-progress", progress(1, 2, "INBOX"));
  await x.expectProgress("Exporting INBOX", "1 / 2");
  assert.equal(await page.getByTestId("progress-bar").evaluate((e) => e.style.width), "50%");
  assert.match(await page.getByTestId("progress-elapsed").textContent(), /^0m \d\ds$/);

  await page.getByRole("button", { name: "Pause Export" }).click();
  await x.expectProgress("Export Paused", "1 / 2");
  // The resume button is a button of its own: no tooltip of the pause button stays on it.
  assert.equal(await page.locator('[title="Pause Export"]').count(), 0);
  assert.equal(await page.locator('[title="Resume Export"]').count(), 1);
  assert.match(await page.getByTestId("progress-bar").getAttribute("class"), /bg-yellow-400/);
  await screenshot(page, "run-paused-light.png");
  await page.getByRole("button", { name: "Resume Export" }).click();
  await x.expectProgress("Exporting INBOX", "1 / 2");
  await bridge.emit("migration-progress", progress(2, 2, "INBOX"));
  await x.expectProgress("Exporting INBOX", "2 / 2");
  await screenshot(page, "run-progress-light.png");

  assert.deepEqual(await bridge.commands("pause"), ["pause_migration"]);
  assert.deepEqual(await bridge.commands("resume"), ["resume_migration"]);
  await bridge.release("run_export", { ok: true, value: null });
  await x.expectAlert(`Operation completed successfully!\n2 messages exported to ${OUTPUT}.`);
  await x.expectIdle();
  await m.expectBack("enabled");
  assert.deepEqual(alerts, [`Operation completed successfully!\n2 messages exported to ${OUTPUT}.`]);
  await page.context().close();
});

test("a failing single run shows the command's text; the Thunderbird target without a profile fails with the page's check", async () => {
  const { page, bridge, x } = await openExportScreen(pages, {
    replies: { run_export: { ok: false, value: "Failed to start ravelin: No such file or directory" } },
  });
  await x.format("eml").click();
  await x.runButton.click();
  await x.expectAlert("Operation failed: Failed to start ravelin: No such file or directory");
  await x.expectIdle();

  await x.tab("migration").click();
  await x.target("thunderbird").click();
  await bridge.clear();
  await x.runButton.click();
  await x.expectAlert("Operation failed: Error: Please detect or select a Thunderbird profile path first.");
  assert.deepEqual(await bridge.callsOf("run_export"), []);
  await page.context().close();
});

test("the export tab exports with its format even while Thunderbird is the chosen target", async () => {
  const { page, bridge, x } = await openExportScreen(pages, { replies: { detect_thunderbird_path: { ok: true, value: "/home/anna/.thunderbird/p.default/Mail/Local Folders" } } });
  await x.tab("migration").click();
  await x.target("thunderbird").click();
  await page.getByRole("button", { name: "Detect Default Folder" }).click();
  await eventually(async () => assert.equal(await page.getByTestId("target-status").textContent(), "Thunderbird Profile: ActiveReset"));
  await x.runButton.click();
  await x.expectAlert("Operation completed successfully!\n0 messages exported to /home/anna/.thunderbird/p.default/Mail/Local Folders.");
  const [tb] = await bridge.callsOf("run_export");
  assert.equal(tb.args.format, "thunderbird");
  assert.equal(tb.args.outputPath, "/home/anna/.thunderbird/p.default/Mail/Local Folders");
  assert.equal(tb.args.filters.targetPath, tb.args.outputPath);

  await x.tab("export").click();
  await x.format("json").click();
  await bridge.clear();
  await x.runButton.click();
  await eventually(async () => assert.equal((await bridge.callsOf("run_export")).length, 1));
  const [plain] = await bridge.callsOf("run_export");
  assert.deepEqual([plain.args.format, plain.args.outputPath], ["json", "/home/anna/Desktop/Zentaro_Backup"]);
  await page.context().close();
});

test("a migration into a signed-in IMAP target sends both accounts, the trimmed label and the target's user", async () => {
  const { page, bridge, x } = await openExportScreen(pages);
  await x.tab("migration").click();
  await x.target("imap").click();
  const card = page.getByTestId("target-card");
  await card.locator('[name="imapServer"]').fill("imap.target.example");
  await card.locator('[name="imapPort"]').fill("143");
  await card.locator('[name="imapSsl"]').uncheck();
  await card.locator('[name="email"]').fill("tom@target.example");
  await card.locator('[name="password"]').fill("tpw");
  await page.getByTestId("target-connect").click();
  await eventually(async () => assert.equal(await page.getByTestId("target-status").textContent(), "Authenticated as tom@target.exampleLogout"));
  await page.getByLabel("Destination", { exact: true }).fill("  Restored_Emails ");
  assert.equal(await page.getByLabel("Destination presets").inputValue(), "");
  await page.getByTestId("box-optimization").getByLabel("Maintain Folder Tree").uncheck();
  await x.runButton.click();
  await x.expectAlert("Operation completed successfully!\n0 messages copied to tom@target.example under Restored_Emails.");
  const [run] = await bridge.callsOf("run_migration");
  assert.deepEqual(run.args, {
    sourceServer: SOURCE.server,
    sourcePort: 993,
    sourceUser: SOURCE.user,
    sourcePass: SOURCE.pass,
    sourceSsl: true,
    sourceTenantId: null,
    sourceClientId: null,
    sourceClientSecret: null,
    targetServer: "imap.target.example",
    targetPort: 143,
    targetUser: "tom@target.example",
    targetPass: "tpw",
    targetSsl: false,
    targetTenantId: null,
    targetClientId: null,
    targetClientSecret: null,
    folders: ["INBOX"],
    targetLabel: "Restored_Emails",
    filters: { ...DEFAULT_FILTERS, maintainFolderTree: false, sourceUser: SOURCE.user, targetUser: "tom@target.example" },
  });
  await page.context().close();
});

test("a batch of three whose second fails runs all three and sums them up; virtual folders go by id", async () => {
  const { page, bridge, x } = await openExportScreen(pages, {
    mode: "batch",
    accounts: ["anna@example.com", "ben@example.com", "cleo@example.com"],
    replies: { login_imap: { ok: true, value: [...FOLDERS, { id: "virtual_calendar", name: "Calendar", count: 2, delimiter: null }] }, run_export: HOLD },
    folders: ["Calendar"],
  });
  await x.format("csv").click();
  await x.runButton.click();
  await waitHeld(bridge, "run_export");
  await eventually(async () => assert.equal(await page.getByTestId("batch-panel").textContent(), "Overall Batch Progress (1 / 3)Current Account: anna@example.com"));
  await bridge.release("run_export", { ok: true, value: null });
  await waitHeld(bridge, "run_export");
  await eventually(async () => assert.match(await page.getByTestId("batch-panel").textContent(), /\(2 \/ 3\)Current Account: ben@example.com/));
  await screenshot(page, "run-batch-light.png");
  await bridge.release("run_export", { ok: false, value: "Login failed: [AUTHENTICATIONFAILED] Invalid credentials" });
  await waitHeld(bridge, "run_export");
  await bridge.release("run_export", { ok: true, value: null });

  const summary = page.getByTestId("batch-summary");
  await summary.waitFor();
  assert.deepEqual(await summary.locator("li").allTextContents(), [
    "anna@example.comSuccess",
    "ben@example.comLogin failed: [AUTHENTICATIONFAILED] Invalid credentials",
    "cleo@example.comSuccess",
  ]);
  assert.equal(await x.runButton.count(), 0, "the summary hides the run button");
  const calls = await bridge.callsOf("run_export");
  assert.deepEqual(calls.map((c) => [c.args.sourceUser, c.args.folders, c.args.filters.sourceUser]), [
    ["anna@example.com", ["virtual_calendar"], "anna@example.com"],
    ["ben@example.com", [], "ben@example.com"],
    ["cleo@example.com", [], "cleo@example.com"],
  ]);
  await page.getByRole("button", { name: "Dismiss Summary" }).click();
  await x.expectIdle();
  await page.context().close();
});

test("stop during the first account of a batch: it counts as done, no other starts, the stop line says how far it came", async () => {
  const { page, bridge, x, alerts } = await openExportScreen(pages, {
    mode: "batch",
    accounts: ["anna@example.com", "ben@example.com"],
    replies: { run_export: HOLD },
  });
  await x.format("eml").click();
  await x.runButton.click();
  await waitHeld(bridge, "run_export");
  await bridge.emit("migration-progress", progress(33, 3019, "INBOX"));
  await x.expectProgress("Exporting INBOX", "33 / 3019");
  await page.getByRole("button", { name: "Stop Export" }).click();
  await eventually(async () => assert.deepEqual(await bridge.commands("stop"), ["stop_migration"]));
  // The back end's record after the command's end holds the count it really reached.
  await page.evaluate(() =>
    window.__standin.setReply("get_current_progress", { ok: true, value: { current: 803, total: 3019, folder: "INBOX", is_running: false } }),
  );
  await bridge.release("run_export", { ok: true, value: null });
  await x.expectIdle();
  assert.equal((await bridge.callsOf("run_export")).length, 1);
  assert.equal(await page.getByTestId("batch-summary").count(), 0);
  assert.deepEqual(alerts, []);
  assert.equal(await page.getByTestId("run-notice").textContent(), "Export stopped: 803 of 3019 messages exported.");
  // The next run starts without it.
  await x.runButton.click();
  await eventually(async () => assert.equal((await bridge.callsOf("run_export")).length, 2));
  assert.equal(await page.getByTestId("run-notice").count(), 0);
  await page.context().close();
});

test("a side that reconnects shows on the panel while it lasts; a stop then tells the last count", async () => {
  const { page, bridge, x } = await openExportScreen(pages, { replies: { run_export: HOLD } });
  await x.format("eml").click();
  await x.runButton.click();
  await waitHeld(bridge, "run_export");
  await bridge.emit("migration-progress", progress(1911, 3019, "Sent"));
  await x.expectProgress("Exporting Sent", "1911 / 3019");
  const line = page.getByTestId("progress-reconnect");
  assert.equal(await line.count(), 0);
  for (const [payload, text] of [
    [{ side: "target", try: 1, of: 6 }, "Target connection lost: reconnecting, try 1 of 6..."],
    [{ side: "target", try: 2, of: 6 }, "Target connection lost: reconnecting, try 2 of 6..."],
    [{ side: "source", try: 1, of: 6 }, "Source connection lost: reconnecting, try 1 of 6..."],
  ]) {
    await bridge.emit("run-reconnect", payload);
    await eventually(async () => assert.equal(await line.textContent(), text));
  }
  // A progress record with the same count leaves it; the side back (try 0) ends it.
  await bridge.emit("migration-progress", progress(1911, 3019, "Sent"));
  assert.equal(await line.count(), 1);
  await bridge.emit("run-reconnect", { side: "source", try: 0, of: 6 });
  await eventually(async () => assert.equal(await line.count(), 0));
  // A count that moves on also ends it (the end notice may come late).
  await bridge.emit("run-reconnect", { side: "target", try: 3, of: 6 });
  await eventually(async () => assert.equal(await line.count(), 1));
  await bridge.emit("migration-progress", progress(1912, 3019, "Sent"));
  await eventually(async () => assert.equal(await line.count(), 0));
  await page.getByRole("button", { name: "Stop Export" }).click();
  await eventually(async () => assert.deepEqual(await bridge.commands("stop"), ["stop_migration"]));
  await bridge.release("run_export", { ok: true, value: null });
  await x.expectIdle();
  // The stand-in's record has no count: the last one heard is told.
  assert.equal(await page.getByTestId("run-notice").textContent(), "Export stopped: 1912 of 3019 messages exported.");
  await page.context().close();
});

test("an export error closes the panel at once, start stays off until the command answers, and no success follows", async () => {
  const { page, bridge, x, alerts } = await openExportScreen(pages, { replies: { run_export: HOLD } });
  await x.format("eml").click();
  await x.runButton.click();
  await waitHeld(bridge, "run_export");
  await bridge.emit("export-error", "Format pst is not supported by this converter");
  const dialog = page.getByTestId("export-errors");
  await dialog.waitFor();
  assert.deepEqual(await dialog.getByTestId("export-error-line").allTextContents(), ["Format pst is not supported by this converter"]);
  assert.match(await dialog.textContent(), /1 error was reported during the run\./);
  await eventually(async () => assert.equal(await page.getByTestId("progress-panel").count(), 0));
  // The command still runs in the back end: a second run cannot start beside it.
  assert.equal(await x.runButton.isEnabled(), false);
  await page.getByTestId("export-errors-ok").click();
  assert.equal(await dialog.count(), 0);
  await bridge.emit("migration-progress", progress(1, 4, "Sent"));
  await x.expectProgress("Exporting Sent", "1 / 4");
  await bridge.release("run_export", { ok: true, value: null });
  await x.expectIdle();
  assert.equal(await x.runButton.isEnabled(), true);
  assert.deepEqual(alerts, []);
  await page.context().close();
});

test("500 export errors of a run open one dialog with their count and the first causes, each once", async () => {
  const { page, bridge, x, alerts } = await openExportScreen(pages, { replies: { run_export: HOLD } });
  await x.format("eml").click();
  await x.runButton.click();
  await waitHeld(bridge, "run_export");
  const cause = "Folder Sent cannot be written: Cannot write a file in /out/Sent: No space left on device";
  await page.evaluate((cause) => {
    for (let i = 1; i <= 497; i++) window.__standin.emit("export-error", `Item ${i} of folder Sent was not converted: bad part`);
    window.__standin.emit("export-error", cause);
    window.__standin.emit("export-error", `Scheduled Export Failed: ${cause}`);
    window.__standin.emit("export-error", cause);
  }, cause);
  const dialog = page.getByTestId("export-errors");
  await eventually(async () => assert.match(await dialog.textContent(), /500 errors were reported during the run\./));
  assert.equal(await page.getByRole("dialog", { name: "Export Error" }).count(), 1);
  assert.deepEqual(await dialog.getByTestId("export-error-line").allTextContents(), [1, 2, 3, 4, 5].map((i) => `Item ${i} of folder Sent was not converted: bad part`));
  assert.equal(await dialog.getByTestId("export-errors-more").textContent(), "and 495 more");
  await screenshot(page, "export-errors-light.png");
  await bridge.release("run_export", { ok: true, value: null });
  await x.expectIdle();
  // The dialog stays until it is dismissed; no message box came at all.
  assert.equal(await dialog.count(), 1);
  await page.keyboard.press("Escape");
  assert.equal(await dialog.count(), 0);
  assert.deepEqual(alerts, []);

  // One cause, told by the converter and by a scheduled run: one line.
  await bridge.emit("export-error", cause);
  await bridge.emit("export-error", `Scheduled Export Failed: ${cause}`);
  await eventually(async () => assert.match(await dialog.textContent(), /2 errors were reported during the run\./));
  assert.deepEqual(await dialog.getByTestId("export-error-line").allTextContents(), [cause]);
  await page.context().close();
});

test("a run the screen did not start: shown when the screen opens, controllable, and cleared when it ends", async () => {
  const { page, bridge, m, x } = await openExportScreen(pages, {
    replies: { get_current_progress: { ok: true, value: progress(4, 9, "Archive/2024") } },
  });
  await x.expectProgress("Exporting Archive/2024", "4 / 9");
  await m.expectBack("disabled");
  assert.equal(await x.runButton.count(), 0);
  await page.getByRole("button", { name: "Pause Export" }).click();
  await x.expectProgress("Export Paused", "4 / 9");
  await page.getByRole("button", { name: "Resume Export" }).click();
  await bridge.setReply("get_current_progress", { ok: true, value: progress(0, 0, "", false) });
  await x.expectIdle();
  await m.expectBack("enabled");
  assert.deepEqual(await bridge.commands("run_"), []);

  // One that starts later shows through its events and ends the same way.
  await bridge.setReply("get_current_progress", { ok: true, value: progress(1, 3, "INBOX") });
  await bridge.emit("migration-progress", progress(1, 3, "INBOX"));
  await x.expectProgress("Exporting INBOX", "1 / 3");
  await bridge.setReply("get_current_progress", { ok: true, value: progress(3, 3, "INBOX", false) });
  await x.expectIdle();
  await page.context().close();
});

test("screenshots of a run in the dark theme", async () => {
  const { page, bridge, x } = await openExportScreen(pages, { storage: { theme: "dark" }, replies: { run_export: HOLD } });
  await x.format("eml").click();
  await x.runButton.click();
  await waitHeld(bridge, "run_export");
  await bridge.emit("migration-progress", progress(7, 12, "INBOX"));
  await x.expectProgress("Exporting INBOX", "7 / 12");
  await screenshot(page, "run-progress-dark.png");
  await page.getByRole("button", { name: "Pause Export" }).click();
  await x.expectProgress("Export Paused", "7 / 12");
  await screenshot(page, "run-paused-dark.png");
  await page.context().close();
});

test("fast runs: the bar follows the counter at once, and the closing message stands over the last counts", async () => {
  const { page, bridge, x, alerts } = await openExportScreen(pages, { replies: { run_export: HOLD } });
  // What the panel shows at the moment the message box opens (it stops the
  // page), and whether a frame was drawn since the counter last changed. A
  // starved page is played by frames that come 300 ms late.
  await page.evaluate(() => {
    const alert = window.alert.bind(window);
    const frameNow = window.requestAnimationFrame.bind(window);
    window.__starved = false;
    window.requestAnimationFrame = (cb) => frameNow((t) => (window.__starved ? setTimeout(() => cb(t), 300) : cb(t)));
    window.__frames = 0;
    window.__counterFrame = -1;
    const tick = () => {
      window.__frames++;
      window.requestAnimationFrame(tick);
    };
    window.requestAnimationFrame(tick);
    const inCounter = (node) => (node.nodeType === 1 ? node : node.parentElement)?.closest('[data-testid="progress-counter"]');
    new MutationObserver((records) => {
      if (records.some((r) => inCounter(r.target))) window.__counterFrame = window.__frames;
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    window.__atAlert = [];
    window.alert = (text) => {
      const bar = document.querySelector('[data-testid="progress-bar"]');
      window.__atAlert.push({
        text,
        counter: document.querySelector('[data-testid="progress-counter"]')?.textContent ?? null,
        bar: bar?.style.width ?? null,
        drawn: window.__frames > window.__counterFrame,
      });
      alert(text);
    };
  });
  // The drawn share of the track, after one frame.
  const drawnShare = () =>
    page.evaluate(async () => {
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const bar = document.querySelector('[data-testid="progress-bar"]');
      return bar.getBoundingClientRect().width / bar.parentElement.getBoundingClientRect().width;
    });
  await x.format("eml").click();

  const runs = [
    // total, counts sent one right after the other, then the last count together with the command's end
    { total: 3004, burst: [1, 1338, 2924], last: 3004 },
    { total: 1, burst: [], last: 1 },
    // The page's process starved: its script runs 30 times slower, its frames come late.
    { total: 1004, burst: [], last: 1004, starved: true },
  ];
  const cdp = await page.context().newCDPSession(page);
  for (const [i, run] of runs.entries()) {
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: run.starved ? 30 : 1 });
    await page.evaluate((starved) => (window.__starved = starved), run.starved === true);
    await x.runButton.click();
    await waitHeld(bridge, "run_export");
    await x.expectProgress("Initializing...", null);
    for (const upTo of run.burst) {
      await page.evaluate(([from, to, total]) => {
        for (let n = from; n <= to; n++) window.__standin.emit("migration-progress", { current: n, total, folder: "INBOX", is_running: true });
      }, [1, upTo, run.total]);
      await x.expectProgress("Exporting INBOX", `${upTo} / ${run.total}`);
      assert.ok(Math.abs((await drawnShare()) - upTo / run.total) < 0.01, `bar at ${upTo} / ${run.total}`);
    }
    await page.evaluate(([last, total, every]) => {
      for (let n = every ? 1 : last; n <= last; n++) window.__standin.emit("migration-progress", { current: n, total, folder: "INBOX", is_running: true });
      window.__standin.release("run_export", { ok: true, value: null, now: true });
    }, [run.last, run.total, run.starved === true]);
    await x.expectAlert(doneText(run.last));
    await eventually(async () => assert.equal(await page.evaluate(() => window.__atAlert.length), i + 1));
    assert.deepEqual((await page.evaluate(() => window.__atAlert))[i], {
      text: doneText(run.last),
      counter: `${run.last} / ${run.total}`,
      bar: "100%",
      drawn: true,
    });
    await x.expectIdle();
  }
  assert.equal(alerts.length, runs.length);
  await page.context().close();
});
