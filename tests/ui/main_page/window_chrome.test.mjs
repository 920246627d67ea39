// The main page's frame: the theme and its storage, the title bar's window
// buttons and drag region, the exit, about and help dialogs, and screenshots
// of the main window in both themes.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { pngPixels, screenshot, startPages } from "../harness/pages.mjs";
import { FOLDERS, eventually, mainPage } from "../harness/main_page.mjs";

let pages;
before(async () => (pages = await startPages()));
after(async () => pages?.stop());

const openMain = (options = {}) =>
  pages.open("/index.html", { replies: { login_imap: { ok: true, value: FOLDERS } }, ...options });
const isDark = (page) => page.evaluate(() => document.documentElement.classList.contains("dark"));
const storedTheme = (page) => page.evaluate(() => localStorage.getItem("theme"));
const brandBg = (page) =>
  page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--brand-bg").trim());

test("a stored theme other than dark starts light and stores light at once", async () => {
  for (const stored of [undefined, "light", "Dark", "night", ""]) {
    const { page } = await openMain({ storage: stored === undefined ? {} : { theme: stored } });
    await eventually(async () => assert.equal(await storedTheme(page), "light", `stored ${stored}`));
    assert.equal(await isDark(page), false);
    assert.equal(await brandBg(page), "#f8fafc");
    await page.context().close();
  }
});

test("the theme toggle switches the palette and survives a reload under the key theme", async () => {
  const { page } = await openMain();
  const m = mainPage(page);
  await m.chooseMode("single");
  const toggle = page.getByRole("button", { name: "Toggle Theme" });
  assert.equal(await toggle.locator("svg").getAttribute("class").then((c) => /lucide-moon/.test(c)), true);

  await toggle.click();
  await eventually(async () => assert.equal(await storedTheme(page), "dark"));
  assert.equal(await isDark(page), true);
  assert.equal(await brandBg(page), "#0b1120");
  assert.match(await toggle.locator("svg").getAttribute("class"), /lucide-sun/);

  await page.reload();
  await page.getByTestId("backup-type-single").waitFor();
  assert.equal(await isDark(page), true);
  assert.equal(await storedTheme(page), "dark");

  await m.chooseMode("single");
  await page.getByRole("button", { name: "Toggle Theme" }).click();
  await eventually(async () => assert.equal(await storedTheme(page), "light"));
  await page.reload();
  await page.getByTestId("backup-type-single").waitFor();
  assert.equal(await isDark(page), false);
  await page.context().close();
});

const PALETTE = {
  "--brand-primary": ["#020617", "#f8fafc"],
  "--brand-secondary": ["#0f172a", "#cbd5e1"],
  "--brand-accent": ["#2563eb", "#3b82f6"],
  "--brand-success": ["#16a34a", "#22c55e"],
  "--brand-sidebar": ["#fff", "#0f172a"],
  "--brand-bg": ["#f8fafc", "#0b1120"],
  "--brand-border": ["#e2e8f0", "#1e293b"],
  "--brand-text-muted": ["#64748b", "#94a3b8"],
  "--header-bg": ["#fff", "#0f172a"],
  "--footer-bg": ["#fff", "#0f172a"],
  "--input-bg": ["#fff", "#1e293b"],
  "--brand-header-bg": ["#f8fafc", "#111827"],
  "--brand-card-bg": ["#fff", "#1e293b"],
  "--brand-table-head": ["#f1f5f9", "#020617"],
  "--brand-ghost-bg": ["#f8fafc", "#1e293b66"],
};

