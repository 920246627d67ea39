// The preview screen in Chromium with the stand-in bridge: the folder tree
// with its cascading ticks, the message list's paging and its ends, the
// layouts of the virtual folders, late replies, the message dialog with its
// sandboxed body and attachments, and the advanced filters.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { screenshot, startPages } from "../harness/pages.mjs";
import { eventually, mainPage } from "../harness/main_page.mjs";

let pages;
before(async () => (pages = await startPages()));
after(async () => pages?.stop());

const TREE = [
  { id: "INBOX", name: "INBOX", count: 120, delimiter: "/" },
  { id: "INBOX/Work", name: "INBOX/Work", count: 0, delimiter: "/" },
  { id: "INBOX/Work/2024", name: "INBOX/Work/2024", count: 1234, delimiter: "/" },
  { id: "Archive", name: "Archive", count: 0, delimiter: "/" },
  { id: "Projects/Old", name: "Projects/Old", count: 3, delimiter: "/" },
  { id: "virtual_contacts", name: "Contacts", count: 0, delimiter: null },
  { id: "virtual_calendar", name: "Calendar", count: 0, delimiter: null },
  { id: "virtual_tasks", name: "Tasks", count: 0, delimiter: null },
  { id: "virtual_journals", name: "Journals", count: 0, delimiter: null },
];

/**
 * fetch_emails answers like the IMAP road: `counts[folder]` messages, the
 * newest first, ids counting down; virtual folders answer their whole list
 * whatever the offset.
 */
async function serveFolders(page, counts, { delays = {} } = {}) {
  await page.evaluate(
    ([counts, delays]) => {
      window.__standin.setReply("fetch_emails", (args) => {
        const n = counts[args.folder] ?? 0;
        const virtual = args.folder.startsWith("virtual_");
        const first = virtual ? 0 : args.offset;
        const value = [];
        for (let i = first; i < n && value.length < (virtual ? n : args.limit); i++) {
          const id = n - i;
          value.push({
            id: `${args.folder}:${id}`,
            from: `Sender ${id} <s${id}@example.com>`,
            subject: `${args.folder} message ${id}`,
            date: `Mon, ${1 + (id % 28)} Jan 2024 10:${String(id % 60).padStart(2, "0")}:00 +0000`,
            size: virtual ? "0 B" : "2.5 KB",
          });
        }
        return { ok: true, value, delayMs: delays[args.folder] ?? 0 };
      });
    },
    [counts, delays],
  );
}

/** The main page signed in (One to One) and on the preview screen. */
async function openPreview({ folders = TREE, counts = { INBOX: 120 }, replies = {}, delays } = {}) {
  const opened = await pages.open("/index.html", { replies: { login_imap: { ok: true, value: folders }, ...replies } });
  const { page } = opened;
  await serveFolders(page, counts, { delays });
  const m = mainPage(page);
  await m.chooseMode("single");
  await m.signIn({ user: "anna@example.com", pass: "pw-1" });
  await m.next.click();
  await m.expectScreen("preview");
  return { ...opened, m };
}

const CONNECTION = {
  server: "imap.example.com",
  port: 993,
  user: "anna@example.com",
  pass: "pw-1",
  useSsl: true,
  tenantId: null,
  clientId: null,
  clientSecret: null,
};

const rowLabels = (page) => page.getByTestId("folders").getByTestId("folder-label").allTextContents();
const messageIds = (page) => page.getByTestId("message-row").evaluateAll((rows) => rows.map((r) => r.dataset.id));
const offsetsAsked = async (bridge, folder) =>
  (await bridge.callsOf("fetch_emails")).filter((c) => c.args.folder === folder).map((c) => c.args.offset);
const scrollListToEnd = (page) =>
  page.getByTestId("message-list").evaluate((el) => el.scrollTo({ top: el.scrollHeight, behavior: "instant" }));
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

test("unticking a collapsed parent unticks what is below it; a collapsed parent over ticks shows a dash; the run takes what is seen", async () => {
  const { page, bridge, m } = await openPreview({
    replies: { run_export: { ok: true, value: null }, "shell.path.desktop_dir": { ok: true, value: "/d" }, "shell.path.join": { ok: true, value: "/d/Z" } },
  });
  const row = (id) => page.locator(`[data-folder-id="${id}"]`);
  const box = (id) => row(id).locator('input[type="checkbox"]');
  const mixed = (id) => box(id).evaluate((el) => el.indeterminate);
  await row("INBOX/Work").click();
  await row("INBOX/Work/2024").waitFor();
  await m.toggleFolder("INBOX");
  assert.equal(await page.getByTestId("selected-count").textContent(), "3 Selected");
  // Collapsed, then unticked: nothing below it stays ticked out of sight.
  await row("INBOX").getByTestId("folder-chevron").click();
  await eventually(async () => assert.equal(await row("INBOX/Work").count(), 0));
  await m.toggleFolder("INBOX");
  assert.equal(await page.getByTestId("selected-count").count(), 0, "no count left");
  await row("INBOX").getByTestId("folder-chevron").click();
  for (const id of ["INBOX", "INBOX/Work", "INBOX/Work/2024"]) assert.equal(await m.folderChecked(id), false, id);

  // Expanded, a parent unticks alone; collapsed over its ticked children it shows a dash.
  await m.toggleFolder("INBOX");
  await m.toggleFolder("INBOX");
  assert.equal(await page.getByTestId("selected-count").textContent(), "2 Selected");
  assert.equal(await mixed("INBOX"), false);
  await row("INBOX").getByTestId("folder-chevron").click();
  await eventually(async () => assert.equal(await mixed("INBOX"), true));
  assert.equal(await box("INBOX").getAttribute("aria-checked"), "mixed");
  await m.next.click();
  await m.expectScreen("export");
  await page.locator('[data-format="eml"]').click();
  await page.getByTestId("run-button").click();
  await eventually(async () => assert.equal((await bridge.callsOf("run_export")).length, 1));
  assert.deepEqual((await bridge.callsOf("run_export"))[0].args.folders, ["INBOX/Work", "INBOX/Work/2024"]);
  await page.context().close();
});

