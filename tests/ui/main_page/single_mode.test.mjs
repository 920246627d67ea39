// The main page in One to One mode: the start dialog, the screens it leads to,
// Next and Back with the footer's status texts, and the log records.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startPages } from "../harness/pages.mjs";
import { FOLDERS, eventually, mainPage } from "../harness/main_page.mjs";

let pages;
before(async () => (pages = await startPages()));
after(async () => pages?.stop());

const openMain = (options = {}) =>
  pages.open("/index.html", { replies: { login_imap: { ok: true, value: FOLDERS } }, ...options });

test("the backup-type dialog covers the page at start and cannot be dismissed", async () => {
  const { page, bridge, errors } = await openMain();
  const dialog = page.getByRole("dialog", { name: "Select Archive/Backup Type" });
  await dialog.waitFor();
  assert.equal(await dialog.locator("h2").textContent(), "Select Archive/Backup Type");
  assert.match(await dialog.textContent(), /Choose how you want to archive\/backup your emails\./);
  const choices = await dialog.locator("button").allTextContents();
  assert.deepEqual(choices, ["One to OneBackup individual accounts.", "Batch BackupBackup multiple accounts."]);

  // Escape and a click beside it do nothing.
  await page.keyboard.press("Escape");
  await page.mouse.click(15, 15);
  await page.mouse.click(990, 690);
  assert.equal(await dialog.isVisible(), true);

  // It lies above the title bar: the close button cannot be reached.
  await page.getByRole("button", { name: "Close" }).click({ timeout: 300, trial: true }).then(
    () => assert.fail("title bar reachable under the backup-type dialog"),
    () => {},
  );
  // Nor by the keyboard: Tab and Enter reach only the two choices.
  for (let i = 0; i < 12; i++) {
    await page.keyboard.press("Tab");
    const focused = await page.evaluate(() => document.activeElement?.getAttribute("data-testid") ?? document.activeElement?.tagName);
    assert.match(focused, /^(backup-type-(single|batch)|BODY)$/, `focus on ${focused}`);
  }
  assert.deepEqual(await bridge.commands("exit"), []);
  assert.equal(await page.getByRole("dialog", { name: "Confirm Exit" }).count(), 0);

  await mainPage(page).chooseMode("single");
  assert.equal(await dialog.count(), 0);
  assert.deepEqual(errors, []);
  await page.context().close();
});

test("One to One: auth -> preview -> export with Next and Back as the rules say", async () => {
  const { page, bridge, errors } = await openMain();
  const m = mainPage(page);
  await m.chooseMode("single");

  // auth: no Back, Next disabled until a pending login exists.
  await m.expectScreen("auth");
  await m.expectStatus("Select source to begin");
  await m.expectBack("hidden");
  await m.expectNext("disabled");

  await m.signIn({ server: "imap.example.com", port: "993", user: "anna@example.com", pass: "pw-1" });
  const [login] = await bridge.callsOf("login_imap");
  assert.deepEqual(login.args, {
    server: "imap.example.com",
    port: 993,
    user: "anna@example.com",
    pass: "pw-1",
    useSsl: true,
    tenantId: null,
    clientId: null,
    clientSecret: null,
  });
  await m.expectScreen("auth"); // a sign-in alone does not move on in One to One
  await m.expectNext("enabled");

  // Next files the pending login under "imap" (no provider selected) and shows the preview.
  await m.next.click();
  await m.expectScreen("preview");
  await m.expectStatus("Source: IMAP");
  await m.expectBack("enabled");
  // The footer's two side blocks are 140 px wide, and Back and Logs fit into theirs.
  const blocks = await page.locator("footer > div").evaluateAll((els) =>
    els.map((el) => [el.getBoundingClientRect().width, el.scrollWidth]),
  );
  assert.deepEqual([blocks[0][0], blocks[2][0]], [140, 140]);
  assert.ok(blocks[0][1] <= 140, `left block content ${blocks[0][1]} px`);
  await m.expectNext("disabled");
  await m.toggleFolder("Sent");
  await m.expectNext("enabled");
  await m.toggleFolder("Sent");
  await m.expectNext("disabled");
  await m.toggleFolder("INBOX");
  await m.toggleFolder("Archive/2024");
  await m.expectNext("enabled");

  await m.next.click();
  await m.expectScreen("export");
  await m.expectStatus("Configure export settings");
  await m.expectNext("hidden");
  await m.expectBack("enabled");
  // The run takes the ticked folders of the signed-in account.
  await page.locator('[data-format="eml"]').click();
  await page.getByTestId("run-button").click();
  const [run] = await eventually(async () => {
    const calls = await bridge.callsOf("run_export");
    assert.equal(calls.length, 1);
    return calls;
  });
  assert.deepEqual([run.args.sourceUser, run.args.folders], ["anna@example.com", ["INBOX", "Archive/2024"]]);
  await page.getByTestId("run-button").waitFor();

  // Back: export -> preview (marks kept) -> auth.
  await m.back.click();
  await m.expectScreen("preview");
  assert.equal(await m.folderChecked("INBOX"), true);
  await m.back.click();
  await m.expectScreen("auth");
  await m.expectBack("hidden");

  // Next again takes the pending login's folder list afresh: the marks are gone.
  await m.expectNext("enabled");
  await m.next.click();
  await m.expectScreen("preview");
  for (const f of FOLDERS) assert.equal(await m.folderChecked(f.name), false, f.name);
  await m.expectNext("disabled");

  const logs = await bridge.logs();
  assert.deepEqual(
    logs.map((l) => [l.level, l.message]),
    [
      ["info", "App started successfully."],
      ["info", "User authenticated with imap. Folders retrieved: 3"],
      ["info", "User selected 2 folders for processing."],
      ["info", "Format chosen for export: pdf"],
      ["info", "Format chosen for export: eml"],
      ["info", "User clicked execute. Mode: single. Tab: export."],
      ["info", "User authenticated with imap. Folders retrieved: 3"],
    ],
  );
  for (const l of logs) assert.equal(typeof l.location, "string");
  assert.deepEqual(await bridge.protocolErrors(), []);
  assert.deepEqual(errors, []);
  await page.context().close();
});

