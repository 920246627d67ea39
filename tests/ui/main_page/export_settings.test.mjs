// The export and migration settings screen: the format and target tables with
// their search, the options and the FilterSettings record a run sends, the
// date fields, the split sizes, the formats the converter does not write, and
// the screen in both themes.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { screenshot, startPages } from "../harness/pages.mjs";
import { eventually } from "../harness/main_page.mjs";
import { DEFAULT_FILTERS, OUTPUT, SOURCE, openExportScreen } from "../harness/export_screen.mjs";

let pages;
before(async () => (pages = await startPages()));
after(async () => pages?.stop());

const FORMAT_IDS = ["pst", "pdf", "eml", "emlx", "msg", "mbox", "csv", "png", "doc", "odt", "ott", "html", "json", "txt", "ics", "vcf"];

test("defaults: the first written format chosen, the unwritten ones marked, the Desktop output path, and an export with the default FilterSettings", async () => {
  const { page, bridge, x, errors } = await openExportScreen(pages);
  assert.equal(await page.locator("h1").textContent(), "Export Configuration");
  assert.deepEqual(await x.formatIds(), FORMAT_IDS);
  assert.equal(await x.format("pdf").getAttribute("aria-pressed"), "true");
  assert.equal(await page.getByTestId("format-unwritten").count(), 0);
  assert.equal(await x.runButton.isEnabled(), true);
  const marked = await page.getByTestId("format-list").locator("[data-format]").evaluateAll((els) =>
    els.filter((e) => e.querySelector('[data-testid="format-not-written"]')).map((e) => e.dataset.format),
  );
  assert.deepEqual(marked, ["pst", "msg", "doc", "odt", "ott"]);
  assert.deepEqual(
    await page.getByTestId("format-list").locator("button").allTextContents(),
    FORMAT_IDS.map((f) => f.toUpperCase() + (marked.includes(f) ? "not written" : "")),
  );

  // The converter writes no PST: the page says so and neither starts nor schedules it.
  await x.format("pst").click();
  assert.equal(
    await page.getByTestId("format-unwritten").textContent(),
    " Outlook PST (PST) is not written by this build's converter. Choose another format.",
  );
  assert.equal(await x.runButton.isEnabled(), false);
  assert.equal(await page.getByRole("button", { name: "Schedule" }).isEnabled(), false);
  await x.format("eml").click();
  assert.equal(await page.getByTestId("format-unwritten").count(), 0);
  assert.equal(await x.runButton.textContent(), " Execute Backup");

  await bridge.clear();
  await x.runButton.click();
  await x.expectAlert(`Operation completed successfully!\n0 messages exported to ${OUTPUT}.`);
  const [run] = await bridge.callsOf("run_export");
  assert.deepEqual(run.args, {
    sourceServer: SOURCE.server,
    sourcePort: SOURCE.port,
    sourceUser: SOURCE.user,
    sourcePass: SOURCE.pass,
    sourceSsl: true,
    sourceTenantId: null,
    sourceClientId: null,
    sourceClientSecret: null,
    folders: ["INBOX"],
    format: "eml",
    outputPath: OUTPUT,
    filters: { ...DEFAULT_FILTERS, sourceUser: SOURCE.user, targetPath: OUTPUT },
  });
  const logs = (await bridge.logs()).map((l) => l.message);
  assert.deepEqual(logs, ["User clicked execute. Mode: single. Tab: export."]);
  assert.deepEqual(errors, []);
  await page.context().close();
});

test("the search keeps matching formats and targets, each tab its own; the chosen one stays chosen", async () => {
  const { page, x } = await openExportScreen(pages);
  const search = page.getByTestId("choice-search");
  for (const [text, ids] of [
    ["PST", ["pst"]],
    [".m", ["msg", "mbox"]],
    ["email", ["eml", "emlx"]],
    ["zzz", []],
  ]) {
    await search.fill(text);
    assert.deepEqual(await x.formatIds(), ids, text);
  }
  await page.getByRole("button", { name: "Clear search" }).click();
  assert.deepEqual(await x.formatIds(), FORMAT_IDS);

  await x.tab("migration").click();
  assert.equal(await page.locator("h3", { hasText: "Migration Target" }).count(), 1);
  const all = await x.targetIds();
  assert.equal(all.length, 48);
  assert.deepEqual([all[3], all.at(-1)], ["thunderbird", "imap"]);
  // Each tab has a search of its own.
  await search.fill("thunder");
  assert.deepEqual(await x.targetIds(), ["thunderbird"]);
  await search.fill("mail");
  const mail = await x.targetIds();
  assert.equal(mail[0], "gmail");
  assert.ok(mail.includes("zoho") && mail.includes("amazon_workmail") && !mail.includes("thunderbird"));
  await x.tab("export").click();
  assert.equal(await search.inputValue(), "");
  assert.deepEqual(await x.formatIds(), FORMAT_IDS);
  await search.fill("email");
  assert.deepEqual(await x.formatIds(), ["eml", "emlx"]); // "Email Message"
  assert.equal(await x.format("pst").count(), 0);
  await x.tab("migration").click();
  assert.equal(await search.inputValue(), "mail");
  await x.tab("export").click();
  await search.fill("");
  assert.equal(await x.format("pdf").getAttribute("aria-pressed"), "true");
  await page.context().close();
});