test("the folder tree: nesting, labels, counts, cascading ticks, rows that open or expand", async () => {
  const { page, bridge, m, errors } = await openPreview();
  // INBOX starts expanded; Work (count 0, with children) is collapsed.
  await eventually(async () => assert.deepEqual(await rowLabels(page), ["INBOX", "Work", "Archive", "Old", "Contacts", "Calendar", "Tasks", "Journals"]));
  const row = (id) => page.locator(`[data-folder-id="${id}"]`);
  assert.equal(await row("INBOX").getByTestId("folder-count").textContent(), "120");
  assert.equal(await row("Archive").getByTestId("folder-count").count(), 0);
  // The first folder of the list is open, with its icon.
  assert.equal(await row("INBOX").getAttribute("data-open"), "true");
  assert.equal(await row("INBOX").locator("img").getAttribute("src"), "/open-folder.svg");
  assert.equal(await row("Archive").locator("img").getAttribute("src"), "/folder.svg");

  // A click on the row of a folder with count 0 and children expands it and does not open it.
  await row("INBOX/Work").click();
  await eventually(async () => assert.deepEqual((await rowLabels(page)).slice(0, 4), ["INBOX", "Work", "2024", "Archive"]));
  assert.equal(await row("INBOX/Work/2024").getByTestId("folder-count").textContent(), (1234).toLocaleString());
  assert.equal(await row("INBOX").getAttribute("data-open"), "true");

  await eventually(async () => assert.equal((await messageIds(page)).length, 50));
  const before = (await bridge.callsOf("fetch_emails")).length;

  // Ticking INBOX ticks everything below it; the open folder and its list stay.
  await m.toggleFolder("INBOX");
  for (const name of ["INBOX", "INBOX/Work", "INBOX/Work/2024"]) assert.equal(await m.folderChecked(name), true, name);
  assert.equal(await m.folderChecked("Archive"), false);
  assert.equal(await page.getByTestId("selected-count").textContent(), "3 Selected");
  // Unticking INBOX leaves its children ticked; ticking a child does not tick its parent.
  await m.toggleFolder("INBOX");
  assert.equal(await m.folderChecked("INBOX"), false);
  assert.equal(await m.folderChecked("INBOX/Work/2024"), true);
  await m.toggleFolder("Projects/Old");
  assert.equal(await page.getByTestId("selected-count").textContent(), "3 Selected");
  await pause(300);
  assert.equal((await bridge.callsOf("fetch_emails")).length, before, "ticking reloads nothing");
  assert.equal(await row("INBOX").getAttribute("data-open"), "true");

  // The chevron collapses without opening; a click on Archive (count 0, no children) opens it.
  await row("INBOX").getByTestId("folder-chevron").click();
  await eventually(async () => assert.deepEqual((await rowLabels(page)).slice(0, 2), ["INBOX", "Archive"]));
  await row("Archive").click();
  await eventually(async () => assert.deepEqual(await offsetsAsked(bridge, "Archive"), [0]));
  await page.getByTestId("list-empty").waitFor();
  assert.equal(await page.getByTestId("list-empty").textContent(), "No emails found in this folder");
  assert.equal(await row("Archive").getAttribute("data-open"), "true");
  assert.deepEqual(errors, []);
  await page.context().close();
});

test("a Gmail-like tree marks All Mail, and its line says it is copied only when ticked alone", async () => {
  const GMAIL = [
    { id: "INBOX", name: "INBOX", count: 30, delimiter: "/", attributes: [] },
    { id: "Work", name: "Work", count: 12, delimiter: "/", attributes: [] },
    { id: "[Gmail]", name: "[Gmail]", count: 0, delimiter: "/", attributes: ["\\Noselect"] },
    { id: "[Gmail]/All Mail", name: "[Gmail]/All Mail", count: 50, delimiter: "/", attributes: ["\\All"] },
    { id: "[Gmail]/Important", name: "[Gmail]/Important", count: 9, delimiter: "/", attributes: ["\\Important"] },
    { id: "[Gmail]/Starred", name: "[Gmail]/Starred", count: 4, delimiter: "/", attributes: ["\\Flagged"] },
  ];
  const { page, errors } = await openPreview({ folders: GMAIL, counts: { INBOX: 30 } });
  const row = (id) => page.locator(`[data-folder-id="${id}"]`);
  await row("[Gmail]").getByTestId("folder-chevron").click();
  await row("[Gmail]/All Mail").waitFor();
  const note =
    "All Mail holds the messages of the other folders once more, so it is left out when other folders are ticked: tick it alone to copy all mail.";
  // The mark stands on All Mail's row alone, and names the rule in its tooltip.
  for (const f of GMAIL) assert.equal(await row(f.id).getByTestId("all-mail-mark").count(), f.id === "[Gmail]/All Mail" ? 1 : 0, f.id);
  assert.equal(await row("[Gmail]/All Mail").getByTestId("all-mail-mark").getAttribute("title"), note);
  assert.equal(await page.getByTestId("all-mail-note").textContent(), note);
  await screenshot(page, "preview-all-mail.png");
  assert.deepEqual(errors, []);
  await page.context().close();

  // A tree without a folder of all mail has neither mark nor line.
  const plain = await openPreview();
  await plain.page.getByTestId("folders").getByTestId("folder-label").first().waitFor();
  assert.equal(await plain.page.getByTestId("all-mail-mark").count(), 0);
  assert.equal(await plain.page.getByTestId("all-mail-note").count(), 0);
  await plain.page.context().close();
});

