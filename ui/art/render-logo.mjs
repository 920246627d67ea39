// Renders the product mark (logo.svg) into public/logo.png with Debian's
// Chromium: node art/render-logo.mjs
import { readFileSync } from "node:fs";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const svg = readFileSync(join(here, "logo.svg"), "utf8");
const profile = mkdtempSync(join(tmpdir(), "corvane-art-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  viewport: { width: 256, height: 256 },
});
const page = await context.newPage();
await page.setContent(`<html><body style="margin:0;background:transparent">${svg}</body></html>`);
await page.locator("svg").screenshot({ path: join(here, "..", "public", "logo.png"), omitBackground: true });
await context.close();
rmSync(profile, { recursive: true, force: true });
