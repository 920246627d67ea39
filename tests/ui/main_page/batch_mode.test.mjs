// The main page in Batch Backup mode: sign-ins fill the queue, the batch
// queue screen removes entries one by one and clears them, and Next and Back
// follow the batch rules.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startPages } from "../harness/pages.mjs";
import { BASE_REPLIES } from "../harness/export_screen.mjs";
import { FOLDERS, eventually, mainPage } from "../harness/main_page.mjs";

let pages;
before(async () => (pages = await startPages()));
after(async () => pages?.stop());

const openMain = () => pages.open("/index.html", { replies: { login_imap: { ok: true, value: FOLDERS } } });

const queueRows = async (page) =>
  page.getByTestId("queue-rows").locator("tr").evaluateAll((rows) =>
    rows.map((r) => [...r.querySelectorAll("td")].slice(0, 3).map((td) => td.innerText.replace(/\s+/g, " ").trim())),
  );

test("sign-ins fill the queue once per address; rows are removed one by one and cleared", async () => {
  const { page, bridge, errors } = await openMain();
  const m = mainPage(page);
  await m.chooseMode("batch");
  await m.expectScreen("auth");
  await m.expectStatus("Add accounts to batch queue");
  await m.expectNext("disabled");

  await m.signIn({ user: "anna@example.com", server: "imap.one.example", port: "993" });
  await m.expectScreen("auth"); // a batch sign-in stays on the sign-in screen
  await m.expectNext("enabled");
  await m.signIn({ user: "ben@example.com", server: "imap.two.example", port: "143", useSsl: false });
  await m.signIn({ user: "anna@example.com", server: "imap.other.example", port: "993" }); // already queued
  await m.signIn({ user: "chris@example.org", server: "mail.example.org", port: "993" });
  assert.equal((await bridge.callsOf("login_imap")).length, 4);

  await m.next.click();
  await m.expectScreen("batch");
  await m.expectStatus("Total Accounts: 3");
  await m.expectBack("enabled");
  await m.expectNext("enabled");
  assert.equal(await page.getByTestId("queue-count").textContent(), "3");
  assert.deepEqual(await queueRows(page), [
    ["IMAP", "anna@example.com", "imap.one.example:993 SSL SECURED"],
    ["IMAP", "ben@example.com", "imap.two.example:143 UNSECURED"],
    ["IMAP", "chris@example.org", "mail.example.org:993 SSL SECURED"],
  ]);
  assert.deepEqual(
    await page.getByTestId("queue-rows").locator("img").evaluateAll((imgs) => imgs.map((i) => new URL(i.src).pathname)),
    ["/imap.svg", "/imap.svg", "/imap.svg"],
  );

  // Row 2 of 3 goes, exactly that one.
  await page.getByRole("button", { name: "Remove ben@example.com" }).click();
  await m.expectStatus("Total Accounts: 2");
  assert.deepEqual((await queueRows(page)).map((r) => r[1]), ["anna@example.com", "chris@example.org"]);

  // The last row of a one-row queue gives the empty state.
  await page.getByRole("button", { name: "Remove chris@example.org" }).click();
  await m.expectStatus("Total Accounts: 1");
  await page.getByRole("button", { name: "Remove anna@example.com" }).click();
  await m.expectStatus("Total Accounts: 0");
  await page.getByTestId("queue-empty").waitFor();
  assert.equal(await page.getByTestId("queue-rows").count(), 0);
  await m.expectNext("disabled");

  // Go to Authentication leads back to the sign-in screen.
  await page.getByRole("button", { name: "Go to Authentication" }).click();
  await m.expectScreen("auth");
  // The queue is empty, but the provider shown still holds its last sign-in,
  // which the sign-in screen offers again as the pending one.
  await m.expectNext("enabled");

  await m.signIn({ user: "dora@example.com" });
  await m.signIn({ user: "emil@example.com" });
  await m.next.click();
  await m.expectScreen("batch");
  await m.expectStatus("Total Accounts: 2");
  await page.getByRole("button", { name: "Clear All" }).click();
  await m.expectStatus("Total Accounts: 0");
  await page.getByTestId("queue-empty").waitFor();
  await m.expectNext("disabled");
  assert.deepEqual(await bridge.protocolErrors(), []);
  assert.deepEqual(errors, []);
  await page.context().close();
});