test("paging: 120 messages come as 50, 50 and 20 while the end of the list is in view", async () => {
  const { page, bridge } = await openPreview({ counts: { INBOX: 120, "Projects/Old": 100000 } });
  await eventually(async () => assert.equal((await messageIds(page)).length, 50));
  const [first] = await bridge.callsOf("fetch_emails");
  assert.deepEqual(first.args, { ...CONNECTION, folder: "INBOX", offset: 0, limit: 50 });
  assert.deepEqual((await messageIds(page)).slice(0, 2), ["INBOX:120", "INBOX:119"]);
  // Nothing more is asked while the end of the list is out of view.
  await pause(400);
  assert.deepEqual(await offsetsAsked(bridge, "INBOX"), [0]);
  assert.equal(await page.getByTestId("list-end").count(), 0);

  await scrollListToEnd(page);
  await eventually(async () => assert.equal((await messageIds(page)).length, 100));
  await scrollListToEnd(page);
  await eventually(async () => assert.equal((await messageIds(page)).length, 120));
  assert.deepEqual(await offsetsAsked(bridge, "INBOX"), [0, 50, 100]);
  assert.equal(await page.getByTestId("list-end").textContent(), "No more messages in this folder");
  await scrollListToEnd(page);
  await pause(300);
  assert.deepEqual(await offsetsAsked(bridge, "INBOX"), [0, 50, 100]);

  // Date above time, the size, the mail columns.
  const cells = await page.getByTestId("message-row").first().locator("td").allInnerTexts();
  assert.deepEqual(cells, ["Sender 120 <s120@example.com>", "INBOX message 120", "9 Jan 2024\n10:00", "2.5 KB"]);
  assert.deepEqual(await page.locator("thead th").allTextContents(), ["From", "Subject", "Date", "Size"]);

  // A folder of 100 000 messages: one page per scroll to the end, never the whole folder.
  await page.locator('[data-folder-id="Projects/Old"]').click();
  await eventually(async () => assert.equal((await messageIds(page)).length, 50));
  assert.equal((await messageIds(page))[0], "Projects/Old:100000");
  for (let n = 100; n <= 200; n += 50) {
    await scrollListToEnd(page);
    await eventually(async () => assert.equal((await messageIds(page)).length, n));
  }
  await pause(300);
  assert.deepEqual(await offsetsAsked(bridge, "Projects/Old"), [0, 50, 100, 150]);
  await page.context().close();
});

test("virtual folders: their columns, one request for a whole list, and the end of paging", async () => {
  const { page, bridge } = await openPreview({
    counts: { virtual_contacts: 50, virtual_calendar: 7, virtual_tasks: 3, virtual_journals: 2 },
  });
  const layouts = [
    ["virtual_contacts", ["Name", "Email / Details", "Company", "Size"], 50],
    ["virtual_calendar", ["Event Title", "Start Date", "Location", "Size"], 7],
    ["virtual_tasks", ["Task Description", "Status", "Due Date", "Size"], 3],
    ["virtual_journals", ["Journal Entry", "Category", "Date", "Size"], 2],
  ];
  for (const [folder, headings, n] of layouts) {
    await page.locator(`[data-folder-id="${folder}"]`).click();
    await eventually(async () => assert.equal((await messageIds(page)).length, n, folder));
    assert.deepEqual(await page.locator("thead th").allTextContents(), headings);
    await page.getByTestId("list-end").waitFor();
    // The list stays in view (it is short, or scrolled to its end): still one request.
    await scrollListToEnd(page);
    await pause(400);
    assert.deepEqual(await offsetsAsked(bridge, folder), [0], folder);
  }
  const contact = await page.getByTestId("message-row").first().locator("td").allInnerTexts();
  await page.locator('[data-folder-id="virtual_calendar"]').click();
  await eventually(async () => assert.equal((await messageIds(page)).length, 7));
  const event = await page.getByTestId("message-row").first().locator("td").allInnerTexts();
  assert.deepEqual(event, ["virtual_calendar message 7", "8 Jan 2024", "Default Location", ""]);
  assert.equal(contact.length, 4);
  await page.context().close();
});

test("a failed page shows its error once and is asked again only on Try again", async () => {
  const { page, bridge } = await openPreview({ counts: { INBOX: 120 } });
  await eventually(async () => assert.equal((await messageIds(page)).length, 50));
  await bridge.setReply("fetch_emails", { ok: false, value: "No Response: Mailbox is locked" });
  await scrollListToEnd(page);
  await page.getByTestId("list-error").waitFor();
  assert.match(await page.getByTestId("list-error").textContent(), /^No Response: Mailbox is locked/);
  await pause(600);
  assert.deepEqual(await offsetsAsked(bridge, "INBOX"), [0, 50]);
  assert.equal((await messageIds(page)).length, 50, "the loaded list stays");
  assert.equal(await page.getByTestId("list-empty").count(), 0);

  await serveFolders(page, { INBOX: 120 });
  await page.getByRole("button", { name: "Try again" }).click();
  await eventually(async () => assert.equal((await messageIds(page)).length, 100));
  assert.equal(await page.getByTestId("list-error").count(), 0);
  assert.deepEqual(await offsetsAsked(bridge, "INBOX"), [0, 50, 50]);

  // A first page that fails leaves the list empty and shows the text.
  await bridge.setReply("fetch_emails", { ok: false, value: "Login failed: [AUTHENTICATIONFAILED] no" });
  await page.locator('[data-folder-id="Archive"]').click();
  await page.getByTestId("list-error").waitFor();
  assert.equal((await messageIds(page)).length, 0);
  await pause(400);
  assert.deepEqual(await offsetsAsked(bridge, "Archive"), [0]);
  await page.context().close();
});

