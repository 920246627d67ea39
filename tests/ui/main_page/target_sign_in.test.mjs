// The migration target sign-in, on pages built with test OAuth clients: the
// manual connect with its checks, the target states kept sealed, the browser
// sign-in with its state value and PKCE under the same link rules as the
// source side, and the Thunderbird profile detection.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { after, before, test } from "node:test";
import { startPagesWithTestClients } from "../harness/oauth_pages.mjs";
import { eventually } from "../harness/main_page.mjs";
import { openExportScreen } from "../harness/export_screen.mjs";

let pages;
before(async () => (pages = await startPagesWithTestClients()));
after(async () => pages?.stop());

async function openTarget(target, options = {}) {
  const opened = await openExportScreen(pages, options);
  await opened.x.tab("migration").click();
  await opened.x.target(target).click();
  const card = opened.page.getByTestId("target-card");
  const field = (name) => card.locator(`[name="${name}"]`);
  return { ...opened, card, field };
}

const claims = (c) => `e30.${Buffer.from(JSON.stringify(c)).toString("base64url")}.sig`;

test("connect: the checks, the arguments, the status line, Logout keeping the fields, and the states kept sealed", async () => {
  const { page, bridge, card, field } = await openTarget("gmail");
  await page.getByTestId("target-connect").click();
  assert.equal(await page.getByTestId("target-error").textContent(), "Please enter your email and password.");
  assert.equal(await page.getByTestId("target-connect").isEnabled(), true);
  assert.deepEqual(await bridge.callsOf("login_imap").then((c) => c.length), 1); // the source sign-in only

  await field("email").fill(" tom@gmail.com ");
  await field("password").fill(" app-pw ");
  await page.getByTestId("target-connect").click();
  await eventually(async () => assert.equal(await page.getByTestId("target-status").textContent(), "Authenticated as tom@gmail.comLogout"));
  assert.deepEqual((await bridge.callsOf("login_imap")).at(-1).args, {
    server: "imap.gmail.com", port: 993, user: "tom@gmail.com", pass: "app-pw", useSsl: true, tenantId: null, clientId: null, clientSecret: null,
  });
  const logs = (await bridge.logs()).map((l) => l.message);
  assert.ok(logs.includes("Authenticating target email client: gmail"));

  // Stored sealed: the password is nowhere in web storage in the clear.
  const stored = await eventually(async () => {
    const v = await page.evaluate(() => localStorage.getItem("migration_provider_states"));
    assert.ok(v && v.startsWith("zentaro-corvane-sealed:"));
    return v;
  });
  assert.doesNotMatch(stored, /app-pw/);

  await page.getByRole("button", { name: "Logout" }).click();
  assert.equal(await card.count(), 1);
  assert.equal(await field("email").inputValue(), "tom@gmail.com");
  assert.equal(await field("password").inputValue(), " app-pw ");

  // Office 365 connects with the tenant's own client and no password.
  await field("password").fill("");
  await page.getByTestId("target-connect").click();
  await page.getByTestId("target-error").waitFor();
  await page.locator('[data-target="office365"]').click();
  // The click's re-render may land after the click returns: wait for it.
  await page.getByTestId("target-error").waitFor({ state: "detached", timeout: 5000 });
  assert.equal(await page.getByTestId("target-error").count(), 0, "the error line is cleared with the target");
  await field("email").fill("admin@corp.example");
  await page.getByTestId("target-connect").click();
  assert.equal(await page.getByTestId("target-error").textContent(), "Please fill in all OAuth details (Tenant ID, Client ID, Client Secret).");
  await field("tenantId").fill("tenant-1");
  await field("clientId").fill("client-1");
  await field("clientSecret").fill("secret-1");
  await page.getByTestId("target-connect").click();
  await page.getByTestId("target-status").waitFor();
  assert.deepEqual((await bridge.callsOf("login_imap")).at(-1).args, {
    server: "outlook.office365.com", port: 993, user: "admin@corp.example", pass: "", useSsl: true, tenantId: "tenant-1", clientId: "client-1", clientSecret: "secret-1",
  });

  // A bridge target keeps its loopback port without TLS.
  await page.locator('[data-target="protonmail"]').click();
  await page.locator('[data-target="gmail"]').click();
  await page.locator('[data-target="protonmail"]').click();
  await field("email").fill("p@proton.me");
  await field("password").fill("bridge-pw");
  await page.getByTestId("target-connect").click();
  await page.getByTestId("target-status").waitFor();
  assert.deepEqual((await bridge.callsOf("login_imap")).at(-1).args, {
    server: "127.0.0.1", port: 1143, user: "p@proton.me", pass: "bridge-pw", useSsl: false, tenantId: null, clientId: null, clientSecret: null,
  });
  await page.context().close();
});