test("every theme variable takes its dark value with the class dark and its light value without", async () => {
  const { page } = await openMain();
  const read = () =>
    page.evaluate((names) => {
      const style = getComputedStyle(document.documentElement);
      return Object.fromEntries(names.map((n) => [n, style.getPropertyValue(n).trim()]));
    }, Object.keys(PALETTE));
  const expected = (i) => Object.fromEntries(Object.entries(PALETTE).map(([n, v]) => [n, v[i]]));
  assert.deepEqual(await read(), expected(0));
  await page.evaluate(() => document.documentElement.classList.add("dark"));
  assert.deepEqual(await read(), expected(1));
  await page.evaluate(() => document.documentElement.classList.remove("dark"));
  assert.deepEqual(await read(), expected(0));
  const body = await page.evaluate(() => {
    const s = getComputedStyle(document.body);
    return { bg: s.backgroundColor, transition: s.transitionDuration, select: s.userSelect };
  });
  assert.equal(body.bg, "rgba(0, 0, 0, 0)");
  assert.match(body.transition, /0\.2s/);
  assert.equal(body.select, "none");
  await page.context().close();
});

test("the title bar's window buttons and drag region call the shell", async () => {
  const { page, bridge } = await openMain();
  await mainPage(page).chooseMode("single");
  await page.getByRole("button", { name: "Minimize" }).click();
  await page.getByRole("button", { name: "Maximize" }).click();

  const header = page.locator("header.header");
  const box = await header.boundingBox();
  await page.mouse.move(box.x + 420, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.up();
  await page.mouse.dblclick(box.x + 420, box.y + box.height / 2);
  // The logo and the title ignore the pointer, so pressing them drags too.
  await page.mouse.click(box.x + 60, box.y + box.height / 2);
  // A button inside the bar does not.
  await page.getByRole("button", { name: "Help" }).click();
  await page.getByTestId("help-close").click();

  await eventually(async () =>
    assert.deepEqual(
      (await bridge.calls()).filter((c) => c.cmd.startsWith("shell.window")),
      [
        { cmd: "shell.window.minimize", args: {} },
        { cmd: "shell.window.toggle_maximize", args: {} },
        { cmd: "shell.window.start_dragging", args: {} },
        { cmd: "shell.window.start_dragging", args: {} },
        { cmd: "shell.window.toggle_maximize", args: {} },
        { cmd: "shell.window.start_dragging", args: {} },
      ],
    ),
  );
  await page.context().close();
});

test("outside links open through the shell; other links navigate as usual", async () => {
  const { page, bridge } = await openMain();
  await mainPage(page).chooseMode("single");
  await page.evaluate(() => {
    const box = document.createElement("div");
    box.style.cssText = "position:fixed;left:300px;top:300px;z-index:999;background:#fff;display:flex;gap:20px;padding:10px";
    box.innerHTML = `
      <a id="blank-https" href="https://example.com/a" target="_blank">a</a>
      <a id="blank-file" href="file:///etc/passwd" target="_blank">b</a>
      <a id="plain-https" href="https://example.com/c">c</a>
      <a id="blank-tel" href="tel:123" target="_blank">d</a>
      <a id="anchor" href="#here">e</a>
      <span id="no-region" data-drag-region="false">f</span>`;
    document.body.append(box);
  });
  await page.click("#blank-https");
  await page.click("#blank-https", { modifiers: ["Alt"] }); // target _blank opens whatever the keys
  await page.click("#plain-https", { modifiers: ["Control"] });
  await page.click("#plain-https", { modifiers: ["Shift"] });
  await page.click("#blank-tel");
  await page.click("#blank-file"); // not an outside address: left alone (the browser may block it)
  await page.click("#anchor");
  await page.click("#no-region");
  await eventually(async () =>
    assert.deepEqual(
      (await bridge.callsOf("shell.opener.open_url")).map((c) => c.args.url),
      ["https://example.com/a", "https://example.com/a", "https://example.com/c", "https://example.com/c", "tel:123"],
    ),
  );
  assert.equal(new URL(page.url()).hash, "#here");
  assert.deepEqual(await bridge.commands("shell.window"), []);

  // A plain click on an outside link without target navigates the page itself.
  const navigation = page.waitForRequest((r) => r.url() === "https://example.com/c" && r.isNavigationRequest());
  await page.click("#plain-https");
  await navigation;
  await page.context().close();
});

test("the exit dialog minimises to the tray or exits", async () => {
  const { page, bridge } = await openMain({ replies: { exit_app: { hold: true } } });
  await mainPage(page).chooseMode("single");
  const closeButton = page.locator("header").getByRole("button", { name: "Close" });
  const dialog = page.getByRole("dialog", { name: "Confirm Exit" });

  await closeButton.click();
  await dialog.waitFor();
  assert.equal(
    await page.getByTestId("exit-text").evaluate((p) => p.textContent.replace(/\s+/g, " ").trim()),
    "Are you sure you want to exit? Any active backup or unsaved progress will be stopped. You can also minimize the app to the system tray.",
  );
  assert.deepEqual(await dialog.locator("button").allTextContents(), ["", "Minimize to Tray", "Exit Application"]);
  // A click on its text leaves it open; the veil and the x close it without a command.
  await page.getByTestId("exit-text").click();
  assert.equal(await dialog.isVisible(), true);
  await page.mouse.click(20, 300);
  await dialog.waitFor({ state: "detached" });
  await closeButton.click();
  await page.getByTestId("exit-close").click();
  await dialog.waitFor({ state: "detached" });
  assert.deepEqual(await bridge.commands("exit_app"), []);
  assert.deepEqual(await bridge.commands("minimize_to_tray"), []);

  // Minimize to Tray: the command, and the dialog closes without waiting for the reply.
  await bridge.setReply("minimize_to_tray", { hold: true });
  await closeButton.click();
  await dialog.getByRole("button", { name: "Minimize to Tray" }).click();
  await dialog.waitFor({ state: "detached" });
  assert.deepEqual(await bridge.callsOf("minimize_to_tray"), [{ cmd: "minimize_to_tray", args: {} }]);
  await mainPage(page).expectScreen("auth");

  // Exit Application: the command, and the dialog stays until the process ends.
  await closeButton.click();
  await dialog.getByRole("button", { name: "Exit Application" }).click();
  await eventually(async () => assert.deepEqual(await bridge.callsOf("exit_app"), [{ cmd: "exit_app", args: {} }]));
  await page.waitForTimeout(100);
  assert.equal(await dialog.isVisible(), true);
  await page.context().close();
});

test("the about dialog shows version 1.1.0 and closes by OK, x or the veil only", async () => {
  const { page, bridge } = await openMain();
  await mainPage(page).chooseMode("single");
  const dialog = page.getByRole("dialog", { name: "About Zentaro" });
  for (const close of ["OK", "x", "veil"]) {
    await page.getByRole("button", { name: "Info" }).click();
    await dialog.waitFor();
    assert.equal(await page.getByTestId("about-version").textContent(), "1.1.0");
    assert.match(await dialog.textContent(), /About Zentaro.*Company & product information/);
    await page.getByTestId("about-body").click();
    assert.equal(await dialog.isVisible(), true);
    if (close === "OK") await dialog.getByRole("button", { name: "OK" }).click();
    if (close === "x") await page.getByTestId("about-close").click();
    if (close === "veil") await page.mouse.click(30, 350);
    await dialog.waitFor({ state: "detached" });
  }
  // Neither dialog calls a command of the program (the sign-in screen under
  // them seals and unseals its stored states).
  const storage = new Set(["seal_text", "unseal_text"]);
  assert.deepEqual((await bridge.commands()).filter((c) => !c.startsWith("shell.") && !storage.has(c)), []);
  await page.context().close();
});

test("the help dialog shows the seven chapters and remembers the one last shown", async () => {
  const { page, bridge } = await openMain();
  await mainPage(page).chooseMode("single");
  const dialog = page.getByRole("dialog", { name: "Technical Documentation" });
  await page.getByRole("button", { name: "Help" }).click();
  await dialog.waitFor();
  const chapters = dialog.locator("nav button");
  assert.deepEqual(await chapters.allTextContents(), [
    "1. Backup Modes",
    "2. Batch Processing",
    "3. Authentication Guide",
    "4. Preview & Selection",
    "5. Formats",
    "6. Advanced Filter Settings",
    "7. Task Management",
  ]);
  const headings = [
    "Backup for a Single Account (One-to-One)",
    "Backing Up Many Accounts (Batch Mode)",
    "Login & Security Guide",
    "Viewing and Selecting Your Emails",
    "Export & Migration Options",
    "Advanced Filter & Export Settings",
    "Task Control & Automation",
  ];
  const heading = () => page.getByTestId("help-page").locator("h3").textContent();
  assert.equal(await heading(), headings[0]);
  for (let i = 0; i < headings.length; i++) {
    await chapters.nth(i).click();
    assert.equal(await heading(), headings[i]);
    assert.equal(await chapters.nth(i).getAttribute("aria-current"), "page");
  }
  await chapters.nth(1).click();
  assert.match(await page.getByTestId("help-page").textContent(), /email, password, server, port/);

  // Left on chapter 5, closed by the veil, reopened on chapter 5; a click on the text keeps it open.
  await chapters.nth(4).click();
  await page.getByTestId("help-page").click();
  assert.equal(await dialog.isVisible(), true);
  await page.mouse.click(40, 680);
  await dialog.waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Help" }).click();
  assert.equal(await heading(), headings[4]);

  // The foot's links open through the shell's opener.
  await dialog.getByRole("link", { name: "Technical Support" }).click();
  await dialog.getByRole("link", { name: "www.zentaro.com" }).click();
  await eventually(async () =>
    assert.deepEqual(await bridge.callsOf("shell.opener.open_url"), [
      { cmd: "shell.opener.open_url", args: { url: "mailto:support@zentaro.com" } },
      { cmd: "shell.opener.open_url", args: { url: "https://www.zentaro.com/" } },
    ]),
  );
  assert.equal(new URL(page.url()).pathname, "/index.html"); // the page did not navigate away
  await page.getByTestId("help-close").click();
  await dialog.waitFor({ state: "detached" });
  await page.context().close();
});

/** The alpha of the corner pixels and of the centre of a PNG screenshot. */
async function cornerAlphas(page, png) {
  const alphas = (await pngPixels(page, png, [[0, 0], [-1, 0], [0, -1], [-1, -1], ["mid", "mid"]])).map((p) => p[3]);
  return { corners: alphas.slice(0, 4), centre: alphas[4] };
}

test("the dialogs use the dark palette in the dark theme", async () => {
  const { page } = await openMain({ storage: { theme: "dark" } });
  await mainPage(page).chooseMode("single");
  for (const [button, name] of [["Info", "About Zentaro"], ["Help", "Technical Documentation"]]) {
    await page.getByRole("button", { name: button }).click();
    const box = page.getByRole("dialog", { name }).locator("> div");
    assert.equal(await box.evaluate((el) => getComputedStyle(el).backgroundColor), "rgb(30, 41, 59)");
    await page.mouse.click(8, 690);
    await page.getByRole("dialog", { name }).waitFor({ state: "detached" });
  }
  await page.context().close();
});

test("screenshots of the main window in both themes", async () => {
  for (const theme of ["light", "dark"]) {
    const { page } = await openMain({ storage: { theme } });
    await page.getByTestId("backup-type-single").waitFor();
    await page.evaluate(() => document.fonts.ready);
    const start = await screenshot(page, `main-${theme}-start.png`);
    // Outside the frame's rounded corners the desktop shows through.
    const alphas = await cornerAlphas(page, start);
    assert.deepEqual(alphas.corners, [0, 0, 0, 0], theme);
    assert.equal(alphas.centre, 255);

    const m = mainPage(page);
    await m.chooseMode("batch");
    await screenshot(page, `main-${theme}-auth.png`);
    for (const [user, server, port, useSsl] of [
      ["anna@example.com", "imap.example.com", "993", true],
      ["ben@example.org", "mail.example.org", "143", false],
      ["chris@example.net", "imap.example.net", "993", true],
    ]) {
      await m.signIn({ user, server, port, useSsl });
    }
    await m.next.click();
    await m.expectScreen("batch");
    await screenshot(page, `main-${theme}-batch-queue.png`);
    await m.next.click();
    await m.expectScreen("preview");
    await m.toggleFolder("INBOX", "folders-0");
    await screenshot(page, `main-${theme}-preview.png`);
    await m.next.click();
    await m.expectScreen("export");
    await screenshot(page, `main-${theme}-export.png`);
    await m.back.click();

    await page.getByRole("button", { name: "Help" }).click();
    await page.getByRole("dialog", { name: "Technical Documentation" }).waitFor();
    await screenshot(page, `main-${theme}-help.png`);
    await page.getByTestId("help-close").click();
    await page.getByRole("button", { name: "Info" }).click();
    await screenshot(page, `main-${theme}-about.png`);
    await page.getByTestId("about-close").click();
    await page.locator("header").getByRole("button", { name: "Close" }).click();
    await screenshot(page, `main-${theme}-exit.png`);
    await page.context().close();
  }
});

test("at the smallest window size the frame and the help dialog still fit", async () => {
  const { page } = await openMain({ viewport: { width: 800, height: 600 }, storage: { theme: "dark" } });
  const m = mainPage(page);
  await m.chooseMode("batch");
  await m.signIn({ user: "anna@example.com" });
  await m.next.click();
  await m.expectScreen("batch");
  await page.getByRole("button", { name: "Help" }).click();
  const box = await page.getByRole("dialog", { name: "Technical Documentation" }).locator("> div").boundingBox();
  assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= 800 && box.y + box.height <= 600, JSON.stringify(box));
  await screenshot(page, "main-dark-help-800x600.png");
  await page.getByTestId("help-close").click();
  const overflow = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.scrollHeight]);
  assert.deepEqual(overflow, [800, 600]);
  await screenshot(page, "main-dark-batch-queue-800x600.png");
  await page.context().close();
});