test("a late reply for an earlier folder never fills the list of the open one", async () => {
  const { page, bridge } = await openPreview({ counts: { INBOX: 120, "Projects/Old": 3 }, delays: { INBOX: 1500 } });
  await page.getByText("Fetching Messages...").waitFor();
  await page.locator('[data-folder-id="Projects/Old"]').click();
  await eventually(async () => assert.deepEqual(await messageIds(page), ["Projects/Old:3", "Projects/Old:2", "Projects/Old:1"]));
  // INBOX's page arrives afterwards and is dropped.
  await eventually(async () => assert.deepEqual(await offsetsAsked(bridge, "INBOX"), [0]));
  await pause(1800);
  assert.deepEqual(await messageIds(page), ["Projects/Old:3", "Projects/Old:2", "Projects/Old:1"]);
  await page.context().close();
});

const HTML_BODY =
  "<h1>Quarterly report</h1>" +
  '<p id="text">Numbers inside.</p>' +
  '<script>document.body.dataset.ran = "1"; fetch("http://127.0.0.1:9/script-ran");</script>' +
  '<img src="x.png" onerror="fetch(\'http://127.0.0.1:9/onerror-ran\')">' +
  '<img src="https://remote.example/track.gif" alt="tracker">' +
  '<div style="background:url(https://remote.example/bg.png)">styled</div>' +
  '<form action="https://remote.example/post"><input name="q"><button id="send">Send</button></form>';

const ATTACHMENTS = [
  { filename: "photo.png", mime_type: "image/png", size: 1536 },
  { filename: "report.pdf", mime_type: "application/pdf", size: 1048576 },
  { filename: "notes", mime_type: "text", size: 0 },
  { filename: "photo.png", mime_type: "image/png", size: 99 },
];
const PNG_1PX = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

test("the message dialog: sandboxed body, no script, no remote load until asked, attachments", async () => {
  const { page, bridge, context, errors } = await openPreview({
    counts: { INBOX: 3 },
    replies: {
      fetch_email_details: { ok: true, value: { body_html: HTML_BODY, body_text: "plain twin", attachments: ATTACHMENTS } },
      get_attachment_preview: { ok: true, value: PNG_1PX },
      download_attachment: { ok: true, value: "/home/anna/Downloads/photo.png" },
    },
  });
  // What the body's document really sends out (a load its policy refuses never gets here).
  const requests = [];
  await context.route(/script-ran|onerror-ran|remote\.example/, (route) => {
    requests.push(route.request().url());
    return route.abort();
  });
  await eventually(async () => assert.equal((await messageIds(page)).length, 3));
  await page.getByTestId("message-row").first().click();
  const dialog = page.getByTestId("message-dialog");
  await dialog.waitFor();
  const [details] = await bridge.callsOf("fetch_email_details");
  assert.deepEqual(details.args, { ...CONNECTION, folder: "INBOX", uid: "INBOX:3" });
  assert.equal(await page.getByTestId("message-subject").textContent(), "INBOX message 3");
  assert.equal(await page.getByTestId("message-from").textContent(), "Sender 3 <s3@example.com>");
  assert.equal(await page.getByTestId("message-uid").textContent(), "UID: INBOX:3");

  // Only the frame, no text twin; the frame has the sandbox attribute with no allowance.
  const frameEl = page.locator('iframe[title="Email Content"]');
  await frameEl.waitFor();
  assert.equal(await frameEl.getAttribute("sandbox"), "");
  assert.equal(await page.getByTestId("message-text").count(), 0);
  const frame = page.frames().find((f) => f !== page.mainFrame());
  await eventually(async () => assert.equal(await frame.locator("#text").textContent(), "Numbers inside."));
  assert.equal((await frame.locator("h1").boundingBox()).height > 0, true);
  await frame.locator("#send").click();
  await pause(500);
  assert.equal(
    requests.filter((u) => /script-ran|onerror-ran|remote\.example/.test(u)).length,
    0,
    `requests from the body: ${requests.join(", ")}`,
  );
  assert.equal(await frame.locator("body").getAttribute("data-ran"), null);

  // Remote content only after the user asks for it (the test browser lets nothing out: the attempt is what counts).
  await screenshot(page, "preview-message-dialog.png");
  await page.getByRole("button", { name: "Load remote content" }).click();
  await eventually(() => assert.ok(requests.some((u) => u.startsWith("https://remote.example/track.gif")), requests.join(", ")));
  assert.equal(requests.filter((u) => /script-ran|onerror-ran/.test(u)).length, 0);

  // Attachments: one entry per name, size and subtype texts.
  assert.deepEqual(await page.getByTestId("attachment-name").allTextContents(), ["photo.png", "report.pdf", "notes"]);
  assert.deepEqual(await page.getByTestId("attachment-meta").allTextContents(), ["1.5 KB • png", "1 MB • pdf", "0 B • FILE"]);
  assert.match(await dialog.textContent(), /3 Attachments/);

  // Preview an image, then hide it with a second click: one request.
  await page.getByTestId("attachment").nth(0).click();
  const img = page.getByTestId("attachment-preview").locator('img[alt="preview"]');
  await img.waitFor();
  assert.equal(await img.getAttribute("src"), `data:image/png;base64,${PNG_1PX}`);
  const [preview] = await bridge.callsOf("get_attachment_preview");
  assert.deepEqual(preview.args, { ...CONNECTION, folder: "INBOX", uid: "INBOX:3", filename: "photo.png" });
  await page.getByTestId("attachment").nth(0).click();
  await page.getByTestId("attachment-preview").waitFor({ state: "detached" });
  assert.equal((await bridge.callsOf("get_attachment_preview")).length, 1);

  // A PDF: its bytes are fetched, and the box says no visual preview.
  await page.getByTestId("attachment").nth(1).click();
  await page.getByText("Visual preview not available for this file type.").waitFor();
  assert.equal((await bridge.callsOf("get_attachment_preview")).length, 2);

  // Download: the texts, and the success text gone after 5 seconds.
  await bridge.setReply("download_attachment", { hold: true });
  await page.getByRole("button", { name: "Download photo.png" }).click();
  await eventually(async () => assert.equal(await bridge.heldCount("download_attachment"), 1));
  assert.equal(await page.getByTestId("message-status").textContent(), "Downloading photo.png...");
  assert.ok(await bridge.release("download_attachment", { ok: true, value: "/home/anna/Downloads/photo.png" }));
  await eventually(async () => assert.equal(await page.getByTestId("message-status").textContent(), "Saved to Downloads: photo.png"));
  const [download] = await bridge.callsOf("download_attachment");
  assert.deepEqual(download.args, { ...CONNECTION, folder: "INBOX", uid: "INBOX:3", filename: "photo.png" });
  assert.ok(await page.getByTestId("attachment-preview").isVisible(), "a download leaves the preview alone");
  await page.getByTestId("message-status").waitFor({ state: "detached", timeout: 7000 });

  // Failures keep their text.
  await bridge.setReply("download_attachment", { ok: false, value: "unknown path" });
  await page.getByRole("button", { name: "Download notes" }).click();
  await eventually(async () => assert.equal(await page.getByTestId("message-status").textContent(), "Download failed: unknown path"));
  await bridge.setReply("get_attachment_preview", { ok: false, value: "Attachment not found: notes" });
  await page.getByTestId("attachment").nth(2).click();
  await eventually(async () => assert.equal(await page.getByTestId("message-status").textContent(), "Preview failed: Attachment not found: notes"));
  assert.equal(await page.getByTestId("attachment-preview").count(), 0);

  // Close, and a message whose details fail.
  await page.getByRole("button", { name: "Close", exact: true }).last().click();
  await dialog.waitFor({ state: "detached" });
  await bridge.setReply("fetch_email_details", { ok: false, value: "Message not found" });
  await page.getByTestId("message-row").nth(1).click();
  await page.getByText("Could not load message content.").waitFor();
  assert.equal(await page.getByTestId("message-status").count(), 0, "the earlier message's status is gone");
  assert.equal(await page.getByTestId("attachment-list").count(), 0);
  assert.deepEqual(errors, []);
  await page.context().close();
});