test("a refused connect shows the command's text; a stored map that does not parse gives the defaults", async () => {
  const { page, bridge, field } = await openTarget("imap", { storage: { migration_provider_states: "zentaro-corvane-sealed:standin:bm90IGpzb24=" } });
  assert.equal(await field("imapPort").inputValue(), "993");
  assert.equal(await field("imapServer").inputValue(), "");
  await bridge.setReply("login_imap", { ok: false, value: "Login failed: [AUTHENTICATIONFAILED] Invalid credentials" });
  await field("imapServer").fill("imap.target.example");
  await field("email").fill("tom@target.example");
  await field("password").fill("wrong");
  await page.getByTestId("target-connect").click();
  await eventually(async () => assert.equal(await page.getByTestId("target-error").textContent(), "Login failed: [AUTHENTICATIONFAILED] Invalid credentials"));
  assert.equal(await page.getByTestId("target-status").count(), 0);
  await page.context().close();
});

test("Google: the URL's state and S256 challenge; forged, replayed and unsolicited links are refused; the code is redeemed with its verifier", async () => {
  const { page, bridge } = await openTarget("gmail", {
    replies: {
      exchange_oauth_token: { ok: true, value: { access_token: "access-1", refresh_token: "refresh-1", id_token: claims({ email: "tom@gmail.com" }) } },
    },
  });
  // Nothing is pending yet.
  await bridge.emit("deep-link://new-url", ["zentaro-corvane://auth?access_token=tok&email=eve@example.com&state=x"]);
  await eventually(async () => assert.ok((await bridge.logs()).some((l) => l.message === "A sign-in link was ignored: no sign-in is pending.")));

  await page.getByTestId("target-oauth-btn").click();
  const [open] = await eventually(async () => {
    const calls = await bridge.callsOf("shell.opener.open_url");
    assert.equal(calls.length, 1);
    return calls;
  });
  const url = new URL(open.args.url);
  assert.equal(url.origin + url.pathname, "https://accounts.google.com/o/oauth2/v2/auth");
  const q = url.searchParams;
  assert.equal(q.get("client_id"), "google-client.apps.example");
  assert.equal(q.get("code_challenge_method"), "S256");
  assert.match(q.get("state"), /^[A-Za-z0-9_-]{43}$/);

  await bridge.emit("deep-link://fallback", ["/usr/bin/zentaro-corvane", "zentaro-corvane://auth?code=forged&state=guess"]);
  await eventually(async () => assert.ok((await bridge.logs()).some((l) => l.message === "A sign-in link was ignored: its state does not match.")));
  assert.deepEqual(await bridge.callsOf("exchange_oauth_token"), []);

  const link = `zentaro-corvane://auth?code=the-code&state=${q.get("state")}`;
  await bridge.emit("deep-link://fallback", [link]);
  await eventually(async () => assert.equal(await page.getByTestId("target-status").textContent(), "Authenticated as tom@gmail.comLogout"));
  const [exchange] = await bridge.callsOf("exchange_oauth_token");
  const { codeVerifier, ...rest } = exchange.args;
  assert.deepEqual(rest, {
    provider: "gmail",
    code: "the-code",
    clientId: "google-client.apps.example",
    clientSecret: "google-secret",
    redirectUri: "https://www.example.com/auth/app/callback.php",
    tenantId: "common",
  });
  assert.equal(createHash("sha256").update(codeVerifier).digest("base64url"), q.get("code_challenge"));
  assert.deepEqual((await bridge.callsOf("login_imap")).at(-1).args, {
    server: "imap.gmail.com", port: 993, user: "tom@gmail.com", pass: "access-1", useSsl: true, tenantId: "google", clientId: "google-client.apps.example", clientSecret: "google-secret",
  });
  assert.ok((await bridge.logs()).some((l) => l.message === "Authentication successful for target client: gmail"));

  await bridge.emit("deep-link://fallback", [link]);
  await eventually(async () => assert.equal((await bridge.logs()).filter((l) => l.message === "A sign-in link was ignored: no sign-in is pending.").length, 2));
  assert.equal((await bridge.callsOf("exchange_oauth_token")).length, 1);

  // The run carries the refresh token of the sign-in.
  await page.getByTestId("run-button").click();
  const [run] = await eventually(async () => {
    const calls = await bridge.callsOf("run_migration");
    assert.equal(calls.length, 1);
    return calls;
  });
  assert.deepEqual([run.args.targetUser, run.args.targetPass, run.args.targetTenantId, run.args.targetRefreshToken], ["tom@gmail.com", "access-1", "google", "refresh-1"]);
  await page.context().close();
});

