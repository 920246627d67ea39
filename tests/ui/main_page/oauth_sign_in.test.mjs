// The browser sign-in, on pages built with test OAuth clients: the URL opened
// with its state value and PKCE challenge, the exchange and login_imap
// arguments after the deep link, and links that are refused.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { after, before, test } from "node:test";
import { startPagesWithTestClients } from "../harness/oauth_pages.mjs";
import { FOLDERS, eventually, mainPage } from "../harness/main_page.mjs";

let pages;
before(async () => (pages = await startPagesWithTestClients()));
after(async () => pages?.stop());

async function openSignIn(provider, replies = {}) {
  const opened = await pages.open("/index.html", {
    replies: {
      login_imap: { ok: true, value: FOLDERS },
      exchange_oauth_token: { ok: true, value: { access_token: "access-1", refresh_token: "refresh-1" } },
      ...replies,
    },
  });
  const cors = { "access-control-allow-origin": "*", "access-control-allow-headers": "authorization" };
  await opened.context.route("https://www.googleapis.com/oauth2/v2/userinfo", (route) =>
    route.fulfill({ status: 200, headers: cors, contentType: "application/json", body: route.request().method() === "OPTIONS" ? "" : '{"email":"ana@gmail.com"}' }),
  );
  const m = mainPage(opened.page);
  await m.chooseMode("single");
  await m.selectProvider(provider);
  return { ...opened, m };
}

async function startBrowserSignIn(page, bridge) {
  await page.getByTestId("oauth-btn").click();
  const [open] = await eventually(async () => {
    const calls = await bridge.callsOf("shell.opener.open_url");
    assert.equal(calls.length, 1);
    return calls;
  });
  return new URL(open.args.url);
}

test("Google: the URL carries a fresh state and a S256 challenge; the link's code is redeemed with its verifier", async () => {
  const { page, bridge, m, errors } = await openSignIn("gmail");
  const url = await startBrowserSignIn(page, bridge);
  assert.equal(url.origin + url.pathname, "https://accounts.google.com/o/oauth2/v2/auth");
  const q = url.searchParams;
  assert.deepEqual([...q.keys()], ["client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt", "state", "code_challenge", "code_challenge_method"]);
  assert.equal(q.get("client_id"), "google-client.apps.example");
  assert.equal(q.get("code_challenge_method"), "S256");
  assert.match(q.get("state"), /^[A-Za-z0-9_-]{43}$/);

  // A link with another state is refused and logged without its contents.
  await bridge.emit("deep-link://fallback", ["/usr/bin/zentaro-corvane", "zentaro-corvane://auth?code=forged-code&state=guess"]);
  await eventually(async () => assert.ok((await bridge.logs()).some((l) => l.message === "A sign-in link was ignored: its state does not match.")));
  assert.doesNotMatch(JSON.stringify(await bridge.logs()), /forged-code/);
  assert.deepEqual(await bridge.callsOf("exchange_oauth_token"), []);

  const link = `zentaro-corvane://auth?code=the-code&state=${q.get("state")}`;
  await bridge.emit("deep-link://fallback", ["/usr/bin/zentaro-corvane", link]);
  await page.getByTestId("auth-summary").waitFor();
  const [exchange] = await bridge.callsOf("exchange_oauth_token");
  const { codeVerifier, ...rest } = exchange.args;
  assert.deepEqual(rest, {
    provider: "gmail",
    code: "the-code",
    clientId: "google-client.apps.example",
    clientSecret: "google-secret",
    redirectUri: "https://www.example.com/auth/app/callback.php",
    tenantId: null,
  });
  assert.equal(createHash("sha256").update(codeVerifier).digest("base64url"), q.get("code_challenge"));
  assert.deepEqual((await bridge.callsOf("login_imap")).at(-1).args, {
    server: "imap.gmail.com",
    port: 993,
    user: "ana@gmail.com",
    pass: "access-1",
    useSsl: true,
    tenantId: "google",
    clientId: "google-client.apps.example",
    clientSecret: "google-secret",
  });
  await m.expectNext("enabled");

  // The same link again is a replay: nothing more is exchanged.
  await bridge.emit("deep-link://fallback", [link]);
  await eventually(async () => assert.equal((await bridge.logs()).filter((l) => l.message === "A sign-in link was ignored: no sign-in is pending.").length, 1));
  assert.equal((await bridge.callsOf("exchange_oauth_token")).length, 1);
  assert.deepEqual(errors, []);
  await page.context().close();
});