test("the message dialog: text bodies, item cards, and a late reply for another message", async () => {
  const { page, bridge } = await openPreview({
    counts: { INBOX: 3, virtual_calendar: 1, virtual_contacts: 1 },
    replies: { fetch_email_details: { ok: true, value: { body_html: null, body_text: null, attachments: [] } } },
  });
  await eventually(async () => assert.equal((await messageIds(page)).length, 3));
  await page.getByTestId("message-row").first().click();
  await page.getByText("No message content available.").waitFor();
  await page.getByRole("button", { name: "Close", exact: true }).last().click();

  // A late reply for the first message does not fill the dialog of the second.
  await page.evaluate(() =>
    window.__standin.setReply("fetch_email_details", (args) =>
      args.uid === "INBOX:3"
        ? { ok: true, value: { body_html: null, body_text: "first message", attachments: [] }, delayMs: 1200 }
        : { ok: true, value: { body_html: null, body_text: "second message", attachments: [] } },
    ),
  );
  await page.getByTestId("message-row").nth(0).click();
  await page.getByText("Downloading Message Content...").waitFor();
  await page.getByRole("button", { name: "Close", exact: true }).last().click();
  await page.getByTestId("message-row").nth(1).click();
  await eventually(async () => assert.equal(await page.getByTestId("message-text").textContent(), "second message"));
  await pause(1500);
  assert.equal(await page.getByTestId("message-text").textContent(), "second message");
  await page.getByRole("button", { name: "Close", exact: true }).last().click();

  const cardTexts = async (folder, body) => {
    await bridge.setReply("fetch_email_details", { ok: true, value: { body_html: null, body_text: body, attachments: [] } });
    await page.locator(`[data-folder-id="${folder}"]`).click();
    await eventually(async () => assert.equal((await messageIds(page)).length, 1));
    await page.getByTestId("message-row").first().click();
    await page.getByTestId("item-card").waitFor();
    const text = await page.getByTestId("item-card").innerText();
    await page.getByRole("button", { name: "Close", exact: true }).last().click();
    return text;
  };
  const event = await cardTexts("virtual_calendar", JSON.stringify({ start: "", end: "", location: "", description: "<b>bold</b> plan" }, null, 2));
  assert.match(event, /^virtual_calendar message 1\n—\n/);
  assert.match(event, /Online Meeting/);
  assert.match(event, /<b>bold<\/b> plan/);
  const contact = await cardTexts("virtual_contacts", "");
  for (const text of ["Contact", "Not provided", "Personal Contact", "N/A"]) assert.ok(contact.includes(text), text);
  await page.context().close();
});

