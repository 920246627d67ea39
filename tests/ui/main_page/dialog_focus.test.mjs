// Every dialog holds the keyboard while it is open: the focus moves into it,
// Tab and Shift+Tab go round its own controls and never reach the page behind
// it, the page behind is inert, Escape gives the focus back to the control
// that opened it, and Return presses its default button.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startPages } from "../harness/pages.mjs";
import { eventually, mainPage } from "../harness/main_page.mjs";
import { openExportScreen } from "../harness/export_screen.mjs";

let pages;
before(async () => (pages = await startPages()));
after(async () => pages?.stop());

/** Where the focus is, seen from the dialog named `label`. */
const focusIn = (page, label) =>
  page.evaluate((label) => {
    const dialog = document.querySelector(`[role="dialog"][aria-label="${label}"]`);
    const a = document.activeElement;
    const controls = dialog
      ? [...dialog.querySelectorAll("button, input, select, textarea, a[href], [tabindex]")].filter(
          (el) => !el.matches(":disabled") && el.tabIndex >= 0 && el.getClientRects().length > 0,
        )
      : [];
    const behind = dialog ? [...document.querySelectorAll("button, input, select, textarea, a[href]")].filter((el) => !dialog.contains(el)) : [];
    return {
      open: dialog !== null,
      inside: dialog !== null && dialog.contains(a),
      at: controls.indexOf(a),
      controls: controls.length,
      behindInert: behind.every((el) => el.closest("[inert]") !== null),
    };
  }, label);

/**
 * Opens the dialog with `open` (the focus on its opener), checks the focus
 * went in, that Tab and Shift+Tab stay inside and go round every control,
 * and, when `opener` is given, that Escape closes it and gives the focus back.
 */
async function expectFocusHeld(page, label, open, opener) {
  await open();
  await eventually(async () => assert.equal((await focusIn(page, label)).inside, true, `${label}: focus moved in`));
  const first = await focusIn(page, label);
  assert.ok(first.controls > 0, `${label}: has controls`);
  assert.equal(first.behindInert, true, `${label}: the page behind is inert`);
  for (const key of ["Tab", "Shift+Tab"]) {
    const seen = new Set();
    for (let i = 0; i < first.controls + 2; i++) {
      await page.keyboard.press(key);
      const now = await focusIn(page, label);
      assert.equal(now.inside, true, `${label}: ${key} ${i + 1} stays in the dialog`);
      seen.add(now.at);
    }
    assert.equal(seen.size, first.controls, `${label}: ${key} reaches every control`);
  }
  if (!opener) return;
  await page.keyboard.press("Escape");
  await eventually(async () => assert.equal((await focusIn(page, label)).open, false, `${label}: closed`));
  await eventually(async () => assert.equal(await opener.evaluate((el) => el === document.activeElement), true, `${label}: focus back on its opener`));
}

/** Focuses a control and presses Return on it, as a keyboard user opens a dialog. */
const pressOn = (control) => async () => {
  await control.focus();
  await control.press("Enter");
};

test("the title bar's dialogs and the backup-type choice hold the focus; Return presses About's OK and Confirm Exit's exit", async () => {
  const { page, bridge } = await pages.open("/index.html");
  const m = mainPage(page);
  await expectFocusHeld(page, "Select Archive/Backup Type", async () => {});
  await m.chooseMode("single");

  for (const [label, button] of [
    ["Technical Documentation", "Help"],
    ["About Zentaro", "Info"],
    ["Confirm Exit", "Close"],
  ]) {
    const opener = page.locator("header.header").getByRole("button", { name: button, exact: true });
    await expectFocusHeld(page, label, pressOn(opener), opener);
  }

  // Return right after opening: About's OK closes it, Confirm Exit's default ends the program.
  const info = page.locator("header.header").getByRole("button", { name: "Info", exact: true });
  await pressOn(info)();
  await eventually(async () => assert.equal((await focusIn(page, "About Zentaro")).inside, true));
  await page.keyboard.press("Enter");
  await eventually(async () => assert.equal((await focusIn(page, "About Zentaro")).open, false));
  await pressOn(page.locator("header.header").getByRole("button", { name: "Close", exact: true }))();
  await eventually(async () => assert.equal((await focusIn(page, "Confirm Exit")).inside, true));
  await page.keyboard.press("Enter");
  await eventually(async () => assert.deepEqual(await bridge.commands("exit_app"), ["exit_app"]));
  await page.context().close();
});

test("the settings screen's dialogs hold the focus; Return in the schedule saves it and starts no run", async () => {
  const { page, bridge, x } = await openExportScreen(pages, {
    replies: { get_scheduled_jobs: { ok: true, value: [] }, add_scheduled_job: { ok: true, value: null }, run_export: { hold: true } },
  });
  const schedule = page.getByRole("button", { name: "Schedule", exact: true });
  const manage = page.getByRole("button", { name: "Manage", exact: true });
  await expectFocusHeld(page, "Schedule Migration", pressOn(schedule), schedule);
  await expectFocusHeld(page, "Active Schedules", pressOn(manage), manage);

  // In the time field Return presses "Save Schedule", the dialog's default; nothing behind it runs.
  await pressOn(schedule)();
  await page.getByLabel("Preferred Time").focus();
  await page.keyboard.press("Enter");
  await eventually(async () => assert.equal((await bridge.callsOf("add_scheduled_job")).length, 1));
  assert.equal((await focusIn(page, "Schedule Migration")).open, false);
  assert.deepEqual(await bridge.callsOf("run_export"), []);

  // The export-errors dialog, opened by an event during a run, holds it too.
  await x.runButton.click();
  await eventually(async () => assert.equal(await bridge.heldCount("run_export"), 1));
  await bridge.emit("export-error", "Could not write INBOX/1.eml: No space left on device");
  await expectFocusHeld(page, "Export Error", async () => {});
  await page.keyboard.press("Enter");
  await eventually(async () => assert.equal((await focusIn(page, "Export Error")).open, false));
  await page.context().close();
});

test("the folders screen's dialogs hold the focus; Return in a filter field applies the filters", async () => {
  const { page } = await pages.open("/index.html", {
    replies: {
      fetch_emails: { ok: true, value: [{ id: "7", from: "Ann <a@x.example>", subject: "Hello", date: "Mon, 1 Jan 2024 10:00:00 +0000", size: "1 KB" }] },
      fetch_email_details: { ok: true, value: { body_html: null, body_text: "Hi", attachments: [] } },
    },
  });
  const m = mainPage(page);
  await m.chooseMode("single");
  await m.signIn({ user: "anna@example.com" });
  await m.next.click();
  await m.expectScreen("preview");

  const filters = page.getByTestId("filter-button");
  await expectFocusHeld(page, "Advanced Filters", pressOn(filters), filters);
  const row = page.getByTestId("message-row").first();
  await expectFocusHeld(page, "Message Preview", () => row.click(), null);
  await page.keyboard.press("Escape");

  await pressOn(filters)();
  await page.locator('[role="dialog"] [name="sender"]').fill("ann");
  await page.keyboard.press("Enter");
  await eventually(async () => assert.equal((await focusIn(page, "Advanced Filters")).open, false));
  assert.equal(await filters.getAttribute("data-active"), "true");
  await page.context().close();
});
