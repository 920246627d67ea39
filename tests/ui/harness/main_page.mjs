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
    /** Picks a provider in the sidebar. */
    async selectProvider(id) {
      await page.locator(`[data-provider="${id}"]`).click();
      await eventually(async () => assert.equal(await page.locator(`[data-provider="${id}"]`).getAttribute("aria-pressed"), "true"));
    },
    /** Fills the form's fields by name (text fields and the TLS check box). */
    async fillForm(fields) {
      const form = page.getByTestId("auth-form");
      for (const [name, value] of Object.entries(fields)) {
        const input = form.locator(`[name="${name}"]`);
        if (typeof value === "boolean") await input.setChecked(value);
        else if ((await input.evaluate((el) => el.tagName)) === "SELECT") await input.selectOption(value);
        else await input.fill(value);
      }
    },
    /** A manual IMAP sign-in through the "IMAP (Manual)" entry, up to "Connection Established!". */
    async signIn({ server = "imap.example.com", port = "993", user, pass = "secret", useSsl = true }) {
      await this.selectProvider("imap");
      if ((await page.getByTestId("auth-summary").count()) > 0) {
        // Already signed in there: make room for the next account.
        const another = page.getByRole("button", { name: "Add Another Account" });
        await ((await another.count()) > 0 ? another : page.getByRole("button", { name: "Log Out" })).click();
        await this.selectProvider("imap");
      }
      await this.fillForm({ imapServer: server, imapPort: port, email: user, password: pass, imapSsl: useSsl });
      await page.locator("#connect-btn").click();
      await eventually(async () => assert.equal(await page.getByTestId("auth-signed-in-as").textContent(), user));
    },
    /** "Log Out" or, in batch mode, "Add Another Account". */
    async signOut(addAnother = false) {
      await page.getByRole("button", { name: addAnother ? "Add Another Account" : "Log Out" }).click();
    },
    async expectScreen(id) {
      await eventually(async () => assert.equal(await page.locator("main.content").getAttribute("data-screen"), id));
    },
    /** From the sign-in screen in batch mode through the queue to the preview. */
    async throughQueueToPreview() {
      await this.next.click();
      await this.expectScreen("batch");
      await this.next.click();
      await this.expectScreen("preview");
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
    /** Shows the tree of `section`: in batch mode "folders-N" picks queue entry N first. */
    async showFolders(section = "folders") {
      const account = /^folders-(\d+)$/.exec(section);
      if (!account || (await page.getByTestId(section).count()) > 0) return;
      await page.getByTestId("account-picker").click();
      await page.getByTestId("account-entry").nth(Number(account[1])).click();
      await page.getByTestId(section).waitFor();
    },
    async toggleFolder(name, section = "folders") {
      await this.showFolders(section);
      await page.getByTestId(section).getByLabel(name, { exact: true }).click();
    },
    async folderChecked(name, section = "folders") {
      await this.showFolders(section);
      return page.getByTestId(section).getByLabel(name, { exact: true }).isChecked();
    },
  };
}
