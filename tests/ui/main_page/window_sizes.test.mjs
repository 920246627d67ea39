// The screens at the two window sizes a user meets (800×600, the smallest, and
// the default 1000×700) in both themes: nothing sits under the run's bar,
// unticked boxes are drawn in the theme, sizes and the cron guide's fields stay
// on one line, a chosen path reads as a value, and Help names the formats this
// build does not write. Each state is saved as a screenshot to be looked at.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { pngPixels, screenshot, startPages } from "../harness/pages.mjs";
import { mainPage } from "../harness/main_page.mjs";
import { BASE_REPLIES, openExportScreen } from "../harness/export_screen.mjs";

let pages;
before(async () => (pages = await startPages()));
after(async () => pages?.stop());

const SIZES = [
  [800, 600],
  [1000, 700],
];
const THEMES = ["light", "dark"];

const MESSAGES = [
  { id: "7", from: "Anna Example <anna@example.com>", subject: "Quarterly figures", date: "Mon, 5 Jan 2024 10:00:00 +0000", size: "5.2 KB" },
  { id: "6", from: "Ben Example <ben@example.com>", subject: "Re: Quarterly figures", date: "Sun, 4 Jan 2024 09:00:00 +0000", size: "512 B" },
];

async function open(theme, [width, height]) {
  const opened = await pages.open("/index.html", {
    viewport: { width, height },
    storage: { theme },
    replies: {
      ...BASE_REPLIES,
      fetch_emails: { ok: true, value: MESSAGES },
      fetch_email_details: { ok: true, value: { body_html: null, body_text: "See the attached mail.", attachments: [{ filename: "Quarterly figures.eml", mime_type: "message/rfc822", size: 5324 }] } },
    },
  });
  opened.page.on("dialog", (d) => void d.accept());
  return { ...opened, m: mainPage(opened.page) };
}

/**
 * Scrolls the element into view within its scrolling screen (unless the page
 * must have put it there itself); asserts it lies wholly above `cover`'s top edge.
 */
async function reachableAbove(page, target, cover, what, { scroll = true } = {}) {
  if (scroll) await target.scrollIntoViewIfNeeded();
  const [t, c] = [await target.boundingBox(), await cover.boundingBox()];
  assert.ok(t && c, what);
  assert.ok(t.y + t.height <= c.y + 0.5, `${what}: bottom ${t.y + t.height} under the bar at ${c.y}`);
  // And what is drawn there is the element itself, not something above it.
  const hit = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest("[data-probe]")?.dataset.probe ?? null, [t.x + t.width / 2, t.y + t.height / 2]);
  assert.equal(hit, what, `${what} is covered at its centre`);
}

const probe = (locator, name) => locator.evaluate((el, n) => (el.dataset.probe = n), name);

/** The colour drawn at the centre of an element, read from a screenshot of it. */
async function centreColour(page, locator) {
  const [[r, g, b]] = await pngPixels(page, await locator.screenshot(), [["mid", "mid"]]);
  return [r, g, b];
}

/** Whether a text element shows its text whole on one line. */
const oneWholeLine = (locator) =>
  locator.evaluate((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
    return lines.size === 1 && el.scrollWidth <= el.clientWidth;
  });

