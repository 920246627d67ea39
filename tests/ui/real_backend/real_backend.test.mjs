// The preview screen against the real back end: the pages run in Chromium,
// and their mail commands are relayed to the real dispatcher through
// corvane-cli, which signs in to a private Dovecot seeded by the fixture
// program. A page of real messages renders, the next page follows, and a
// message opens with its body, attachment preview and download.
import assert from "node:assert/strict";
import { spawn, execFile } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, test } from "node:test";
import { screenshot, startPages } from "../harness/pages.mjs";
import { eventually, mainPage } from "../harness/main_page.mjs";

const CLI = process.env.CORVANE_CLI;
const FIXTURE = process.env.CORVANE_MAILBOX_FIXTURE;
const RELAYED = ["login_imap", "fetch_emails", "fetch_email_details", "get_attachment_preview", "download_attachment"];
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

let pages;
let fixture;
let mailbox;
const root = mkdtempSync(join(tmpdir(), "corvane-real-backend-"));
const home = join(root, "home");
mkdirSync(join(home, "Downloads"), { recursive: true });

before(async () => {
  assert.ok(CLI && FIXTURE, "CORVANE_CLI and CORVANE_MAILBOX_FIXTURE must name the programs");
  fixture = spawn(FIXTURE, [], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: fixture.stdout });
  mailbox = await new Promise((resolve, reject) => {
    lines.once("line", (line) => resolve(JSON.parse(line)));
    fixture.once("exit", (code) => reject(new Error(`the mailbox fixture ended with ${code}`)));
  });
  pages = await startPages();
});

after(async () => {
  await pages?.stop();
  fixture?.stdin.end();
  await new Promise((r) => (fixture && fixture.exitCode === null ? fixture.once("exit", r) : r()));
  rmSync(root, { recursive: true, force: true });
});

/** One command through the real dispatcher: its JSON value, or its error text. */
function relay(cmd, args) {
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, ".config"), XDG_DATA_HOME: join(home, ".local", "share") };
  return new Promise((resolve) => {
    execFile(CLI, ["--data-dir", join(root, "data"), "call", cmd, JSON.stringify(args)], { env, maxBuffer: 64 << 20 }, (err, stdout) => {
      const text = stdout.replace(/\n$/, "");
      if (!err) resolve({ ok: true, value: JSON.parse(text) });
      else resolve({ ok: false, value: text || String(err) });
    });
  });
}

async function openRelayed() {
  const opened = await pages.open("/index.html");
  const { page } = opened;
  await page.exposeFunction("__relayCommand", relay);
  await page.evaluate((names) => {
    for (const name of names) window.__standin.setReply(name, (args) => window.__relayCommand(name, args));
  }, RELAYED);
  return opened;
}

const messageSubjects = (page) =>
  page.getByTestId("message-row").evaluateAll((rows) => rows.map((r) => r.querySelectorAll("td")[1].innerText));

test("a page of real messages, the next page, and a message with its attachment", async () => {
  const { page, bridge, context, errors } = await openRelayed();
  const tracker = [];
  await context.route(/tracker\.example/, (route) => {
    tracker.push(route.request().url());
    return route.abort();
  });
  const m = mainPage(page);
  await m.chooseMode("single");
  await m.signIn({ server: mailbox.host, port: String(mailbox.port), user: mailbox.user, pass: mailbox.pass, useSsl: false });
  await m.next.click();
  await m.expectScreen("preview");

  // The tree from the server's own delimiter, in the server's order; its first folder opens first.
  await eventually(async () =>
    assert.deepEqual(await page.getByTestId("folders").getByTestId("folder-label").allTextContents(), ["Archive", "INBOX", "Work"]),
  );
  assert.equal(await page.locator('[data-folder-id="INBOX"]').getByTestId("folder-count").textContent(), "61");
  await page.getByTestId("list-empty").waitFor({ timeout: 60000 });
  assert.equal(await page.getByTestId("list-empty").textContent(), "No emails found in this folder");
  await page.locator('[data-folder-id="INBOX"]').click();

  // The newest page first: the report, then Note 60 down to Note 12.
  await eventually(async () => assert.equal((await messageSubjects(page)).length, 50), 60000);
  const first = await messageSubjects(page);
  assert.deepEqual(first.slice(0, 3), ["Quarterly report with chart", "Note 60", "Note 59"]);
  const cells = await page.getByTestId("message-row").first().locator("td").allInnerTexts();
  assert.deepEqual(cells.slice(0, 3), ["Quarterly Desk <desk@example.com>", "Quarterly report with chart", "2 Jan 2024\n09:30"]);
  assert.match(cells[3], /^\d+ B$/);
  await screenshot(page, "real-backend-preview-light.png");

  await page.getByTestId("message-list").evaluate((el) => el.scrollTo({ top: el.scrollHeight, behavior: "instant" }));
  await eventually(async () => assert.equal((await messageSubjects(page)).length, 61), 60000);
  assert.equal((await messageSubjects(page)).at(-1), "Note 1");
  await page.getByTestId("list-end").waitFor();
  assert.deepEqual(
    (await bridge.callsOf("fetch_emails")).map((c) => [c.args.folder, c.args.offset, c.args.limit]),
    [
      ["Archive", 0, 50],
      ["INBOX", 0, 50],
      ["INBOX", 50, 50],
    ],
  );

  // The report opens with its HTML body in the sandboxed frame.
  await page.getByTestId("message-list").evaluate((el) => el.scrollTo({ top: 0, behavior: "instant" }));
  await page.getByTestId("message-row").first().click();
  const frameEl = page.locator('iframe[title="Email Content"]');
  await frameEl.waitFor({ timeout: 60000 });
  const frame = page.frames().find((f) => f !== page.mainFrame());
  await eventually(async () => assert.equal(await frame.locator("#body").textContent(), "The figures are in the chart."));
  assert.notEqual(await frame.title(), "script ran");
  assert.deepEqual(tracker, []);
  assert.deepEqual(await page.getByTestId("attachment-name").allTextContents(), ["chart.png"]);
  assert.equal(await page.getByTestId("attachment-meta").textContent(), `${Buffer.from(PNG, "base64").length} B • png`);

  // Preview and download of the attachment, fetched again from the server each time.
  await page.getByTestId("attachment").first().click();
  const img = page.getByTestId("attachment-preview").locator('img[alt="preview"]');
  await img.waitFor({ timeout: 60000 });
  assert.equal(await img.getAttribute("src"), `data:image/png;base64,${PNG}`);
  await page.getByRole("button", { name: "Download chart.png" }).click();
  await eventually(async () => assert.equal(await page.getByTestId("message-status").textContent(), "Saved to Downloads: chart.png"), 60000);
  const saved = join(home, "Downloads", "chart.png");
  assert.ok(existsSync(saved), "the attachment was not saved");
  assert.deepEqual(readFileSync(saved), Buffer.from(PNG, "base64"));
  await screenshot(page, "real-backend-message-light.png");
  await page.getByRole("button", { name: "Close", exact: true }).last().click();
  await page.getByRole("button", { name: "Toggle Theme" }).click();
  await screenshot(page, "real-backend-preview-dark.png");
  await page.getByTestId("message-row").first().click();
  await page.frameLocator('iframe[title="Email Content"]').locator("#body").waitFor({ timeout: 60000 });
  await screenshot(page, "real-backend-message-dark.png");

  assert.deepEqual(errors, []);
  await page.context().close();
});
