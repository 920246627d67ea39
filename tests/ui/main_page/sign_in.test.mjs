// The source sign-in screen: the presets' exact login_imap arguments, the
// checks, the server directory, sealed web storage, the CSV template and
// import, and screenshots of each state in both themes.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { bridgeOf, screenshot, startPages } from "../harness/pages.mjs";
import { FOLDERS, eventually, mainPage } from "../harness/main_page.mjs";

const fixtures = join(import.meta.dirname, "..", "..", "fixtures", "csv");

let pages;
before(async () => (pages = await startPages()));
after(async () => pages?.stop());

const openMain = (options = {}) =>
  pages.open("/index.html", { replies: { login_imap: { ok: true, value: FOLDERS } }, ...options });

const lastLogin = async (bridge) => (await bridge.callsOf("login_imap")).at(-1)?.args;
const oauthNulls = { tenantId: null, clientId: null, clientSecret: null };

test("each preset and mode sends its exact login_imap arguments", async () => {
  const { page, bridge, errors } = await openMain();
  const m = mainPage(page);
  await m.chooseMode("single");
  const cases = [
    ["gmail", { email: "ana@gmail.com", password: "app-pw" }, { server: "imap.gmail.com", port: 993, user: "ana@gmail.com", pass: "app-pw", useSsl: true, ...oauthNulls }],
    ["protonmail", { email: "bo@proton.me", password: "bridge-pw" }, { server: "127.0.0.1", port: 1143, user: "bo@proton.me", pass: "bridge-pw", useSsl: false, ...oauthNulls }],
    ["earthlink", { email: "cy@earthlink.net", password: "pw" }, { server: "imap.earthlink.net", port: 143, user: "cy@earthlink.net", pass: "pw", useSsl: false, ...oauthNulls }],
    ["zoho", { zohoRegion: "eu", email: "di@zoho.eu", password: "pw" }, { server: "imap.zoho.eu", port: 993, user: "di@zoho.eu", pass: "pw", useSsl: true, ...oauthNulls }],
    ["hostinger", { hostingerDomain: "shop.example.net", email: "ed@shop.example.net", password: "pw" }, { server: "imap.shop.example.net", port: 993, user: "ed@shop.example.net", pass: "pw", useSsl: true, ...oauthNulls }],
    ["exchange", { exchangeDomain: "corp.example", email: "fi@corp.example", password: "pw" }, { server: "mail.corp.example", port: 993, user: "fi@corp.example", pass: "pw", useSsl: true, ...oauthNulls }],
    ["zimbra", { imapServer: "zimbra.corp.example", email: "gu@corp.example", password: "pw" }, { server: "zimbra.corp.example", port: 993, user: "gu@corp.example", pass: "pw", useSsl: true, ...oauthNulls }],
    [
      "office365",
      { email: "admin@contoso.example", tenantId: "tenant-guid", clientId: "client-guid", clientSecret: "client-secret" },
      { server: "outlook.office365.com", port: 993, user: "admin@contoso.example", pass: "", useSsl: true, tenantId: "tenant-guid", clientId: "client-guid", clientSecret: "client-secret" },
    ],
    ["imap", { imapServer: "mail.example.org", imapPort: "143", imapSsl: false, email: "ha@example.org", password: "pw" }, { server: "mail.example.org", port: 143, user: "ha@example.org", pass: "pw", useSsl: false, ...oauthNulls }],
  ];
  for (const [provider, fields, args] of cases) {
    await m.selectProvider(provider);
    await m.fillForm(fields);
    await page.locator("#connect-btn").click();
    await eventually(async () => assert.equal(await page.getByTestId("auth-signed-in-as").textContent(), args.user));
    assert.deepEqual(await lastLogin(bridge), args, provider);
    await m.signOut();
  }
  // The heading names the Zoho region.
  await m.selectProvider("zoho");
  assert.equal(await page.getByTestId("auth-heading").textContent(), "Connect to Zoho Mail (Europe)");
  assert.deepEqual(errors, []);
  await page.context().close();
});