test("advanced filters: typed dates, the range boundaries, sender and subject, Clear All", async () => {
  const dated = [
    { id: "a", from: "Billing, Acme Ltd", subject: "Invoice, project 7", date: "Wed, 10 Jan 2024 23:30:00 +0000", size: "1 KB" },
    { id: "b", from: "Ben <ben@example.com>", subject: "acme invoice", date: "Thu, 11 Jan 2024 00:00:01 +0000", size: "1 KB" },
    { id: "c", from: "Chris", subject: "undated", date: "sometime", size: "1 KB" },
    { id: "d", from: "Dora", subject: "older", date: "Tue, 9 Jan 2024 08:00:00 +0000", size: "1 KB" },
  ];
  const { page } = await openPreview({ counts: {}, replies: {} });
  await page.evaluate((list) => window.__standin.setReply("fetch_emails", () => ({ ok: true, value: list })), dated);
  await page.locator('[data-folder-id="Archive"]').click();
  await eventually(async () => assert.deepEqual(await messageIds(page), ["a", "b", "c", "d"]));

  await page.getByPlaceholder("Search...").fill("ACME");
  await eventually(async () => assert.deepEqual(await messageIds(page), ["a", "b"]));
  await page.getByPlaceholder("Search...").fill("");

  const filterButton = page.getByTestId("filter-button");
  assert.equal(await filterButton.getAttribute("data-active"), null);
  await filterButton.click();
  const dialog = page.getByRole("dialog", { name: "Advanced Filters" });
  const from = dialog.locator('input[name="from-date"]');
  const to = dialog.locator('input[name="to-date"]');
  const shown = [];
  await from.click();
  for (const d of "01102024") {
    await page.keyboard.type(d);
    shown.push(await from.inputValue());
  }
  assert.deepEqual(shown, ["0", "01", "01/1", "01/10", "01/10/2", "01/10/20", "01/10/202", "01/10/2024"]);
  await to.fill("01/10/24");
  await to.blur();
  assert.equal(await to.inputValue(), "01/10/2024");
  await dialog.getByRole("button", { name: "Apply Filters" }).click();
  await eventually(async () => assert.deepEqual(await messageIds(page), ["a", "c"]));
  assert.equal(await filterButton.getAttribute("data-active"), "true");
  await screenshot(page, "preview-filtered.png");

  // Emptying a date field keeps the date in force; sender and subject narrow further.
  await filterButton.click();
  await from.fill("");
  await dialog.getByPlaceholder("e.g. invoice, project, meeting").fill("invoice, project");
  await dialog.getByRole("button", { name: "Apply Filters" }).click();
  await eventually(async () => assert.deepEqual(await messageIds(page), ["a"]));

  // The toolbar's clear button resets the applied filters only; the dialog keeps its edits.
  await page.getByRole("button", { name: "Clear Filters" }).click();
  await eventually(async () => assert.deepEqual(await messageIds(page), ["a", "b", "c", "d"]));
  await filterButton.click();
  assert.equal(await dialog.getByPlaceholder("e.g. invoice, project, meeting").inputValue(), "invoice, project");
  await dialog.getByRole("button", { name: "Apply Filters" }).click();
  await eventually(async () => assert.deepEqual(await messageIds(page), ["a"]));

  // A filter that hides everything says so; Clear All empties the record and closes the dialog.
  await filterButton.click();
  await dialog.locator('input[name="sender"]').fill("nobody");
  await dialog.getByRole("button", { name: "Apply Filters" }).click();
  await eventually(async () => assert.equal(await page.getByTestId("list-empty").textContent(), "No emails match your filters"));
  await filterButton.click();
  await dialog.getByRole("button", { name: "Clear All" }).click();
  await dialog.waitFor({ state: "detached" });
  await eventually(async () => assert.deepEqual(await messageIds(page), ["a", "b", "c", "d"]));
  await filterButton.click();
  assert.deepEqual([await from.inputValue(), await to.inputValue(), await dialog.locator('input[name="sender"]').inputValue()], ["", "", ""]);
  await page.context().close();
});

test("2 000 folders: only the rows in view are drawn, and the last is reached by scrolling", async () => {
  const many = [];
  for (let i = 0; i < 200; i++) {
    many.push({ id: `Top${i}`, name: `Top${i}`, count: 0, delimiter: "/" });
    for (let j = 0; j < 9; j++) many.push({ id: `Top${i}/Sub${j}`, name: `Top${i}/Sub${j}`, count: j, delimiter: "/" });
  }
  const { page, m } = await openPreview({ folders: many, counts: {} });
  const tree = page.getByTestId("folders");
  await tree.locator('[data-folder-id="Top0"]').waitFor();
  // Expand every folder through the row clicks (count 0 with children).
  for (let i = 0; i < 3; i++) await tree.locator(`[data-folder-id="Top${i}"]`).click();
  assert.ok((await tree.getByRole("treeitem").count()) < 120, "rows drawn");
  await tree.evaluate((el) => el.scrollTo({ top: el.scrollHeight, behavior: "instant" }));
  await tree.locator('[data-folder-id="Top199"]').waitFor();
  await m.toggleFolder("Top199");
  assert.equal(await m.folderChecked("Top199"), true);
  await tree.evaluate((el) => el.scrollTo({ top: 0, behavior: "instant" }));
  await tree.locator('[data-folder-id="Top0/Sub1"]').waitFor();
  assert.equal(await page.getByTestId("selected-count").textContent(), "10 Selected", "Top199 and its nine");
  await page.context().close();
});

test("the splitter keeps the folder panel between 160 and 480 pixels", async () => {
  const { page } = await openPreview({ counts: {} });
  const panel = page.locator("aside").first();
  const width = () => panel.evaluate((el) => el.getBoundingClientRect().width);
  assert.equal(await width(), 240);
  const bar = await page.getByTestId("splitter").boundingBox();
  await page.mouse.move(bar.x + 1, bar.y + 50);
  await page.mouse.down();
  await page.mouse.move(400, 300, { steps: 4 });
  assert.equal(await page.evaluate(() => document.body.style.cursor), "col-resize");
  await page.mouse.move(500, 300);
  await page.mouse.up();
  assert.equal(await width(), 400);
  assert.equal(await page.evaluate(() => document.body.style.cursor), "");
  await page.context().close();
});

