import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("./oauthSettings", () => ({
  oauthSettings: () => ({
    redirectUri: "https://www.example.com/auth/app/callback.php",
    clients: { gmail: { id: "g-id", secret: "g-secret" }, office365: { id: "ms-id", secret: "ms-secret" }, zoho: { id: "z-id", secret: "z-secret" } },
    settingNames: { gmail: { id: "", secret: "" }, office365: { id: "", secret: "" }, zoho: { id: "", secret: "" } },
    endpoints: {
      google: "https://accounts.google.com",
      microsoft: "https://login.microsoftonline.com",
      zohoAccounts: "https://accounts.zoho.{region}",
      googleUserinfo: "https://userinfo.example",
      graphMe: "https://graph-me.example",
    },
  }),
}));

// The commands the steps send, answered from `replies` (an Error is a refusal).
const sent: { cmd: string; args: unknown }[] = [];
let replies: Record<string, unknown> = {};
vi.mock("../bridge", () => ({
  invoke: async (cmd: string, args: unknown) => {
    sent.push({ cmd, args });
    if (replies[cmd] instanceof Error) throw replies[cmd];
    return replies[cmd];
  },
}));

const { checkTokenLink, redeemCode, sourceOAuth } = await import("./oauthSignIn");
const { targetOAuth, defaultTargetState } = await import("../export/targetLogin");

const FOLDERS = [{ id: "INBOX", name: "INBOX", delimiter: "/", count: 1 }];
const idToken = (claims: object) => `h.${Buffer.from(JSON.stringify(claims)).toString("base64url")}.sig`;
const typed = (patch = {}) => ({ ...defaultTargetState(), ...patch });

// The profile services: each URL asked, and its answer.
const asked: string[] = [];
let profiles: Record<string, object> = {};
beforeEach(() => {
  sent.length = 0;
  asked.length = 0;
  profiles = { "https://userinfo.example": { email: "info@gmail.com" }, "https://graph-me.example": { mail: "me@corp.example" } };
  vi.stubGlobal("fetch", async (url: string) => {
    asked.push(url);
    return { json: async () => profiles[url] };
  });
});
afterEach(() => vi.unstubAllGlobals());

const redeem = (side: typeof sourceOAuth, provider: "gmail" | "office365" | "zoho", reply: object, s = typed()) => {
  replies = { exchange_oauth_token: reply, login_imap: FOLDERS };
  return redeemCode(side, provider, s, "CODE", "VERIFIER");
};

describe("the address of a redeemed code", () => {
  it.each([
    // side, provider, token reply, typed address, the address (or the failure), the profile services asked
    ["source", "gmail", { access_token: "t", id_token: idToken({ email: "id@gmail.com" }) }, "", "info@gmail.com", ["https://userinfo.example"]],
    ["target", "gmail", { access_token: "t", id_token: idToken({ email: "id@gmail.com" }) }, "", "id@gmail.com", []],
    ["target", "gmail", { access_token: "t" }, "", "info@gmail.com", ["https://userinfo.example"]],
    ["source", "office365", { access_token: "t", id_token: idToken({ upn: "id@corp.example" }) }, "", "id@corp.example", []],
    ["target", "office365", { access_token: "t", id_token: "unreadable" }, "", "me@corp.example", ["https://graph-me.example"]],
    ["source", "zoho", { access_token: "t" }, "typed@zoho.eu", "typed@zoho.eu", []],
    // No access token: no service is asked and no address counts, on either side.
    ["source", "gmail", {}, "", new Error("Could not retrieve email from Google."), []],
    ["target", "gmail", { id_token: idToken({ email: "id@gmail.com" }) }, "", new Error("Could not retrieve email from Google."), []],
    ["target", "office365", { id_token: idToken({ email: "id@corp.example" }) }, "", new Error("Could not retrieve email from Microsoft."), []],
    ["target", "zoho", {}, "typed@zoho.eu", new Error("Could not authenticate with Zoho."), []],
    ["target", "zoho", { access_token: "t" }, "", new Error("Email address must be filled in the UI for Zoho OAuth."), []],
  ] as const)("%s %s with %j and %j", async (side, provider, reply, email, expected, services) => {
    const run = redeem(side === "source" ? sourceOAuth : targetOAuth, provider, reply, typed({ email }));
    if (expected instanceof Error) {
      await expect(run).rejects.toThrow(expected.message);
      expect(sent.map((c) => c.cmd)).toEqual(["exchange_oauth_token"]);
    } else {
      expect((await run).credentials.user).toBe(expected);
    }
    expect(asked).toEqual(services);
  });

  it("fails with the reply's error description, else its error, before any address is looked for", async () => {
    await expect(redeem(sourceOAuth, "gmail", { error: "invalid_grant", error_description: "Code expired" })).rejects.toThrow("Code expired");
    await expect(redeem(targetOAuth, "gmail", { error: "invalid_grant" })).rejects.toThrow("invalid_grant");
    expect(asked).toEqual([]);
  });
});