test("every preset shows its own logo, none falls back to the generic one", async () => {
  const { page, errors } = await openMain();
  await mainPage(page).chooseMode("single");
  const logos = await eventually(async () => {
    const shown = await page.locator("[data-provider] img").evaluateAll((imgs) =>
      imgs.map((img) => ({ provider: img.closest("[data-provider]").dataset.provider, src: new URL(img.src).pathname, loaded: img.complete && img.naturalWidth > 0 })),
    );
    assert.ok(shown.every((l) => l.loaded), JSON.stringify(shown.filter((l) => !l.loaded)));
    return shown;
  });
  assert.equal(logos.length, 47);
  const generic = logos.filter((l) => l.src === "/imap.svg").map((l) => l.provider);
  assert.deepEqual(generic, ["imap"]);
  // Names with a space or "&" load as well.
  for (const name of ["/1%261.svg", "/Inmotion%20Hosting.svg"]) assert.ok(logos.some((l) => l.src === name), name);
  assert.deepEqual(errors, []);
  await page.context().close();
});

test("the checks stop a connect before anything is sent", async () => {
  const { page, bridge } = await openMain();
  const m = mainPage(page);
  await m.chooseMode("single");
  const cases = [
    ["exchange", { email: "a@corp.example", password: "pw" }, "Please fill in all details."],
    ["gmail", { email: "a@gmail.com", password: "" }, "Please enter your password."],
    ["office365", { email: "a@contoso.example", tenantId: "t", clientId: "", clientSecret: "" }, "Please fill in all OAuth details (Tenant ID, Client ID, Client Secret)."],
  ];
  for (const [provider, fields, text] of cases) {
    await m.selectProvider(provider);
    await m.fillForm(fields);
    await page.locator("#connect-btn").click();
    await eventually(async () => assert.equal(await page.getByTestId("auth-error").textContent(), text));
  }
  assert.deepEqual(await bridge.callsOf("login_imap"), []);
  await page.context().close();
});

test("the server directory fills host, port and TLS; its search survives reopening", async () => {
  const { page, bridge } = await openMain();
  const m = mainPage(page);
  await m.chooseMode("single");
  await m.selectProvider("imap");
  await page.getByTestId("select-server").click();
  const dialog = page.getByRole("dialog", { name: "IMAP Server Directory" });
  const search = dialog.getByPlaceholder("Search providers...");
  await search.fill("127.0.0.1");
  assert.equal(await dialog.getByTestId("directory-rows").locator("tr").count(), 2);
  await search.fill("nothing like this");
  await dialog.getByText("No matches").waitFor();
  await dialog.getByRole("button", { name: "Close", exact: true }).click();
  await page.getByTestId("select-server").click();
  assert.equal(await search.inputValue(), "nothing like this");
  await page.keyboard.press("Escape");
  assert.equal(await dialog.count(), 0);
  await page.getByTestId("select-server").click();
  await search.fill("earthlink");
  await dialog.getByRole("button", { name: "Select" }).click();
  assert.equal(await dialog.count(), 0);
  await m.fillForm({ email: "ana@earthlink.net", password: "pw" });
  await page.locator("#connect-btn").click();
  await eventually(async () => assert.deepEqual(await lastLogin(bridge), {
    server: "imap.earthlink.net", port: 143, user: "ana@earthlink.net", pass: "pw", useSsl: false, ...oauthNulls,
  }));
  await page.context().close();
});

test("web storage holds the sign-in states only sealed; an unreadable value counts as absent", async () => {
  const { page } = await openMain({ storage: { auth_provider_states: "not sealed at all" } });
  const m = mainPage(page);
  await m.chooseMode("single");
  await m.selectProvider("gmail");
  assert.equal(await page.locator('[name="email"]').inputValue(), "", "the unreadable map gave the defaults");
  await m.fillForm({ email: "ana@gmail.com", password: "very-secret-pw" });
  await page.locator("#connect-btn").click();
  await page.getByTestId("auth-summary").waitFor();
  const stored = await eventually(async () => {
    const all = await page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
    assert.ok(all.zentaro_imap_v2, "the snapshot is stored");
    return all;
  });
  for (const [key, value] of Object.entries(stored)) {
    if (key === "theme") continue;
    assert.match(value, /^zentaro-corvane-sealed:/, key);
    assert.doesNotMatch(value, /very-secret-pw|ana@gmail/, key);
  }
  // Shown again, the screen continues from what it stored.
  await page.reload();
  await m.chooseMode("single");
  await m.selectProvider("gmail");
  await page.getByTestId("auth-summary").waitFor();
  await m.expectNext("enabled");
  await page.context().close();
});

