// Scheduling from the settings screen: the schedule dialog's cron texts and
// summaries, the ScheduledJob objects for an export, an IMAP target and
// Thunderbird, and the list of active schedules with its removal and reload.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { screenshot, startPages } from "../harness/pages.mjs";
import { eventually } from "../harness/main_page.mjs";
import { DEFAULT_FILTERS, OUTPUT, SOURCE, openExportScreen } from "../harness/export_screen.mjs";

let pages;
before(async () => (pages = await startPages()));
after(async () => pages?.stop());

function dialogOf(page) {
  const dialog = page.getByRole("dialog", { name: "Schedule Migration" });
  return {
    dialog,
    summary: () => dialog.getByTestId("schedule-summary").textContent(),
    frequency: (f) => dialog.getByRole("button", { name: f, exact: true }).click(),
    save: () => dialog.getByRole("button", { name: "Save Schedule" }).click(),
  };
}

async function scheduledJobs(bridge, n = 1) {
  return eventually(async () => {
    const calls = await bridge.callsOf("add_scheduled_job");
    assert.equal(calls.length, n);
    return calls.map((c) => c.args.job);
  });
}

test("the schedule dialog: cron expressions and summaries, the cron guide, choices kept between openings", async () => {
  const { page, bridge, x } = await openExportScreen(pages);
  await x.format("pdf").click();
  await page.getByRole("button", { name: "Schedule" }).click();
  const d = dialogOf(page);
  await d.dialog.waitFor();
  assert.equal(await d.summary(), "Task will run daily at 00:00.");
  assert.equal(await d.dialog.getByTestId("schedule-summary").locator("b").textContent(), "daily");

  await d.frequency("Weekly");
  assert.deepEqual(await d.dialog.getByLabel("Day of Week").locator("option").allTextContents(), [
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday",
  ]);
  await d.dialog.getByLabel("Day of Week").selectOption("Saturday");
  await d.dialog.getByLabel("Preferred Time").fill("18:45");
  assert.equal(await d.summary(), "Task will run weekly at 18:45 on Saturday.");
  await d.frequency("Monthly");
  for (const [day, text] of [["11", "11th"], ["22", "22nd"], ["23", "23rd"], ["31", "31st"]]) {
    await d.dialog.getByLabel("Day of Month").fill(day);
    assert.equal(await d.summary(), `Task will run monthly at 18:45 on the ${text} of the month.`);
  }
  // A day the scheduler would refuse cannot be saved.
  await d.dialog.getByLabel("Day of Month").fill("32");
  assert.equal(await d.dialog.getByRole("button", { name: "Save Schedule" }).isEnabled(), false);
  await d.dialog.getByLabel("Day of Month").fill("22");

  await d.frequency("Custom");
  assert.equal(await d.summary(), "Task will run custom based on cron: 0 0 0 * * *.");
  assert.equal(await d.dialog.getByText("Format: second minute hour day month weekday").count(), 1);
  await d.dialog.getByText("Cron Expression", { exact: true }).hover();
  assert.match(await page.getByTestId("cron-guide").textContent(), /^Cron Expression GuideOrder of Fields \(6 total\):SecMinHourDayMonthDayOfWeekCommon Examples:0 0 10 \* \* \*Every Day at 10:00 AM0 0 12 1 \* \*1st of Month at 12:00 PM\* means "Every" \(e\.g\., \* in Hour means every hour\)$/);
  await screenshot(page, "schedule-dialog-light.png");

  // Cancel keeps the choices; Monthly again shows the last day.
  await d.dialog.getByRole("button", { name: "Cancel" }).click();
  assert.equal(await d.dialog.count(), 0);
  await page.getByRole("button", { name: "Schedule" }).click();
  await d.frequency("Monthly");
  assert.equal(await d.summary(), "Task will run monthly at 18:45 on the 22nd of the month.");
  await d.save();
  const [job] = await scheduledJobs(bridge);
  assert.equal(job.cron_expression, "0 45 18 22 * *");
  assert.equal(job.frequency, "Monthly");
  assert.equal(await d.dialog.count(), 0);
  await x.expectAlert("Migration scheduled successfully! (Monthly)");
  await page.context().close();
});

