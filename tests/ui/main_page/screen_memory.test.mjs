// What the settings screen remembers and shows: Back and Next again keep the
// settings, the target sign-in and the folder tree's expansion; each tab's
// list has its own search, says when nothing matches and names a chosen entry
// the search hides; the target card's browser sign-in button is a fresh one
// for each provider.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startPages } from "../harness/pages.mjs";
import { eventually } from "../harness/main_page.mjs";
import { openExportScreen } from "../harness/export_screen.mjs";

let pages;
before(async () => (pages = await startPages()));
after(async () => pages?.stop());

const NESTED = [
  { id: "INBOX", name: "INBOX", count: 3, delimiter: "/" },
  { id: "Projects", name: "Projects", count: 0, delimiter: "/" },
  { id: "Projects/Old", name: "Projects/Old", count: 2, delimiter: "/" },
];

test("Back and Next keep the settings screen as it was and the tree's expansion", async () => {
  const { page, bridge, m, x } = await openExportScreen(pages, { replies: { login_imap: { ok: true, value: NESTED } } });
  await x.format("eml").click();
  await page.getByTestId("choice-search").fill("em");
  await page.getByTestId("box-optimization").getByLabel("Delta Migration").check();
  await page.getByLabel("Output Path").fill("/srv/mail");
  await x.tab("migration").click();
  await page.getByTestId("choice-search").fill("o");
  await x.target("zoho").click();
  await page.getByTestId("target-card").locator('[name="email"]').fill("tom@zoho.example");

  await m.back.click();
  await m.expectScreen("preview");
  // The tree as it was left: Projects expanded by hand.
  await page.getByRole("button", { name: "Expand Projects" }).click();
  await page.locator('[data-folder-id="Projects/Old"]').waitFor();
  await m.next.click();
  await m.expectScreen("export");

  assert.equal(await x.tab("migration").getAttribute("aria-pressed"), "true");
  assert.equal(await x.target("zoho").getAttribute("aria-pressed"), "true");
  assert.equal(await page.getByTestId("choice-search").inputValue(), "o");
  await eventually(async () => assert.equal(await page.getByTestId("target-card").locator('[name="email"]').inputValue(), "tom@zoho.example"));
  await x.tab("export").click();
  assert.equal(await page.getByTestId("box-optimization").getByLabel("Delta Migration").isChecked(), true);
  assert.equal(await x.format("eml").getAttribute("aria-pressed"), "true");
  assert.equal(await page.getByTestId("choice-search").inputValue(), "em");
  // A path the user typed stays; the Desktop is not put over it.
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await page.getByLabel("Output Path").inputValue(), "/srv/mail");

  await m.back.click();
  await m.expectScreen("preview");
  assert.equal(await page.locator('[data-folder-id="Projects/Old"]').count(), 1, "Projects still expanded");
  assert.equal(await page.getByRole("button", { name: "Collapse Projects" }).count(), 1);
  assert.ok((await bridge.callsOf("shell.path.desktop_dir")).length >= 2, "the Desktop is still looked up on each showing");
  await page.context().close();
});

test("each tab's list has its own search; an emptied list says so; a hidden choice is named, and is the one the run uses", async () => {
  const { page, bridge, x } = await openExportScreen(pages);
  const search = page.getByTestId("choice-search");
  await x.tab("migration").click();
  await search.fill("imap");
  assert.ok((await x.targetIds()).includes("imap"));
  await x.tab("export").click();
  assert.equal(await search.inputValue(), "", "the export tab's search is its own");
  assert.equal((await x.formatIds()).length, 16);
  assert.equal(await page.getByTestId("choice-none").count(), 0);
  assert.equal(await page.getByTestId("choice-hidden").count(), 0);

  for (const [text, none, hidden] of [
    ["zzz", 'Nothing matches "zzz".', "Chosen: PDF (not among the matches)"],
    ["mbox", null, "Chosen: PDF (not among the matches)"],
    ["pdf", null, null],
  ]) {
    await search.fill(text);
    await eventually(async () => {
      assert.deepEqual(await page.getByTestId("choice-none").allTextContents(), none ? [none] : [], text);
      assert.deepEqual(await page.getByTestId("choice-hidden").allTextContents(), hidden ? [hidden] : [], text);
    });
  }
  await search.fill("zzz");
  await x.runButton.click();
  await eventually(async () => assert.equal((await bridge.callsOf("run_export")).length, 1));
  assert.equal((await bridge.callsOf("run_export"))[0].args.format, "pdf");

  await x.tab("migration").click();
  await search.fill("qqq");
  assert.deepEqual(await page.getByTestId("choice-none").allTextContents(), ['Nothing matches "qqq".']);
  assert.deepEqual(await page.getByTestId("choice-hidden").allTextContents(), ["Chosen: Gmail (not among the matches)"]);
  await page.context().close();
});

test("the target card's sign-in button follows its provider on every switch, a fresh button each time", async () => {
  const { page, x } = await openExportScreen(pages);
  await x.tab("migration").click();
  const button = page.getByTestId("target-oauth-btn");
  // The card opens on Gmail.
  await eventually(async () => assert.equal((await button.textContent()).trim(), "Sign in with Google"));
  for (const [id, name] of [
    ["office365", "Office 365"],
    ["zoho", "Zoho"],
    ["gmail", "Google"],
    ["zoho", "Zoho"],
    ["office365", "Office 365"],
    ["gmail", "Google"],
  ]) {
    await button.evaluate((el) => (el.__before = true));
    await x.target(id).click();
    await eventually(async () => assert.equal((await button.textContent()).trim(), `Sign in with ${name}`, id));
    assert.equal(await button.evaluate((el) => el.__before === true), false, `${id}: a new button`);
    // The provider's own logo, as its entry in the list shows it.
    assert.equal(await button.locator("img").getAttribute("src"), await x.target(id).locator("img").getAttribute("src"), id);
  }
  await page.context().close();
});
