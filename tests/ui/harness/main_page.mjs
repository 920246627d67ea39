// Handles on the main page (index.html) for the browser tests.
import assert from "node:assert/strict";

export const FOLDERS = [
  { id: "INBOX", name: "INBOX", count: 120, delimiter: "/" },
  { id: "Sent", name: "Sent", count: 48, delimiter: "/" },
  { id: "Archive/2024", name: "Archive/2024", count: 7, delimiter: "/" },
];

/** Retries an assertion until it holds or the time is up (then its last failure is thrown). */
export async function eventually(check, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      return await check();
    } catch (err) {
      if (Date.now() > end) throw err;
      await new Promise((r) => setTimeout(r, 25));
    }
  }
}

export function mainPage(page) {
  const next = page.locator("footer button", { hasText: "Next" });
  const back = page.locator("footer button", { hasText: "Back" });
  const status = page.getByTestId("status-text");
  return {
    next,
    back,
    status,
    screen: () => page.locator("main.content").getAttribute("data-screen"),
    async chooseMode(mode) {
      await page.getByTestId(`backup-type-${mode}`).click();
      await page.getByTestId(`backup-type-${mode}`).waitFor({ state: "detached" });
    },
    async signIn({ server = "imap.example.com", port = "993", user, pass = "secret", useSsl = true }) {
      const form = page.getByTestId("auth-form");
      await form.locator('input[name="server"]').fill(server);
      await form.locator('input[name="port"]').fill(port);
      await form.locator('input[name="user"]').fill(user);
      await form.locator('input[name="pass"]').fill(pass);
      await form.locator('input[name="useSsl"]').setChecked(useSsl);
      await form.locator('button[type="submit"]').click();
      await eventually(async () =>
        assert.equal((await page.getByTestId("auth-signed-in").textContent()).trim(), `Signed in as ${user}`),
      );
    },
    async expectScreen(id) {
      await eventually(async () => assert.equal(await page.locator("main.content").getAttribute("data-screen"), id));
    },
    async expectStatus(text) {
      await eventually(async () => assert.equal(await status.textContent(), text));
    },
    async expectNext(state) {
      await eventually(async () => {
        assert.equal(await next.count(), state === "hidden" ? 0 : 1, "Next shown");
        if (state !== "hidden") assert.equal(await next.isEnabled(), state === "enabled", "Next enabled");
      });
    },
    async expectBack(state) {
      await eventually(async () => {
        assert.equal(await back.count(), state === "hidden" ? 0 : 1, "Back shown");
        if (state !== "hidden") assert.equal(await back.isEnabled(), state === "enabled", "Back enabled");
      });
    },
    async toggleFolder(name, section = "folders") {
      await page.getByTestId(section).getByLabel(name, { exact: true }).click();
    },
    folderChecked: (name, section = "folders") => page.getByTestId(section).getByLabel(name, { exact: true }).isChecked(),
  };
}