test("every option is sent, hidden ones with their last value; dates as typed; split sizes in bytes", async () => {
  const { page, bridge, x } = await openExportScreen(pages);
  const box = page.getByTestId("box-optimization");
  await x.format("pdf").click();
  await x.check("Save in Single File").check();
  await x.format("mbox").click();
  assert.equal(await box.getByLabel("Save in Single File").count(), 0);
  await x.check("Split PST/MBOX Size").check();
  await page.getByLabel("Split size").fill("1.5");
  await x.check("Exclude Attachments").check();
  await x.check("Remove Duplicates").uncheck();
  await x.check("Delta Migration").check();

  // Dates: the fields follow the check box; typing puts the slashes back.
  const from = page.getByLabel("FROM", { exact: true });
  const to = page.getByLabel("TO", { exact: true });
  assert.equal(await from.isEnabled(), false);
  await page.getByTestId("box-dates").getByLabel("Date Selection").check();
  await from.pressSequentially("12252024");
  assert.equal(await from.inputValue(), "12/25/2024");
  await to.pressSequentially("010325");
  assert.equal(await to.inputValue(), "01/03/25");
  await to.blur();
  assert.equal(await to.inputValue(), "01/03/2025");

  await page.getByLabel("Naming Convention").selectOption("From_Subject_Date");
  assert.deepEqual(await page.getByLabel("Naming Convention").locator("option").allTextContents(), [
    "Original Name",
    "Subject + Date",
    "From + Subject + Date",
    "YYYY-MM-DD + Subject",
  ]);
  await page.getByLabel("Sender").fill("boss@");
  await page.getByLabel("Keywords").fill(" report ");
  await page.getByLabel("Output Path").fill("/srv/backup");

  await x.runButton.click();
  await x.expectAlert("Operation completed successfully!\n0 messages exported to /srv/backup.");
  const [run] = await bridge.callsOf("run_export");
  assert.equal(run.args.format, "mbox");
  assert.equal(run.args.outputPath, "/srv/backup");
  assert.deepEqual(run.args.filters, {
    ...DEFAULT_FILTERS,
    removeDuplicates: false,
    excludeAttachments: true,
    deltaMigration: true,
    combineIntoSingleFile: true,
    splitPstMbox: true,
    splitSizeBytes: 1572864,
    isDateFilterEnabled: true,
    dateFrom: "2024-12-25",
    dateTo: "2025-01-03",
    namingConvention: "From_Subject_Date",
    searchFrom: "boss@",
    searchSubject: " report ",
    sourceUser: SOURCE.user,
    targetPath: "/srv/backup",
  });

  // Split sizes: 0 and letters count as 500; GB multiplies by 2^30.
  const sizes = [];
  for (const [size, unit] of [["0.3", "MB"], ["0", "GB"], ["", "GB"]]) {
    await page.getByLabel("Split size").fill(size);
    await page.getByLabel("Split unit").selectOption(unit);
    await bridge.clear();
    await x.runButton.click();
    const [again] = await eventually(async () => {
      const calls = await bridge.callsOf("run_export");
      assert.equal(calls.length, 1);
      return calls;
    });
    sizes.push(again.args.filters.splitSizeBytes);
    await x.expectIdle();
  }
  assert.deepEqual(sizes, [314572, 536870912000, 536870912000]);
  await page.context().close();
});

test("the migration tab: an unready target shows only its card and a dimmed footer; Thunderbird keeps the footer usable", async () => {
  const { page, bridge, x } = await openExportScreen(pages);
  await x.tab("migration").click();
  assert.equal(await page.getByTestId("target-heading").textContent(), "Connect to Gmail");
  assert.equal(await page.getByTestId("box-optimization").count(), 0);
  assert.equal(await x.runButton.textContent(), " Start Migration");
  assert.equal(await x.footer.getAttribute("inert"), "");
  await x.runButton.click({ timeout: 300, trial: true }).then(
    () => assert.fail("the dimmed footer took a click"),
    () => {},
  );

  // A build without client ids: the browser sign-in of the target is off, in the source form's words.
  for (const [id, name] of [["gmail", "Google"], ["office365", "Office 365"], ["zoho", "Zoho"]]) {
    await x.target(id).click();
    assert.equal(await page.getByTestId("target-oauth-btn").isEnabled(), false, id);
    assert.equal(await page.getByTestId("target-oauth-missing").textContent(), `Sign-in with ${name} is not available in this build.`);
  }
  await x.target("thunderbird").click();
  assert.equal(await page.getByTestId("thunderbird-box").count(), 1);
  assert.equal(await x.footer.getAttribute("inert"), null);
  assert.equal(await x.runButton.isEnabled(), true);

  const logs = (await bridge.logs()).map((l) => l.message).filter((m) => m.includes("chosen"));
  assert.deepEqual(logs, [
    "Format chosen for export: pdf",
    "Email client chosen for migration: gmail",
    "Email client chosen for migration: office365",
    "Email client chosen for migration: zoho",
    "Email client chosen for migration: thunderbird",
  ]);
  await page.context().close();
});

test("screenshots of the settings in both themes", async () => {
  for (const theme of ["light", "dark"]) {
    const { page, x } = await openExportScreen(pages, { storage: { theme } });
    await eventually(async () => assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), theme === "dark"));
    await x.format("mbox").click();
    await x.check("Split PST/MBOX Size").check();
    await screenshot(page, `export-settings-${theme}.png`);
    await x.tab("migration").click();
    await screenshot(page, `export-target-card-${theme}.png`);
    await x.target("thunderbird").click();
    await screenshot(page, `export-thunderbird-${theme}.png`);
    await page.context().close();
  }
});