test("batch mode: the template is saved, an import queues the usable rows and lists the others", async () => {
  const badRows = readFileSync(join(fixtures, "bad_rows.csv"), "utf8");
  const { page, bridge } = await openMain({
    replies: {
      "shell.dialog.save": { ok: true, value: "/home/ana/Zentaro_Batch_Import_Template.csv" },
      "shell.dialog.open": { ok: true, value: "/home/ana/accounts.csv" },
      "shell.fs.read_text_file": { ok: true, value: badRows },
      "shell.dialog.message": { ok: true, value: true },
    },
  });
  const m = mainPage(page);
  await m.chooseMode("batch");
  await page.getByRole("button", { name: "Template" }).click();
  await eventually(async () => assert.equal((await bridge.callsOf("shell.dialog.message")).length, 1));
  const [save] = await bridge.callsOf("shell.dialog.save");
  assert.deepEqual(save.args, { defaultPath: "Zentaro_Batch_Import_Template.csv", filters: [{ name: "CSV", extensions: ["csv"] }] });
  const [write] = await bridge.callsOf("shell.fs.write_text_file");
  assert.equal(write.args.path, "/home/ana/Zentaro_Batch_Import_Template.csv");
  assert.match(write.args.contents, /^Email,Password,IMAP_Server,Port,Security\(SSL\/TLS\),Provider_ID\(gmail\/office365\/imap\)\n/);
  assert.equal(write.args.contents.split("\n").length, 5);
  assert.deepEqual((await bridge.callsOf("shell.dialog.message"))[0].args, {
    message: "The CSV template has been successfully saved to:\n\n/home/ana/Zentaro_Batch_Import_Template.csv",
    buttons: "ok",
    title: "Template Downloaded",
    kind: "info",
  });

  await page.getByRole("button", { name: "Bulk Import" }).click();
  await eventually(async () => assert.equal((await bridge.callsOf("shell.dialog.message")).length, 2));
  assert.equal(
    (await bridge.callsOf("shell.dialog.message"))[1].args.message,
    'Rows not imported:\nLine 3: only 2 of at least 3 columns\nLine 4: empty Email\nLine 5: bad port "abc"\nLine 6: bad port "70000"\nLine 9: empty IMAP_Server',
  );
  await page.getByRole("button", { name: /Queued Accounts/ }).click();
  const queued = page.getByTestId("queued-accounts");
  await queued.getByText("Authenticated Accounts (2)").waitFor();
  assert.match(await queued.textContent(), /ana@example.orgimap\.example\.org:993.*ed@example.orgmail\.example\.org:143/);
  await m.next.click();
  await m.expectScreen("batch");
  await m.expectStatus("Total Accounts: 2");
  await page.context().close();
});

test("screenshots of the sign-in states in both themes", async () => {
  for (const theme of ["light", "dark"]) {
    const { page } = await openMain({
      storage: { theme },
      replies: { login_imap: { ok: false, value: "Login failed: [AUTHENTICATIONFAILED] Invalid credentials" } },
    });
    const m = mainPage(page);
    await m.chooseMode("batch");
    await screenshot(page, `signin-${theme}-intro.png`);
    await m.selectProvider("gmail");
    await screenshot(page, `signin-${theme}-gmail.png`);
    await m.selectProvider("office365");
    await screenshot(page, `signin-${theme}-office365.png`);
    await m.selectProvider("imap");
    await m.fillForm({ imapServer: "imap.example.org", email: "ana@example.org", password: "pw" });
    await page.locator("#connect-btn").click();
    await page.getByTestId("auth-error").waitFor();
    await screenshot(page, `signin-${theme}-error.png`);
    await page.getByTestId("select-server").click();
    await screenshot(page, `signin-${theme}-directory.png`);
    await page.getByRole("dialog", { name: "IMAP Server Directory" }).getByRole("button", { name: "Close", exact: true }).click();
    await bridgeOf(page).setReply("login_imap", { ok: true, value: FOLDERS });
    await page.locator("#connect-btn").click();
    await page.getByTestId("auth-summary").waitFor();
    await page.getByRole("button", { name: /Queued Accounts/ }).click();
    await screenshot(page, `signin-${theme}-signed-in.png`);
    await page.context().close();
  }
});

