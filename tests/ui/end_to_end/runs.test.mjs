// A migration and an export started from the pages, in Chromium, over a
// bridge that relays to the real dispatcher (corvane-cli serve), between two
// users of the private Dovecot: the source sign-in, the folder choice, the run
// with its progress events, and the success texts.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, test } from "node:test";
import { screenshot, startPages } from "../harness/pages.mjs";
import { eventually, mainPage } from "../harness/main_page.mjs";
import { exportScreen } from "../harness/export_screen.mjs";
import { RELAY_SCRIPT, startRelay } from "../harness/relay_bridge.mjs";

const RUN_WAIT_MS = 90_000;

let pages, peer, dovecot, relay, tmp;

function startPeer() {
  const child = spawn(process.env.CORVANE_DOVECOT_PEER, [], { stdio: ["pipe", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    child.on("error", reject);
    child.on("exit", (code) => reject(new Error(`the Dovecot peer ended with ${code}`)));
    createInterface({ input: child.stdout }).once("line", (line) => resolve({ child, info: JSON.parse(line) }));
  });
}

before(async () => {
  tmp = mkdtempSync(join(tmpdir(), "corvane-e2e-"));
  mkdirSync(join(tmp, "Desktop"));
  ({ child: dovecot, info: peer } = await startPeer());
  relay = startRelay({ cli: process.env.CORVANE_CLI, dataDir: join(tmp, "data"), desktop: join(tmp, "Desktop") });
  await relay.started;
  pages = await startPages();
});

after(async () => {
  await pages?.stop();
  relay?.stop();
  dovecot?.stdin.end();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

function filesUnder(dir) {
  return readdirSync(dir, { withFileTypes: true, recursive: true }).filter((e) => e.isFile()).map((e) => join(e.parentPath ?? e.path, e.name));
}

test("an export and a migration started from the page finish with their success texts", async (t) => {
  let shown = null;
  t.after(async () => {
    if (t.passed === false && shown) await screenshot(shown, "end-to-end-failure.png").catch(() => {});
    if (t.passed === false) console.error(`sent: ${relay.sent.join(" ")}\ncorvane-cli serve said:\n${relay.stderr.slice(-40).join("\n")}`);
  });
  const { page, errors } = await pages.open("/index.html", { bridgeScript: RELAY_SCRIPT, beforeLoad: (p) => relay.attach(p) });
  shown = page;
  const alerts = [];
  page.on("dialog", (d) => {
    alerts.push(d.message());
    void d.accept();
  });
  const m = mainPage(page);
  const x = exportScreen(page, alerts);
  await m.chooseMode("single");
  await m.signIn({ server: peer.host, port: String(peer.port), user: peer.source.user, pass: peer.source.pass, useSsl: false });
  await m.next.click();
  await m.expectScreen("preview");
  await eventually(() => m.toggleFolder("INBOX"));
  await m.next.click();
  await m.expectScreen("export");
  const output = join(tmp, "Desktop", "Zentaro_Backup");
  await eventually(async () => assert.equal(await page.getByLabel("Output Path").inputValue(), output));

  // Export to eml files.
  await x.format("eml").click();
  await x.runButton.click();
  const exported = `Operation completed successfully!\n2 messages exported to ${output}.`;
  await eventually(() => x.expectAlert(exported), RUN_WAIT_MS);
  await x.expectIdle();
  const written = filesUnder(output).filter((f) => f.endsWith(".eml"));
  assert.equal(written.length, 2, `files: ${JSON.stringify(filesUnder(output))}`);
  assert.ok(written.some((f) => f.includes("First from the page")));
  const exportProgress = relay.events.filter((e) => e.event === "migration-progress").map((e) => e.payload);
  assert.deepEqual(exportProgress.map((p) => [p.current, p.total, p.folder]), [[1, 2, "INBOX"], [2, 2, "INBOX"]]);
  await screenshot(page, "end-to-end-export-done-light.png");

  // Migration into the second user, signed in on the target card.
  await x.tab("migration").click();
  await x.target("imap").click();
  const card = page.getByTestId("target-card");
  await card.locator('[name="imapServer"]').fill(peer.host);
  await card.locator('[name="imapPort"]').fill(String(peer.port));
  await card.locator('[name="imapSsl"]').uncheck();
  await card.locator('[name="email"]').fill(peer.target.user);
  await card.locator('[name="password"]').fill(peer.target.pass);
  await page.getByTestId("target-connect").click();
  await eventually(async () => assert.equal(await page.getByTestId("target-status").textContent(), `Authenticated as ${peer.target.user}Logout`), 30_000);
  await page.getByLabel("Destination", { exact: true }).fill("Page_Migration");
  relay.events.length = 0;
  await x.runButton.click();
  const migrated = `Operation completed successfully!\n2 messages copied to ${peer.target.user} under Page_Migration.`;
  await eventually(() => x.expectAlert(migrated) && assert.equal(alerts.length, 2), RUN_WAIT_MS);
  await x.expectIdle();
  assert.ok(relay.events.some((e) => e.event === "migration-progress" && e.payload.current === 2 && e.payload.total === 2));
  assert.deepEqual(alerts, [exported, migrated]);
  await screenshot(page, "end-to-end-migration-done-light.png");

  const folders = await relay.call("login_imap", { server: peer.host, port: peer.port, user: peer.target.user, pass: peer.target.pass, useSsl: false });
  const copied = folders.find((f) => f.name.startsWith("Page_Migration") && f.name.endsWith("INBOX"));
  assert.ok(copied, `target folders: ${JSON.stringify(folders)}`);
  assert.equal(copied.count, 2);
  assert.deepEqual(errors, []);
  await page.context().close();
});