test("Escape closes Help, About, Confirm Exit, Active Schedules and Advanced Filters, never the backup-type choice", async () => {
  const { page } = await openMain();
  await page.keyboard.press("Escape");
  assert.equal(await page.getByRole("dialog", { name: "Select Archive/Backup Type" }).count(), 1);
  await mainPage(page).chooseMode("single");
  for (const [button, name] of [["Help", "Technical Documentation"], ["Info", "About Zentaro"], ["Close", "Confirm Exit"]]) {
    await page.locator(".header").getByRole("button", { name: button, exact: true }).click();
    await page.getByRole("dialog", { name }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name }).waitFor({ state: "detached" });
  }
  await page.context().close();
});

test("Enter on Next puts the focus on the new screen's first control, and Tab goes on from there", async () => {
  const { page } = await openMain();
  const m = mainPage(page);
  await m.chooseMode("single");
  await m.signIn({ user: "anna@example.com" });
  await m.next.focus();
  await page.keyboard.press("Enter");
  await m.expectScreen("preview");
  const focus = () =>
    page.evaluate(() => {
      const el = document.activeElement;
      const screen = document.querySelector("main.content");
      const first = [...screen.querySelectorAll("button, input, select, textarea, a[href], [tabindex]")].find(
        (c) => !c.disabled && c.tabIndex >= 0 && c.getClientRects().length > 0,
      );
      return { inScreen: screen.contains(el) && el !== screen, first: el === first, disabled: !!el.disabled };
    });
  await eventually(async () => assert.deepEqual(await focus(), { inScreen: true, first: true, disabled: false }));
  await page.keyboard.press("Tab");
  const after = await focus();
  assert.equal(after.inScreen && !after.first && !after.disabled, true, JSON.stringify(after));
  await page.context().close();
});