test("an export job, a migration job into an IMAP target and a Thunderbird job", async () => {
  const { page, bridge, x } = await openExportScreen(pages, {
    replies: { detect_thunderbird_path: { ok: true, value: "/home/anna/.thunderbird/p/Mail/Local Folders" } },
  });
  await x.format("pdf").click();
  await page.getByRole("button", { name: "Schedule" }).click();
  await dialogOf(page).save();
  const [exportJob] = await scheduledJobs(bridge);
  assert.match(exportJob.id, /^anna@example\.com_\d{13}$/);
  const { id, ...rest } = exportJob;
  assert.deepEqual(rest, {
    cron_expression: "0 0 0 * * *",
    frequency: "Daily",
    source_config: SOURCE,
    target_config: null,
    folders: ["INBOX"],
    filters: { ...DEFAULT_FILTERS, sourceUser: SOURCE.user, targetUser: null, targetPath: OUTPUT },
    format: "pdf",
    output_path: OUTPUT,
    target_label: "Zentaro_Migration",
    is_export: true,
  });
  await x.expectAlert("Migration scheduled successfully! (Daily)");

  // Into an IMAP target: the label as typed, the format of the export tab.
  await x.tab("migration").click();
  await x.target("imap").click();
  const card = page.getByTestId("target-card");
  await card.locator('[name="imapServer"]').fill("imap.target.example");
  await card.locator('[name="email"]').fill("tom@target.example");
  await card.locator('[name="password"]').fill("tpw");
  await page.getByTestId("target-connect").click();
  await page.getByTestId("target-status").waitFor();
  await page.getByLabel("Destination", { exact: true }).fill(" Old_Mailbox_Sync ");
  await page.getByRole("button", { name: "Schedule" }).click();
  await dialogOf(page).frequency("Weekly");
  await dialogOf(page).save();
  const migrationJob = (await scheduledJobs(bridge, 2))[1];
  assert.notEqual(migrationJob.id, exportJob.id);
  assert.deepEqual(migrationJob.target_config, {
    server: "imap.target.example", port: 993, user: "tom@target.example", pass: "tpw", useSsl: true, tenantId: null, clientId: null, clientSecret: null,
  });
  assert.deepEqual(
    [migrationJob.cron_expression, migrationJob.format, migrationJob.target_label, migrationJob.is_export, migrationJob.filters.targetUser, migrationJob.filters.targetPath],
    ["0 0 0 * * 2", "pdf", " Old_Mailbox_Sync ", false, "tom@target.example", null],
  );

  await x.target("thunderbird").click();
  await page.getByRole("button", { name: "Detect Default Folder" }).click();
  await page.getByTestId("target-status").waitFor();
  await page.getByRole("button", { name: "Schedule" }).click();
  await dialogOf(page).save();
  const tbJob = (await scheduledJobs(bridge, 3))[2];
  assert.deepEqual(
    [tbJob.target_config, tbJob.format, tbJob.output_path, tbJob.is_export, tbJob.filters.targetUser, tbJob.filters.targetPath],
    [null, "thunderbird", "/home/anna/.thunderbird/p/Mail/Local Folders", true, null, null],
  );
  await page.context().close();
});