test("batch mode: the account picker shows one queued account at a time with its own connection", async () => {
  const opened = await pages.open("/index.html", { replies: { login_imap: { ok: true, value: TREE } } });
  const { page, bridge } = opened;
  await serveFolders(page, { INBOX: 2 });
  const m = mainPage(page);
  await m.chooseMode("batch");
  await m.signIn({ user: "anna@example.com", pass: "pw-a" });
  await bridge.setReply("login_imap", { ok: true, value: [{ id: "Sent", name: "Sent", count: 4, delimiter: "." }, ...TREE] });
  await m.signIn({ user: "ben@example.com", pass: "pw-b", server: "mail.example.org" });
  await m.next.click();
  await m.expectScreen("batch");
  await m.next.click();
  await m.expectScreen("preview");
  await eventually(async () => assert.equal((await messageIds(page)).length, 2));
  assert.equal(await page.getByTestId("account-position").textContent(), "1/2");
  await m.toggleFolder("INBOX", "folders-0");

  await page.getByTestId("account-picker").click();
  const menu = page.getByTestId("account-menu");
  assert.match(await menu.textContent(), /^Select Account to Configure/);
  assert.deepEqual(await menu.getByTestId("account-entry").allTextContents(), ["anna@example.com3 selected", "ben@example.com0 selected"]);
  await bridge.clear();
  await menu.getByTestId("account-entry").nth(1).click();
  await page.getByTestId("folders-1").waitFor();
  assert.equal(await page.getByTestId("account-position").textContent(), "2/2");
  await eventually(async () => assert.equal((await bridge.callsOf("fetch_emails")).length, 1));
  const [list] = await bridge.callsOf("fetch_emails");
  assert.deepEqual(list.args, { ...CONNECTION, server: "mail.example.org", user: "ben@example.com", pass: "pw-b", folder: "Sent", offset: 0, limit: 50 });
  await page.getByTestId("list-empty").waitFor();
  assert.equal(await m.folderChecked("INBOX", "folders-1"), false, "the marks are the entry's own");
  await screenshot(page, "preview-batch.png");
  await page.context().close();
});

// Names as a person reads them, ids as the server listed them (modified UTF-7).
const WIRE_NAMES = [
  { id: "INBOX", name: "INBOX", count: 2, delimiter: "/" },
  { id: "Entw&APw-rfe", name: "Entwürfe", count: 2, delimiter: "/" },
  { id: "Archiv", name: "Archiv", count: 0, delimiter: "/" },
  { id: "Archiv/Entw&APw-rfe", name: "Archiv/Entwürfe", count: 1, delimiter: "/" },
  { id: "&BCcENQRABD0EPgQyBDgEOgQ4-.&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-", name: "Черновики.Отправленные", count: 1, delimiter: "." },
];

test("folders show their decoded names, nested ones by their last part, and every command sends the raw id", async () => {
  const { page, bridge, m } = await openPreview({
    folders: WIRE_NAMES,
    counts: { INBOX: 2, "Entw&APw-rfe": 2, "Archiv/Entw&APw-rfe": 1 },
    replies: {
      fetch_email_details: { ok: true, value: { body_html: null, body_text: "Hallo", attachments: [{ filename: "Plan.pdf", mime_type: "application/pdf", size: 10 }] } },
      get_attachment_preview: { ok: true, value: "JVBERg==" },
      download_attachment: { ok: true, value: "/home/anna/Downloads/Plan.pdf" },
    },
  });
  // A folder whose parent is not listed stands at the top, still by its last part.
  assert.deepEqual(await rowLabels(page), ["INBOX", "Entwürfe", "Archiv", "Отправленные"]);
  await page.getByTestId("folders").getByRole("button", { name: "Expand Archiv" }).click();
  assert.deepEqual(await rowLabels(page), ["INBOX", "Entwürfe", "Archiv", "Entwürfe", "Отправленные"]);
  assert.equal(await page.locator('[data-folder-id="Archiv/Entw&APw-rfe"]').getAttribute("style").then((s) => /padding-left: 1\.25rem/.test(s)), true);

  for (const id of ["Entw&APw-rfe", "Archiv/Entw&APw-rfe"]) {
    await bridge.clear();
    await page.locator(`[data-folder-id="${id}"]`).click();
    await eventually(async () => assert.deepEqual(await offsetsAsked(bridge, id), [0]));
    await eventually(async () => assert.equal((await messageIds(page))[0], `${id}:${id === "Entw&APw-rfe" ? 2 : 1}`));
    await page.getByTestId("message-row").first().click();
    await page.getByTestId("attachment").first().click();
    await page.getByRole("button", { name: "Download Plan.pdf" }).click();
    await eventually(async () => assert.equal((await bridge.callsOf("download_attachment")).length, 1));
    const uid = (await messageIds(page))[0];
    for (const cmd of ["fetch_email_details", "get_attachment_preview", "download_attachment"]) {
      const [call] = await bridge.callsOf(cmd);
      assert.equal(call.args.folder, id, cmd);
      assert.equal(call.args.uid, uid, cmd);
    }
    await page.getByTestId("message-close-x").click();
  }

  // Ticks go out as ids: ticking Archiv ticks the folder below it too.
  await m.toggleFolder("Archiv");
  await m.toggleFolder("Черновики.Отправленные");
  assert.equal(await m.folderChecked("Archiv/Entwürfe"), true);
  await bridge.setReply("shell.path.desktop_dir", { ok: true, value: "/home/anna/Desktop" });
  await bridge.setReply("shell.path.join", { ok: true, value: "/home/anna/Desktop/Zentaro_Backup" });
  await m.next.click();
  await m.expectScreen("export");
  page.on("dialog", (d) => void d.accept());
  await page.locator('[data-format="eml"]').click();
  await page.getByTestId("run-button").click();
  await eventually(async () => assert.equal((await bridge.callsOf("run_export")).length, 1));
  assert.deepEqual((await bridge.callsOf("run_export"))[0].args.folders, [
    "Archiv",
    "Archiv/Entw&APw-rfe",
    "&BCcENQRABD0EPgQyBDgEOgQ4-.&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-",
  ]);
  await page.context().close();
});