test("Office 365 and Zoho: tenant and region in the URL and the exchange; Zoho needs the typed address", async () => {
  const ms = await openSignIn("office365");
  const msUrl = await startBrowserSignIn(ms.page, ms.bridge);
  assert.equal(msUrl.origin + msUrl.pathname, "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
  assert.equal(msUrl.searchParams.get("client_id"), "ms-client");
  await ms.page.context().close();

  const zoho = await openSignIn("zoho");
  await zoho.m.fillForm({ zohoRegion: "eu" });
  const url = await startBrowserSignIn(zoho.page, zoho.bridge);
  assert.equal(url.origin + url.pathname, "https://accounts.zoho.eu/oauth/v2/auth");
  await zoho.bridge.emit("deep-link://fallback", [`zentaro-corvane://auth?code=z&state=${url.searchParams.get("state")}`]);
  await eventually(async () =>
    assert.equal(await zoho.page.getByTestId("auth-error").textContent(), "Token exchange failed: Email address must be filled in the UI for Zoho OAuth."),
  );
  assert.equal((await zoho.bridge.callsOf("exchange_oauth_token"))[0].args.provider, "zoho:eu");
  assert.deepEqual(await zoho.bridge.callsOf("login_imap"), []);
  await zoho.page.context().close();
});

test("a link that arrives with no sign-in started is refused", async () => {
  const { page, bridge } = await openSignIn("gmail");
  await bridge.emit("deep-link://new-url", ["zentaro-corvane://auth?access_token=tok&email=eve@example.com&state=x"]);
  await eventually(async () => assert.ok((await bridge.logs()).some((l) => l.message === "A sign-in link was ignored: no sign-in is pending.")));
  assert.deepEqual(await bridge.callsOf("login_imap"), []);
  assert.equal(await page.getByTestId("auth-summary").count(), 0);
  await page.context().close();
});

const idToken = (claims) => ["e30", Buffer.from(JSON.stringify(claims)).toString("base64url"), "sig"].join(".");
const MS_LOGIN = { server: "outlook.office365.com", port: 993, useSsl: true, tenantId: "common", clientId: "ms-client", clientSecret: "ms-secret" };

test("Office 365: the address comes from the id token's claims, else from Graph /me, else the sign-in fails", async () => {
  const cases = [
    // exchange reply beyond the tokens, Graph /me answer (null: not asked), the user signed in or the error line
    [{ id_token: idToken({ preferred_username: "ana@contoso.example", email: "other@contoso.example" }) }, null, { user: "ana@contoso.example" }],
    [{ id_token: idToken({ sub: "no-address" }) }, { mail: null, userPrincipalName: "bo@contoso.example" }, { user: "bo@contoso.example" }],
    [{ id_token: "not-a-token" }, { mail: "cy@contoso.example", userPrincipalName: "cy.upn@contoso.example" }, { user: "cy@contoso.example" }],
    [{}, {}, { error: "Token exchange failed: Could not retrieve email from Microsoft." }],
  ];
  for (const [extra, me, expected] of cases) {
    const what = JSON.stringify(extra);
    const { page, bridge, context } = await openSignIn("office365", {
      exchange_oauth_token: { ok: true, value: { access_token: "ms-access", refresh_token: "ms-refresh", ...extra } },
    });
    const graphCalls = [];
    await context.route("https://graph.microsoft.com/v1.0/me", (route) => {
      const request = route.request();
      const cors = { "access-control-allow-origin": "*", "access-control-allow-headers": "authorization" };
      if (request.method() === "OPTIONS") return route.fulfill({ status: 204, headers: cors, body: "" });
      graphCalls.push(request.headers().authorization);
      return route.fulfill({ status: 200, headers: cors, contentType: "application/json", body: JSON.stringify(me) });
    });
    const url = await startBrowserSignIn(page, bridge);
    await bridge.emit("deep-link://new-url", [`zentaro-corvane://auth?code=ms-code&state=${url.searchParams.get("state")}`]);
    if (expected.user) {
      await eventually(async () => assert.equal(await page.getByTestId("auth-signed-in-as").textContent(), expected.user, what));
      assert.deepEqual((await bridge.callsOf("login_imap")).at(-1).args, { ...MS_LOGIN, user: expected.user, pass: "ms-access" }, what);
    } else {
      await eventually(async () => assert.equal(await page.getByTestId("auth-error").textContent(), expected.error, what));
      assert.deepEqual(await bridge.callsOf("login_imap"), [], what);
    }
    assert.deepEqual(graphCalls, me === null ? [] : ["Bearer ms-access"], what);
    await context.close();
  }
});

test("a link that hands over tokens for the pending sign-in counts only once login_imap accepts them", async () => {
  const tokens = (state) => `zentaro-corvane://auth?access_token=tok-1&email=ana%40gmail.com&refresh_token=ref-1&state=${state}`;
  const accepted = await openSignIn("gmail");
  const url = await startBrowserSignIn(accepted.page, accepted.bridge);
  await accepted.bridge.emit("deep-link://fallback", ["/usr/bin/zentaro-corvane", tokens(url.searchParams.get("state"))]);
  await eventually(async () => assert.equal(await accepted.page.getByTestId("auth-signed-in-as").textContent(), "ana@gmail.com"));
  assert.deepEqual((await accepted.bridge.callsOf("login_imap")).map((c) => c.args), [
    { server: "imap.gmail.com", port: 993, user: "ana@gmail.com", pass: "tok-1", useSsl: true, tenantId: "google", clientId: "google-client.apps.example", clientSecret: "google-secret" },
  ]);
  assert.deepEqual(await accepted.bridge.callsOf("exchange_oauth_token"), []);
  await accepted.m.expectNext("enabled");
  await accepted.page.context().close();

  // The server refuses the token: the account does not count as signed in.
  const refused = await openSignIn("gmail", { login_imap: { ok: false, value: "AUTHENTICATE failed: invalid token" } });
  const url2 = await startBrowserSignIn(refused.page, refused.bridge);
  await refused.bridge.emit("deep-link://new-url", [tokens(url2.searchParams.get("state"))]);
  await eventually(async () =>
    assert.equal(await refused.page.getByTestId("auth-error").textContent(), "Token exchange failed: AUTHENTICATE failed: invalid token"),
  );
  assert.equal(await refused.page.getByTestId("auth-summary").count(), 0);
  assert.equal((await refused.bridge.callsOf("login_imap")).length, 1);
  await refused.m.expectNext("disabled");
  await refused.page.context().close();
});