test("a refused job and batch mode are told by alerts", async () => {
  const refused = await openExportScreen(pages, { replies: { add_scheduled_job: { ok: false, value: "ParseSchedule" } } });
  await refused.x.format("eml").click();
  await refused.page.getByRole("button", { name: "Schedule" }).click();
  await dialogOf(refused.page).frequency("Custom");
  await refused.page.getByLabel("Cron Expression").fill("every day");
  await dialogOf(refused.page).save();
  await refused.x.expectAlert("Failed to schedule: ParseSchedule");
  assert.equal((await refused.bridge.callsOf("add_scheduled_job"))[0].args.job.cron_expression, "every day");
  await refused.page.context().close();

  const batch = await openExportScreen(pages, { mode: "batch", accounts: ["anna@example.com"] });
  await batch.x.format("eml").click();
  await batch.page.getByRole("button", { name: "Schedule" }).click();
  await dialogOf(batch.page).save();
  await batch.x.expectAlert("Scheduling is currently only supported for single account mode.");
  assert.deepEqual(await batch.bridge.callsOf("add_scheduled_job"), []);
  await batch.page.context().close();
});

const JOBS = [
  {
    id: "anna@example.com_1765894800123",
    cron_expression: "0 0 9 * * 2",
    frequency: "Weekly",
    source_config: { user: "anna@example.com" },
    target_config: null,
    folders: ["INBOX", "Sent", "Drafts", "Archive", "Spam", "Trash", "Notes"],
    filters: DEFAULT_FILTERS,
    format: "mbox",
    output_path: "/home/anna/Desktop/Zentaro_Backup",
    target_label: "Zentaro_Migration",
    is_export: true,
    last_run: "2026-12-15 09:00:00",
    last_status: "Failed",
  },
  {
    id: "anna@example.com_1765894800999",
    cron_expression: "0 30 14 * * *",
    frequency: "Daily",
    source_config: { user: "anna@example.com" },
    target_config: { user: "tom@target.example" },
    folders: ["INBOX"],
    filters: DEFAULT_FILTERS,
    format: "pst",
    output_path: "",
    target_label: "Zentaro_Migration",
    is_export: false,
    last_run: null,
    last_status: null,
  },
];

test("active schedules: cards, removal with confirmation, a refused removal, and a reload on schedules-updated", async () => {
  const { page, bridge, x } = await openExportScreen(pages, {
    replies: { get_scheduled_jobs: { hold: true }, remove_scheduled_job: { ok: false, value: "Job not found" } },
  });
  await page.getByRole("button", { name: "Manage" }).click();
  const dialog = page.getByRole("dialog", { name: "Active Schedules" });
  await eventually(async () => assert.match(await dialog.getByTestId("schedules-body").textContent(), /Loading tasks\.\.\./));
  await bridge.release("get_scheduled_jobs", { ok: true, value: [] });
  await eventually(async () => assert.equal((await dialog.getByTestId("schedules-body").textContent()).trim(), "No active schedules found"));
  await dialog.getByRole("button", { name: "Close" }).last().click();

  await bridge.setReply("get_scheduled_jobs", { ok: true, value: JOBS });
  await page.getByRole("button", { name: "Manage" }).click();
  const cards = dialog.getByTestId("job-card");
  await eventually(async () => assert.equal(await cards.count(), 2));
  assert.deepEqual(await dialog.getByTestId("job-title").allTextContents(), ["Export to MBOX", "Cloud-to-Cloud Migration"]);
  const first = cards.nth(0);
  assert.equal(await first.getByTestId("job-badge").textContent(), "Last: Failed");
  assert.match(await first.getByTestId("job-badge").getAttribute("class"), /red/);
  assert.deepEqual(await first.getByTestId("job-folder").allTextContents(), ["INBOX", "Sent", "Drafts", "Archive", "Spam"]);
  assert.equal(await first.getByTestId("job-more").textContent(), "+2 more");
  assert.match(await first.textContent(), /Weekly \| 0 0 9 \* \* 2Last: Failed2026-12-15 09:00:00/);
  assert.match(await first.textContent(), /Sourceanna@example\.comLocal Path\/home\/anna\/Desktop\/Zentaro_Backup/);
  const second = cards.nth(1);
  assert.equal(await second.getByTestId("job-badge").count(), 0);
  assert.match(await second.textContent(), /Sourceanna@example\.comTargettom@target\.example/);
  assert.match(await dialog.textContent(), /Ensure the application remains running in the background for tasks to execute\./);
  await screenshot(page, "active-schedules-light.png");

  // A refused removal keeps the card asking; Cancel brings the remove button back.
  await second.getByRole("button", { name: "Remove Schedule" }).click();
  await second.getByRole("button", { name: "Confirm" }).click();
  await x.expectAlert("Failed to remove job: Job not found");
  assert.equal(await second.getByRole("button", { name: "Confirm" }).count(), 1);
  await second.getByRole("button", { name: "Cancel" }).click();
  assert.equal(await second.getByRole("button", { name: "Remove Schedule" }).count(), 1);
  await bridge.setReply("remove_scheduled_job", { ok: true, value: null });
  await second.getByRole("button", { name: "Remove Schedule" }).click();
  await second.getByRole("button", { name: "Confirm" }).click();
  await eventually(async () => assert.equal(await cards.count(), 1));
  assert.deepEqual((await bridge.callsOf("remove_scheduled_job")).map((c) => c.args), [{ id: JOBS[1].id }, { id: JOBS[1].id }]);

  // The end of a scheduled run reloads the list, open or closed.
  await bridge.setReply("get_scheduled_jobs", { ok: true, value: [{ ...JOBS[0], last_status: "Success", last_run: "2026-12-16 09:00:00" }] });
  await bridge.emit("schedules-updated", null);
  await eventually(async () => assert.equal(await first.getByTestId("job-badge").textContent(), "Last: Success"));
  assert.match(await first.getByTestId("job-badge").getAttribute("class"), /green/);
  const loads = (await bridge.callsOf("get_scheduled_jobs")).length;
  await dialog.getByRole("button", { name: "Close" }).last().click();
  await bridge.emit("schedules-updated", null);
  await eventually(async () => assert.equal((await bridge.callsOf("get_scheduled_jobs")).length, loads + 1));
  await page.context().close();
});