test("a forwarded message attached without a file name is listed, previewed and downloaded under its subject", async () => {
  const forwarded = { filename: "Quarterly figures.eml", mime_type: "message/rfc822", size: 5324 };
  const { page, bridge } = await openPreview({
    counts: { INBOX: 1 },
    replies: {
      fetch_email_details: { ok: true, value: { body_html: null, body_text: "See the attached mail.", attachments: [ATTACHMENTS[0], forwarded] } },
      get_attachment_preview: { ok: true, value: "RnJvbTogYUBleGFtcGxlLmNvbQ0KDQpIaQ==" },
      download_attachment: { ok: true, value: "/home/anna/Downloads/Quarterly figures.eml" },
    },
  });
  await eventually(async () => assert.equal((await messageIds(page)).length, 1));
  await page.getByTestId("message-row").first().click();
  await page.getByTestId("attachment-list").waitFor();
  assert.deepEqual(await page.getByTestId("attachment-name").allTextContents(), ["photo.png", "Quarterly figures.eml"]);
  assert.deepEqual(await page.getByTestId("attachment-meta").allTextContents(), ["1.5 KB • png", "5.2 KB • rfc822"]);

  const row = page.getByTestId("attachment").nth(1);
  await row.click();
  await eventually(async () => assert.equal(await page.getByTestId("attachment-preview").textContent(), "Visual preview not available for this file type."));
  await row.getByRole("button", { name: "Download Quarterly figures.eml" }).click();
  await eventually(async () => assert.equal(await page.getByTestId("message-status").textContent(), "Saved to Downloads: Quarterly figures.eml"));
  const expected = { ...CONNECTION, folder: "INBOX", uid: "INBOX:1", filename: "Quarterly figures.eml" };
  assert.deepEqual((await bridge.callsOf("get_attachment_preview"))[0].args, expected);
  assert.deepEqual((await bridge.callsOf("download_attachment"))[0].args, expected);
  await page.context().close();
});

test("Escape closes the message dialog, the advanced filters and the account menu; the menu also closes on a click outside it", async () => {
  const opened = await pages.open("/index.html", { replies: { login_imap: { ok: true, value: TREE }, fetch_email_details: { ok: true, value: { body_html: null, body_text: "x", attachments: [] } } } });
  const { page } = opened;
  await serveFolders(page, { INBOX: 2 });
  const m = mainPage(page);
  await m.chooseMode("batch");
  await m.signIn({ user: "anna@example.com" });
  await m.signIn({ user: "ben@example.com" });
  await m.throughQueueToPreview();
  await eventually(async () => assert.equal((await messageIds(page)).length, 2));

  await page.getByTestId("message-row").first().click();
  await page.getByTestId("message-dialog").waitFor();
  await page.keyboard.press("Escape");
  await page.getByTestId("message-dialog").waitFor({ state: "detached" });
  await page.getByTestId("filter-button").click();
  await page.getByRole("dialog", { name: "Advanced Filters" }).waitFor();
  await page.keyboard.press("Escape");
  await page.getByRole("dialog", { name: "Advanced Filters" }).waitFor({ state: "detached" });

  const menu = page.getByTestId("account-menu");
  for (const close of [() => page.keyboard.press("Escape"), () => page.getByTestId("message-list").click({ position: { x: 20, y: 200 } })]) {
    await page.getByTestId("account-picker").click();
    await menu.waitFor();
    await menu.locator("div").first().click(); // a click inside keeps it
    assert.equal(await menu.isVisible(), true);
    await close();
    await menu.waitFor({ state: "detached" });
  }
  // The picker's own button still toggles it.
  await page.getByTestId("account-picker").click();
  await menu.waitFor();
  await page.getByTestId("account-picker").click();
  await menu.waitFor({ state: "detached" });
  await page.context().close();
});

test("an imported account whose server cannot be reached shows the failure in place of the folder list", async () => {
  const csv = "Email,Password,IMAP_Server,Port,Security(SSL/TLS),Provider_ID(gmail/office365/imap)\nh4user,pw,imap.unreachable.example,993,SSL,imap\n";
  const { page, bridge } = await pages.open("/index.html", {
    replies: {
      "shell.dialog.open": { ok: true, value: "/home/anna/accounts.csv" },
      "shell.fs.read_text_file": { ok: true, value: csv },
      fetch_emails: { hold: true },
    },
  });
  const m = mainPage(page);
  await m.chooseMode("batch");
  await page.getByRole("button", { name: "Bulk Import" }).click();
  await m.throughQueueToPreview();
  // While the first page is asked for, the folder panel waits.
  await eventually(async () => assert.equal(await bridge.heldCount("fetch_emails"), 1));
  assert.match(await page.getByTestId("folders-loading").textContent(), /Loading folders\.\.\./);
  const failure = "Failed to connect to imap.unreachable.example:993: Connection refused";
  await bridge.release("fetch_emails", { ok: false, value: failure });
  await eventually(async () => assert.equal(await page.getByTestId("folders-error").textContent(), failure));
  assert.equal(await page.getByTestId("folders-loading").count(), 0);
  assert.equal(await page.getByTestId("list-error").locator("span").textContent(), failure);
  await screenshot(page, "preview-import-unreachable.png");
  await page.context().close();
});