test("Office 365 asks the common tenant with select_account; Zoho exchanges in its region and needs the typed address", async () => {
  const ms = await openTarget("office365");
  await ms.field("tenantId").fill("typed-tenant");
  await ms.page.getByTestId("target-oauth-btn").click();
  const [open] = await eventually(async () => {
    const calls = await ms.bridge.callsOf("shell.opener.open_url");
    assert.equal(calls.length, 1);
    return calls;
  });
  const url = new URL(open.args.url);
  assert.equal(url.origin + url.pathname, "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
  assert.deepEqual([url.searchParams.get("client_id"), url.searchParams.get("prompt")], ["ms-client", "select_account"]);
  assert.match(url.searchParams.get("scope"), /^offline_access openid profile email https:\/\/outlook\.office\.com\/IMAP\.AccessAsUser\.All https:\/\/graph\.microsoft\.com\/Calendars\.Read/);
  await ms.page.context().close();

  const zoho = await openTarget("zoho", { replies: { exchange_oauth_token: { ok: true, value: { access_token: "z-access", refresh_token: "z-refresh" } } } });
  await zoho.field("zohoRegion").selectOption("eu");
  const start = async () => {
    await zoho.bridge.clear();
    await zoho.page.getByTestId("target-oauth-btn").click();
    const [o] = await eventually(async () => {
      const calls = await zoho.bridge.callsOf("shell.opener.open_url");
      assert.equal(calls.length, 1);
      return calls;
    });
    return new URL(o.args.url);
  };
  let zurl = await start();
  assert.equal(zurl.host, "accounts.zoho.eu");
  await zoho.bridge.emit("deep-link://fallback", [`zentaro-corvane://auth?code=z1&state=${zurl.searchParams.get("state")}`]);
  await eventually(async () =>
    assert.equal(await zoho.page.getByTestId("target-error").textContent(), "Token exchange failed: Email address must be filled in the UI for Zoho OAuth."),
  );
  assert.ok((await zoho.bridge.logs()).some((l) => l.level === "error" && l.message === "Authentication failed for target client zoho: Email address must be filled in the UI for Zoho OAuth."));

  await zoho.field("email").fill("tom@zoho.eu");
  zurl = await start();
  await zoho.bridge.emit("deep-link://fallback", [`zentaro-corvane://auth?code=z2&state=${zurl.searchParams.get("state")}`]);
  await eventually(async () => assert.equal(await zoho.page.getByTestId("target-status").textContent(), "Authenticated as tom@zoho.euLogout"));
  const [exchange] = await zoho.bridge.callsOf("exchange_oauth_token");
  assert.deepEqual([exchange.args.provider, exchange.args.tenantId, exchange.args.clientId], ["zoho:eu", null, "1000.ZOHO"]);
  assert.deepEqual((await zoho.bridge.callsOf("login_imap")).at(-1).args, {
    server: "imap.zoho.eu", port: 993, user: "tom@zoho.eu", pass: "z-access", useSsl: true, tenantId: "zoho", clientId: "1000.ZOHO", clientSecret: "zoho-secret",
  });
  await zoho.page.context().close();
});

test("Thunderbird: a failed detection is an alert and leaves the target unready; a found profile is Active until Reset", async () => {
  const { page, bridge, x } = await openTarget("thunderbird", {
    replies: { detect_thunderbird_path: { ok: false, value: "Thunderbird folder not found. Is Thunderbird installed?" } },
  });
  await page.getByRole("button", { name: "Detect Default Folder" }).click();
  await x.expectAlert("Thunderbird folder not found. Is Thunderbird installed?");
  assert.equal(await page.getByTestId("target-status").count(), 0);

  await bridge.setReply("detect_thunderbird_path", { ok: true, value: "/home/anna/.thunderbird/p.default/Mail/Local Folders" });
  await page.getByRole("button", { name: "Detect Default Folder" }).click();
  await eventually(async () => assert.equal(await page.getByTestId("target-status").textContent(), "Thunderbird Profile: ActiveReset"));
  await page.getByRole("button", { name: "Reset" }).click();
  await page.getByTestId("thunderbird-box").waitFor();
  await x.runButton.click();
  await x.expectAlert("Operation failed: Error: Please detect or select a Thunderbird profile path first.");
  await page.context().close();
});

const sealedForPage = (value) => "zentaro-corvane-sealed:standin:" + Buffer.from(JSON.stringify(value)).toString("base64");

test("a port typed and sent at once goes out whole, also while the stored target states are still being read", async () => {
  const stored = { imap: { imapServer: "imap.stored.example", imapPort: "993", imapSsl: true, email: "old@stored.example", password: "old-pw" } };
  const { page, bridge, field } = await openTarget("imap", {
    storage: { migration_provider_states: sealedForPage(stored) },
    replies: { unseal_text: { hold: true } },
  });
  await eventually(async () => assert.equal(await bridge.heldCount("unseal_text"), 1));
  const typeAndConnect = async (port, midway) => {
    await field("imapPort").fill("");
    await field("imapPort").pressSequentially(port.slice(0, 3));
    if (midway) await midway();
    await field("imapPort").pressSequentially(port.slice(3));
    await page.getByTestId("target-connect").click();
  };
  await field("imapServer").fill("imap.target.example");
  await field("email").fill("tom@target.example");
  await field("password").fill("pw");
  // The stored states arrive between two keystrokes: what was typed stays.
  await typeAndConnect("13543", () => bridge.release("unseal_text", { ok: true, value: JSON.stringify(stored) }));
  await page.getByTestId("target-status").waitFor();
  assert.deepEqual((await bridge.callsOf("login_imap")).at(-1).args, {
    server: "imap.target.example", port: 13543, user: "tom@target.example", pass: "pw", useSsl: true, tenantId: null, clientId: null, clientSecret: null,
  });
  for (const port of ["14393", "1143", "99300", "2993"]) {
    await page.getByRole("button", { name: "Logout" }).click();
    await typeAndConnect(port);
    await page.getByTestId("target-status").waitFor();
    assert.equal((await bridge.callsOf("login_imap")).at(-1).args.port, Number(port));
  }
  await page.getByRole("button", { name: "Logout" }).click();
  assert.equal(await field("imapPort").inputValue(), "2993");
  await page.context().close();
});