for (const size of SIZES) {
  for (const theme of THEMES) {
    const tag = `${theme}-${size[0]}x${size[1]}`;

    test(`${tag}: sign-in, preview and message dialog`, async () => {
      const { page, m } = await open(theme, size);
      await m.chooseMode("single");
      await m.selectProvider("imap");
      await page.locator("#connect-btn").click();
      await page.getByTestId("auth-error").waitFor();
      const footer = page.locator("footer");
      await probe(page.locator("#connect-btn"), "connect");
      await probe(page.getByTestId("auth-error"), "error");
      await reachableAbove(page, page.getByTestId("auth-error"), footer, "error");
      await reachableAbove(page, page.locator("#connect-btn"), footer, "connect");
      await screenshot(page, `sizes-${tag}-auth.png`);

      await m.signIn({ user: "anna@example.com" });
      await m.next.click();
      await m.expectScreen("preview");
      await page.getByTestId("message-row").first().waitFor();
      for (const cell of await page.getByTestId("message-size").all()) assert.equal(await oneWholeLine(cell), true, `size "${await cell.textContent()}"`);
      // An unticked folder box is drawn in the theme, not as a white square on a dark panel.
      const box = page.getByTestId("folders").getByRole("checkbox").first();
      const [r, g, b] = await centreColour(page, box);
      if (theme === "dark") assert.ok(r + g + b < 3 * 160, `unticked box drawn ${[r, g, b]}`);
      else assert.ok(r + g + b > 3 * 200, `unticked box drawn ${[r, g, b]}`);
      await screenshot(page, `sizes-${tag}-preview.png`);

      await page.getByTestId("message-row").first().click();
      await page.getByTestId("attachment").waitFor();
      assert.equal(await oneWholeLine(page.getByTestId("attachment-meta")), true);
      await screenshot(page, `sizes-${tag}-message.png`);
      await page.context().close();
    });

    test(`${tag}: settings, target sign-in, schedule dialog and help`, async () => {
      const { page } = await openExportScreen(pages, { storage: { theme }, viewport: { width: size[0], height: size[1] } });
      const bar = page.getByTestId("export-footer");
      await page.locator('[data-format="eml"]').click();
      await probe(page.getByTestId("box-search"), "search");
      await reachableAbove(page, page.getByTestId("box-search"), bar, "search");
      // The chosen path reads as a value: the text colour, regular weight, like
      // typed text and unlike the placeholders around it.
      const look = (l) => l.evaluate((el) => [getComputedStyle(el).color, getComputedStyle(el).fontWeight]);
      const [pathColour, pathWeight] = await look(page.getByLabel("Output Path"));
      const [, placeholderWeight] = await look(page.getByTestId("box-search").locator("input").first());
      const primary = await page.evaluate(() => {
        const probeEl = document.createElement("span");
        probeEl.style.color = "var(--brand-primary)";
        document.body.append(probeEl);
        const c = getComputedStyle(probeEl).color;
        probeEl.remove();
        return c;
      });
      assert.equal(pathColour, primary);
      assert.equal(pathWeight, "400");
      assert.equal(placeholderWeight, "400");
      await screenshot(page, `sizes-${tag}-export.png`);

      await page.locator('[data-tab="migration"]').click();
      await page.locator('[data-target="imap"]').click();
      await page.getByTestId("target-connect").click();
      await page.getByTestId("target-error").waitFor();
      await probe(page.getByTestId("target-connect"), "target-connect");
      await probe(page.getByTestId("target-error"), "target-error");
      // In view after the connect, without a scroll by the user.
      await reachableAbove(page, page.getByTestId("target-error"), bar, "target-error", { scroll: false });
      await reachableAbove(page, page.getByTestId("target-connect"), bar, "target-connect", { scroll: false });
      await screenshot(page, `sizes-${tag}-target.png`);

      await page.locator('[data-tab="export"]').click();
      await page.getByRole("button", { name: "Schedule" }).click();
      const dialog = page.getByRole("dialog", { name: "Schedule Migration" });
      await dialog.getByRole("button", { name: "Custom", exact: true }).click();
      await dialog.getByText("Cron Expression", { exact: true }).hover();
      await page.getByTestId("cron-guide").waitFor();
      for (const chip of await page.getByTestId("cron-field").all()) assert.equal(await oneWholeLine(chip), true, `cron field "${await chip.textContent()}"`);
      await screenshot(page, `sizes-${tag}-cron-guide.png`);
      await page.keyboard.press("Escape");

      await page.getByRole("button", { name: "Help" }).click();
      await page.getByRole("button", { name: "5. Formats" }).click();
      assert.equal(
        (await page.getByTestId("help-unwritten-formats").textContent()).replace(/\s+/g, " ").trim(),
        "This build does not write PST, MSG, DOC, ODT or OTT files: the format list marks them, and a backup takes one of the other formats.",
      );
      await page.getByTestId("help-unwritten-formats").scrollIntoViewIfNeeded();
      await screenshot(page, `sizes-${tag}-help-formats.png`);
      await page.context().close();
    });
  }
}