describe("the commands of a code exchange", () => {
  const office365 = typed({ tenantId: "contoso", clientId: "typed-id", clientSecret: "typed-secret" });

  it("the source redeems and signs in with the typed Office 365 client and tenant; the target with the built-in client and the common tenant", async () => {
    const reply = { access_token: "tok", refresh_token: "ref", id_token: idToken({ email: "a@corp.example" }) };
    const source = await redeem(sourceOAuth, "office365", reply, office365);
    expect(sent.map((c) => c.args)).toEqual([
      { provider: "office365", code: "CODE", clientId: "typed-id", clientSecret: "typed-secret", redirectUri: "https://www.example.com/auth/app/callback.php", tenantId: "contoso", codeVerifier: "VERIFIER" },
      { server: "outlook.office365.com", port: 993, user: "a@corp.example", pass: "tok", useSsl: true, tenantId: "contoso", clientId: "typed-id", clientSecret: "typed-secret" },
    ]);
    expect(source).toEqual({ folders: FOLDERS, credentials: { ...(sent[1].args as object), refreshToken: "ref" } });

    sent.length = 0;
    await redeem(targetOAuth, "office365", reply, office365);
    expect(sent.map((c) => c.args)).toMatchObject([
      { clientId: "ms-id", clientSecret: "ms-secret", tenantId: "common" },
      { clientId: "ms-id", clientSecret: "ms-secret", tenantId: "common" },
    ]);
  });

  it("Google signs in with the tenant text google and Zoho with zoho, in the region's host; the target also redeems Google's code with the common tenant", async () => {
    await redeem(sourceOAuth, "gmail", { access_token: "tok" });
    expect(sent.map((c) => (c.args as { tenantId: unknown }).tenantId)).toEqual([null, "google"]);
    sent.length = 0;
    await redeem(targetOAuth, "gmail", { access_token: "tok" });
    expect(sent.map((c) => (c.args as { tenantId: unknown }).tenantId)).toEqual(["common", "google"]);
    sent.length = 0;
    await redeem(targetOAuth, "zoho", { access_token: "tok" }, typed({ email: "a@zoho.eu", zohoRegion: "eu" }));
    expect(sent.map((c) => c.args)).toMatchObject([
      { provider: "zoho:eu", tenantId: null },
      { server: "imap.zoho.eu", tenantId: "zoho", clientId: "z-id" },
    ]);
  });

  it("keeps the reply's refresh token when it is a text, and only then", async () => {
    for (const [refresh, expected] of [["", ""], [undefined, undefined], [7, undefined]] as const) {
      const { credentials } = await redeem(sourceOAuth, "gmail", { access_token: "tok", refresh_token: refresh });
      expect(credentials.refreshToken).toBe(expected);
      expect("refreshToken" in credentials).toBe(expected !== undefined);
    }
  });

  it("a login_imap refusal fails the exchange with its text", async () => {
    replies = { exchange_oauth_token: { access_token: "tok" }, login_imap: new Error("OAuth2 Login failed: no") };
    await expect(redeemCode(sourceOAuth, "gmail", typed(), "CODE", "V")).rejects.toThrow("OAuth2 Login failed: no");
  });
});

describe("a link that handed over tokens", () => {
  it("signs in with the link's address and token under each side's terms; an empty refresh token is none", async () => {
    replies = { login_imap: FOLDERS };
    const source = await checkTokenLink(sourceOAuth, "office365", typed({ clientId: "typed-id" }), "a@corp.example", "tok", "");
    expect(source.credentials).toEqual({ server: "outlook.office365.com", port: 993, user: "a@corp.example", pass: "tok", useSsl: true, tenantId: "common", clientId: "typed-id", clientSecret: "ms-secret" });
    const target = await checkTokenLink(targetOAuth, "office365", typed({ clientId: "typed-id" }), "a@corp.example", "tok", "ref");
    expect(target.credentials).toMatchObject({ clientId: "ms-id", tenantId: "common", refreshToken: "ref" });
    expect(sent.map((c) => c.cmd)).toEqual(["login_imap", "login_imap"]);
    expect(asked).toEqual([]);
  });
});