test("a plain login name is sent as typed where the user names the server; address presets keep an address field", async () => {
  const { page, bridge, errors } = await openMain();
  const m = mainPage(page);
  await m.chooseMode("single");
  const cases = [
    ["imap", { imapServer: "mail.h4.example", imapPort: "143", imapSsl: false, email: "h4user", password: "pw" }, { server: "mail.h4.example", port: 143, useSsl: false }],
    ["zimbra", { imapServer: "zimbra.corp.example", email: "gu", password: "pw" }, { server: "zimbra.corp.example", port: 993, useSsl: true }],
    ["lotus_notes", { imapServer: "domino.corp.example", email: "CN=Fi Lo/O=Corp", password: "pw" }, { server: "domino.corp.example", port: 993, useSsl: true }],
    ["exchange", { exchangeDomain: "corp.example", email: "CORP\\fi", password: "pw" }, { server: "mail.corp.example", port: 993, useSsl: true }],
  ];
  for (const [provider, fields, road] of cases) {
    await m.selectProvider(provider);
    const address = page.getByTestId("auth-form").locator('[name="email"]');
    assert.equal(await address.getAttribute("type"), "text", provider);
    await m.fillForm(fields);
    await page.locator("#connect-btn").click();
    await eventually(async () => assert.equal(await page.getByTestId("auth-signed-in-as").textContent(), fields.email));
    assert.deepEqual(await lastLogin(bridge), { ...road, user: fields.email, pass: "pw", ...oauthNulls }, provider);
    assert.equal(await page.getByTestId("auth-error").count(), 0);
    await m.signOut();
  }
  // A mailbox service keeps its address field; even there the page's own
  // checks decide and the web view stops nothing.
  await m.selectProvider("gmail");
  assert.equal(await page.getByTestId("auth-form").locator('[name="email"]').getAttribute("type"), "email");
  await m.fillForm({ email: "ana", password: "pw" });
  await page.locator("#connect-btn").click();
  await eventually(async () => assert.equal((await lastLogin(bridge)).user, "ana"));
  assert.deepEqual(errors, []);
  await page.context().close();
});

test("browser sign-in buttons of a build without client ids say so in the user's words", async () => {
  const { page } = await openMain();
  const m = mainPage(page);
  await m.chooseMode("single");
  for (const [provider, name] of [["gmail", "Google"], ["office365", "Microsoft"], ["zoho", "Zoho"]]) {
    await m.selectProvider(provider);
    assert.equal(await page.getByTestId("oauth-btn").isEnabled(), false, provider);
    assert.equal(await page.getByTestId("oauth-missing").textContent(), `Sign-in with ${name} is not available in this build.`);
  }
  await page.context().close();
});

test("what is typed while the stored sign-in states are still being read is kept when they arrive", async () => {
  const stored = { imap: { email: "old@stored.example", password: "old-pw", imapServer: "imap.stored.example", imapPort: "993", imapSsl: true } };
  const sealed = "zentaro-corvane-sealed:standin:" + Buffer.from(JSON.stringify(stored)).toString("base64");
  const { page, bridge } = await openMain({ storage: { auth_provider_states: sealed }, replies: { login_imap: { ok: true, value: FOLDERS }, unseal_text: { hold: true } } });
  const m = mainPage(page);
  await m.chooseMode("single");
  await m.selectProvider("imap");
  await eventually(async () => assert.equal(await bridge.heldCount("unseal_text"), 1));
  await m.fillForm({ imapServer: "imap.typed.example", email: "h4user", password: "pw" });
  await page.getByTestId("auth-form").locator('[name="imapPort"]').fill("");
  await page.getByTestId("auth-form").locator('[name="imapPort"]').pressSequentially("135");
  await bridge.release("unseal_text", { ok: true, value: JSON.stringify(stored) });
  await page.getByTestId("auth-form").locator('[name="imapPort"]').pressSequentially("43");
  await page.locator("#connect-btn").click();
  await eventually(async () => assert.equal(await page.getByTestId("auth-signed-in-as").textContent(), "h4user"));
  assert.deepEqual(await lastLogin(bridge), { server: "imap.typed.example", port: 13543, user: "h4user", pass: "pw", useSsl: true, ...oauthNulls });
  await page.context().close();
});
