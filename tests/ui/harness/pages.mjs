// What every browser test of the pages shares: one Chromium per test file
// (Debian's, never a downloaded one), the built pages served on a free
// loopback port, and the stand-in bridge in every page.
import { mkdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { serveFolder } from "./static_server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = process.env.CORVANE_UI_DIR ?? join(here, "..", "..", "..", "ui");
export const uiFolder = uiDir;
const distDir = process.env.CORVANE_UI_DIST ?? join(uiDir, "dist");
export const artifactDir = process.env.CORVANE_ARTIFACT_DIR ?? join(here, "..", "..", "..", "build", "test-artifacts");

const { chromium } = createRequire(join(uiDir, "package.json"))("playwright-core");
const standinSource = readFileSync(join(here, "standin_bridge.js"), "utf8");

export const MAIN_WINDOW = { width: 1000, height: 700 };

/**
 * Starts the server and the browser. Playwright starts Chromium with a fresh
 * temporary --user-data-dir of its own for every launch.
 */
export async function startPages({ dist = distDir } = {}) {
  const server = await serveFolder(dist);
  const browser = await chromium.launch({
    executablePath: process.env.CORVANE_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-quic",
      "--no-first-run",
    ],
  });

  /**
   * A fresh page (own storage) at `path`, with the stand-in bridge. `replies`
   * maps a command name to { ok, value, hold, delayMs }. `bridgeScript`
   * replaces the stand-in; `beforeLoad(page)` runs before the page loads.
   */
  async function open(path, { replies = {}, viewport = MAIN_WINDOW, storage = {}, bridgeScript = standinSource, beforeLoad } = {}) {
    const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
    // The pages may name outside addresses (a web font); nothing leaves loopback.
    await context.route((url) => !url.href.startsWith(server.url), (route) => route.abort());
    await context.addInitScript({
      content:
        `window.__standinConfig = ${JSON.stringify({ replies })};` +
        // Sandboxed frames (a message body) have no storage: nothing to seed there.
        `try {` +
        `  if (!sessionStorage.getItem("__seeded")) {` +
        `    sessionStorage.setItem("__seeded", "1");` +
        `    for (const [k, v] of Object.entries(${JSON.stringify(storage)})) localStorage.setItem(k, v);` +
        `  }` +
        `} catch {}`,
    });
    await context.addInitScript({ content: bridgeScript });
    context.setDefaultTimeout(10000);
    const page = await context.newPage();
    if (beforeLoad) await beforeLoad(page);
    const errors = [];
    page.on("pageerror", (err) => errors.push(String(err)));
    await page.goto(server.url + path);
    return { page, context, errors, bridge: bridgeOf(page) };
  }

  async function stop() {
    await browser.close();
    await server.close();
  }

  return { open, stop, url: server.url };
}

/** Reading and driving the stand-in bridge of a page. */
export function bridgeOf(page) {
  return {
    calls: () => page.evaluate(() => window.__standin.calls.slice()),
    commands: async (prefix = "") =>
      (await page.evaluate(() => window.__standin.calls.map((c) => c.cmd))).filter((c) => c.startsWith(prefix)),
    callsOf: async (cmd) => (await page.evaluate(() => window.__standin.calls.slice())).filter((c) => c.cmd === cmd),
    logs: async () =>
      (await page.evaluate(() => window.__standin.calls.slice())).filter((c) => c.cmd === "shell.log").map((c) => c.args),
    clear: () => page.evaluate(() => (window.__standin.calls.length = 0)),
    protocolErrors: () => page.evaluate(() => window.__standin.protocolErrors.slice()),
    setReply: (cmd, reply) => page.evaluate(([c, r]) => window.__standin.setReply(c, r), [cmd, reply]),
    emit: (name, payload) => page.evaluate(([n, p]) => window.__standin.emit(n, p), [name, payload]),
    // A held call is answered once it has arrived: the page may post it a
    // moment after what the test waited for (a spinner drawn before the call).
    release: async (cmd, reply) => {
      await page.waitForFunction((c) => window.__standin.heldCount(c) > 0, cmd, { timeout: 15000 });
      return page.evaluate(([c, r]) => window.__standin.release(c, r), [cmd, reply]);
    },
    setBuiltInDelay: (ms) => page.evaluate((d) => window.__standin.setBuiltInDelay(d), ms),
    heldCount: (cmd) => page.evaluate((c) => window.__standin.heldCount(c), cmd),
  };
}

/** Saves a screenshot (transparent where the page is) as a test artifact; resolves to its PNG bytes. */
export async function screenshot(page, name) {
  mkdirSync(artifactDir, { recursive: true });
  const path = join(artifactDir, name);
  return page.screenshot({ path, omitBackground: true });
}

/**
 * The RGBA values of a PNG screenshot at the given points, read back in the
 * page. A point is [x, y]; a negative number counts from the right or bottom
 * edge (-1 is the last pixel), "mid" is the middle.
 */
export async function pngPixels(page, png, points) {
  return page.evaluate(
    async ([data, points]) => {
      const img = new Image();
      img.src = "data:image/png;base64," + data;
      await img.decode();
      const canvas = document.createElement("canvas");
      canvas.width = img.width;
      canvas.height = img.height;
      const ctx = canvas.getContext("2d");
      ctx.drawImage(img, 0, 0);
      const place = (v, size) => (v === "mid" ? size >> 1 : v < 0 ? size + v : v);
      return points.map(([x, y]) => [...ctx.getImageData(place(x, img.width), place(y, img.height), 1, 1).data]);
    },
    [png.toString("base64"), points],
  );
}
