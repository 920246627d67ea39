// The splash and welcome pages: their structure, drag areas and the welcome
// page's window buttons.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { screenshot, startPages } from "../harness/pages.mjs";
import { eventually } from "../harness/main_page.mjs";

let pages;
before(async () => (pages = await startPages()));
after(async () => pages?.stop());

test("the welcome page's buttons minimise and close its window", async () => {
  const { page, bridge, errors } = await pages.open("/welcome.html", { viewport: { width: 550, height: 250 } });
  await page.getByRole("heading", { name: "Welcome" }).waitFor();
  assert.equal(
    (await page.locator(".welcome-text p").textContent()).replace(/\s+/g, " ").trim(),
    "Thank you for choosing Zentaro Corvane. Our software provides a seamless way to backup and migrate your emails.",
  );
  await page.evaluate(() => document.fonts.ready);
  await screenshot(page, "welcome.png");

  await page.getByTitle("Minimize").click();
  await page.getByTitle("Close").click();
  await eventually(async () =>
    assert.deepEqual(
      (await bridge.calls()).filter((c) => !c.cmd.startsWith("shell.window")),
      [
        { cmd: "minimize_window", args: {} },
        { cmd: "close_window", args: {} },
      ],
    ),
  );
  // The buttons do not move the window; the bare panes do.
  assert.deepEqual(await bridge.commands("shell.window"), []);
  await page.locator(".brand-pane").click({ position: { x: 10, y: 10 } });
  await page.locator(".welcome-pane").click({ position: { x: 40, y: 230 } });
  await page.locator(".logo").click();
  await page.getByRole("heading", { name: "Welcome" }).click();
  await eventually(async () =>
    assert.deepEqual(await bridge.commands("shell.window"), ["shell.window.start_dragging", "shell.window.start_dragging"]),
  );
  assert.deepEqual(await bridge.protocolErrors(), []);
  assert.deepEqual(errors, []);
  await page.context().close();
});

test("the welcome page marks its drag areas as the shell expects", async () => {
  const { page } = await pages.open("/welcome.html", { viewport: { width: 550, height: 250 } });
  const marks = await page.evaluate(() =>
    [...document.querySelectorAll("body, body *")]
      .filter((el) => el.closest("svg") === null)
      .map((el) => ({
        el: el.tagName.toLowerCase() + (el.className ? "." + String(el.className).split(" ")[0] : ""),
        attr: el.hasAttribute("data-drag-region"),
        region: getComputedStyle(el).getPropertyValue("-webkit-app-region") || "",
      })),
  );
  const byName = Object.fromEntries(marks.map((m) => [m.el, m]));
  for (const name of ["body.draggable", "div.card", "div.brand-pane", "div.welcome-pane"]) {
    assert.equal(byName[name].attr, true, name);
  }
  assert.equal(byName["div.welcome-text"].attr, false);
  for (const name of ["img.logo", "h1.brand-name", "p.brand-tagline", "button.window-button"]) {
    assert.equal(byName[name].attr, false, name);
  }
  const size = await page.evaluate(() => [document.body.offsetWidth, document.body.offsetHeight]);
  assert.deepEqual(size, [550, 250]);
  await page.context().close();
});

test("the splash page holds only its artwork, fading in, without script or text", async () => {
  const { page, bridge } = await pages.open("/splash.html", { viewport: { width: 410, height: 230 } });
  const img = page.getByRole("img", { name: "Splash Screen" });
  await img.waitFor();
  assert.equal(new URL(await img.evaluate((i) => i.src)).pathname, "/splash.svg");
  assert.equal(await page.locator("script").count(), 0);
  assert.equal((await page.locator("body").innerText()).trim(), "");
  assert.equal(await page.locator("button, a, input").count(), 0);
  await eventually(async () => assert.equal(await img.evaluate((i) => i.complete && i.naturalWidth > 0), true));
  await eventually(async () =>
    assert.equal(await page.locator(".splash").evaluate((el) => getComputedStyle(el).opacity), "1"),
  );
  await screenshot(page, "splash.png");
  assert.deepEqual(await bridge.calls(), []);
  await page.context().close();
});

test("the main page's host document holds only the root element, its script and stylesheet", async () => {
  const { page } = await pages.open("/index.html");
  const head = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    charset: document.characterSet,
    viewport: document.querySelector('meta[name="viewport"]')?.getAttribute("content"),
    scripts: [...document.querySelectorAll("script[src]")].map((s) => new URL(s.src).pathname),
    styles: [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => new URL(l.href).pathname),
  }));
  assert.equal(head.lang, "en");
  assert.equal(head.charset, "UTF-8");
  assert.equal(head.viewport, "width=device-width, initial-scale=1.0");
  assert.equal(head.scripts.length, 1);
  assert.match(head.scripts[0], /^\/assets\/[^/]+\.js$/);
  assert.equal(head.styles.length, 1);
  assert.match(head.styles[0], /^\/assets\/[^/]+\.css$/);
  await page.context().close();
});

test("every page loads only its own files: no inline script or style, nothing from outside but the welcome font", async () => {
  for (const name of ["index.html", "splash.html", "welcome.html"]) {
    const { page } = await pages.open(`/${name}`);
    const found = await page.evaluate(() => ({
      inlineScripts: [...document.querySelectorAll("script:not([src])")].length,
      styles: document.querySelectorAll("style").length,
      styleAttributes: document.querySelectorAll("[style]").length,
      outside: [...document.querySelectorAll("script[src], link[href]")]
        .map((el) => el.src || el.href)
        .filter((u) => new URL(u).origin !== location.origin),
    }));
    assert.equal(found.inlineScripts, 0, name);
    assert.equal(found.styles, 0, name);
    assert.equal(found.styleAttributes, 0, name);
    for (const u of found.outside) assert.match(u, /^https:\/\/fonts\.(googleapis|gstatic)\.com\//, name);
    await page.context().close();
  }
});