test("batch Next and Back: preview needs a selected folder, export goes back to the queue", async () => {
  const { page, bridge } = await openMain();
  const m = mainPage(page);
  await m.chooseMode("batch");
  await m.signIn({ user: "anna@example.com" });
  await m.signIn({ user: "ben@example.com" });
  await m.next.click();
  await m.expectScreen("batch");

  // Back from the queue goes to auth, and Next from there straight to the queue.
  await m.back.click();
  await m.expectScreen("auth");
  await m.next.click();
  await m.expectScreen("batch");

  await m.next.click();
  await m.expectScreen("preview");
  await m.expectStatus("Source: IMAP");
  await m.expectNext("disabled");
  await m.toggleFolder("Sent", "folders-1");
  await m.expectNext("enabled");
  await m.toggleFolder("INBOX", "folders-0");

  await m.next.click();
  await m.expectScreen("export");
  await m.expectStatus("Configure export settings");
  await m.expectNext("hidden");
  const selectionLog = (await bridge.logs()).find((l) => l.message.startsWith("User selected"));
  assert.equal(selectionLog.message, "User selected 2 folders for processing.");

  // Back from export skips the preview; Back from preview skips the queue.
  await m.back.click();
  await m.expectScreen("batch");
  await m.next.click();
  await m.expectScreen("preview");
  assert.equal(await m.folderChecked("Sent", "folders-1"), true);
  await m.back.click();
  await m.expectScreen("auth");

  // The same account again: one entry, the first, with its folder marks kept.
  await m.signIn({ user: "anna@example.com", server: "imap.elsewhere.example" });
  await m.next.click();
  await m.expectScreen("batch");
  await m.expectStatus("Total Accounts: 2");
  assert.deepEqual((await queueRows(page))[0], ["IMAP", "anna@example.com", "imap.example.com:993 SSL SECURED"]);
  await m.next.click();
  assert.equal(await m.folderChecked("INBOX", "folders-0"), true);

  // In batch mode no authentication record is written.
  assert.equal((await bridge.logs()).filter((l) => l.message.startsWith("User authenticated")).length, 0);
  await page.context().close();
});

test("a queue of imported accounts only goes on from the folders screen, and each run takes every folder", async () => {
  const csv =
    "Email,Password,IMAP_Server,Port,Security(SSL/TLS),Provider_ID(gmail/office365/imap)\n" +
    "anna@example.com,pw1,imap.example.com,993,SSL,imap\nben@example.com,pw2,imap.example.com,143,None,imap\n";
  const { page, bridge } = await pages.open("/index.html", {
    replies: {
      ...BASE_REPLIES,
      "shell.dialog.open": { ok: true, value: "/home/anna/accounts.csv" },
      "shell.fs.read_text_file": { ok: true, value: csv },
      fetch_emails: { ok: true, value: [] },
    },
  });
  page.on("dialog", (d) => d.accept().catch(() => {}));
  const m = mainPage(page);
  await m.chooseMode("batch");
  await page.getByRole("button", { name: "Bulk Import" }).click();
  await m.throughQueueToPreview();
  // No folder list to tick: Next goes on all the same.
  await m.expectNext("enabled");
  await m.next.click();
  await m.expectScreen("export");
  await page.locator('[data-format="eml"]').click();
  await page.getByTestId("run-button").click();
  const runs = await eventually(async () => {
    const calls = await bridge.callsOf("run_export");
    assert.equal(calls.length, 2);
    return calls;
  });
  assert.deepEqual(runs.map((r) => [r.args.sourceUser, r.args.folders]), [["anna@example.com", []], ["ben@example.com", []]]);
  await page.context().close();
});