test("screenshots of the schedule dialogs in the dark theme", async () => {
  const { page } = await openExportScreen(pages, { storage: { theme: "dark" }, replies: { get_scheduled_jobs: { ok: true, value: JOBS } } });
  await page.locator('[data-format="eml"]').click();
  await page.getByRole("button", { name: "Schedule" }).click();
  await dialogOf(page).frequency("Weekly");
  await screenshot(page, "schedule-dialog-dark.png");
  await page.getByRole("dialog", { name: "Schedule Migration" }).getByRole("button", { name: "Cancel" }).click();
  await page.getByRole("button", { name: "Manage" }).click();
  await page.getByTestId("job-card").first().waitFor();
  await screenshot(page, "active-schedules-dark.png");
  await page.context().close();
});

test("the list names folders as a person reads them and Escape closes it", async () => {
  const raw = ["Tom &- Jerry", "INBOX/Entw&APw-rfe", "&ZeVnLIqe-"];
  const { page } = await openExportScreen(pages, { replies: { get_scheduled_jobs: { ok: true, value: [{ ...JOBS[0], folders: raw }] } } });
  await page.getByRole("button", { name: "Manage" }).click();
  const dialog = page.getByRole("dialog", { name: "Active Schedules" });
  await eventually(async () => assert.deepEqual(await dialog.getByTestId("job-folder").allTextContents(), ["Tom & Jerry", "INBOX/Entwürfe", "日本語"]));
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  await page.context().close();
});

test("Escape closes the schedule dialog without scheduling; its choices stay for the next opening", async () => {
  const { page, bridge, x } = await openExportScreen(pages);
  await x.format("eml").click();
  await page.getByRole("button", { name: "Schedule" }).click();
  const d = dialogOf(page);
  await d.frequency("Weekly");
  await page.keyboard.press("Escape");
  await d.dialog.waitFor({ state: "detached" });
  assert.deepEqual(await bridge.callsOf("add_scheduled_job"), []);
  await page.getByRole("button", { name: "Schedule" }).click();
  assert.match(await d.summary(), /weekly/);
  await page.context().close();
});