test("a failed sign-in shows the command's error text and leaves Next disabled", async () => {
  const { page, bridge } = await openMain({
    replies: { login_imap: { ok: false, value: "Login failed: [AUTHENTICATIONFAILED] Invalid credentials" } },
  });
  const m = mainPage(page);
  await m.chooseMode("single");
  await m.selectProvider("imap");
  await m.fillForm({ imapServer: "imap.example.com", email: "anna@example.com", password: "secret" });
  await page.locator("#connect-btn").click();
  await eventually(async () =>
    assert.equal(await page.getByTestId("auth-error").textContent(), "Login failed: [AUTHENTICATIONFAILED] Invalid credentials"),
  );
  await m.expectNext("disabled");
  const errorLogs = (await bridge.logs()).filter((l) => l.level === "error");
  assert.equal(errorLogs.length, 1);
  assert.doesNotMatch(JSON.stringify(errorLogs), /secret/);
  await page.context().close();
});

test("while a run executes Back is disabled and the title bar stays usable", async () => {
  const { page, bridge } = await openMain();
  const m = mainPage(page);
  await m.chooseMode("single");
  await m.signIn({ user: "anna@example.com" });
  await m.next.click();
  await m.toggleFolder("INBOX");
  await m.next.click();
  await m.expectScreen("export");
  await m.expectBack("enabled");

  await bridge.emit("migration-progress", { current: 3, total: 10, folder: "INBOX", is_running: true });
  await m.expectBack("disabled");
  await page.getByRole("button", { name: "Info" }).click();
  await page.getByRole("dialog", { name: "About Zentaro" }).waitFor();
  await page.getByRole("dialog", { name: "About Zentaro" }).getByRole("button", { name: "OK", exact: true }).click();
  await page.getByRole("button", { name: "Minimize" }).click();
  await eventually(async () => assert.deepEqual(await bridge.commands("shell.window"), ["shell.window.minimize"]));

  await bridge.emit("migration-progress", { current: 10, total: 10, folder: "INBOX", is_running: false });
  await m.expectBack("enabled");
  await m.back.click();
  await m.expectScreen("preview");
  await page.context().close();
});

test("Logs opens the log folder; a refusal is only written to the console", async () => {
  const { page, bridge, errors } = await openMain({
    replies: { open_log_folder: { ok: false, value: "No such file or directory (os error 2)" } },
  });
  const consoleErrors = [];
  page.on("console", (msg) => msg.type() === "error" && consoleErrors.push(msg.text()));
  const m = mainPage(page);
  await m.chooseMode("single");
  await page.getByRole("button", { name: "Logs" }).click();
  await eventually(async () => assert.deepEqual(await bridge.callsOf("open_log_folder"), [{ cmd: "open_log_folder", args: {} }]));
  await eventually(async () => assert.match(consoleErrors.join("\n"), /No such file or directory \(os error 2\)/));
  assert.deepEqual(errors, []);
  await page.context().close();
});
