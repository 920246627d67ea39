import { describe, expect, it, vi } from "vitest";

vi.mock("./oauthSettings", () => ({
  oauthSettings: () => ({
    redirectUri: "https://www.example.com/auth/app/callback.php",
    clients: { gmail: { id: "gid.apps", secret: "gsecret" }, office365: { id: "ms-id", secret: "ms-secret" }, zoho: { id: "1000.Z", secret: "" } },
    settingNames: {
      gmail: { id: "G_ID", secret: "G_SECRET" },
      office365: { id: "M_ID", secret: "M_SECRET" },
      zoho: { id: "Z_ID", secret: "Z_SECRET" },
    },
    endpoints: {
      google: "https://accounts.google.com",
      microsoft: "https://login.microsoftonline.com",
      zohoAccounts: "https://accounts.zoho.{region}",
      googleUserinfo: "",
      graphMe: "",
    },
  }),
}));

const { authorizationUrl, checkLink, codeChallenge, exchangeArgs, idTokenAddress, missingSetting, readDeepLink, OAUTH_WAIT_MS } = await import("./oauth");
const { defaultLoginState } = await import("./providerState");

const s = (patch = {}) => ({ ...defaultLoginState(), ...patch });

describe("authorization URLs", () => {
  it.each([
    [
      "gmail",
      {},
      "https://accounts.google.com/o/oauth2/v2/auth?client_id=gid.apps&redirect_uri=https%3A%2F%2Fwww.example.com%2Fauth%2Fapp%2Fcallback.php&response_type=code&scope=https%3A%2F%2Fmail.google.com%2F%20email%20profile%20https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.readonly%20https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcontacts.readonly%20https%3A%2F%2Fwww.googleapis.com%2Fauth%2Ftasks.readonly&access_type=offline&prompt=consent&state=ST&code_challenge=CH&code_challenge_method=S256",
    ],
    [
      "office365",
      { tenantId: "contoso.onmicrosoft.com" },
      "https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/authorize?client_id=ms-id&response_type=code&redirect_uri=https%3A%2F%2Fwww.example.com%2Fauth%2Fapp%2Fcallback.php&response_mode=query&scope=offline_access%20openid%20profile%20email%20Mail.Read%20Calendars.Read%20Contacts.Read%20Tasks.Read%20Notes.Read&state=ST&prompt=consent&code_challenge=CH&code_challenge_method=S256",
    ],
    [
      "zoho",
      { zohoRegion: "eu" },
      "https://accounts.zoho.eu/oauth/v2/auth?client_id=1000.Z&response_type=code&redirect_uri=https%3A%2F%2Fwww.example.com%2Fauth%2Fapp%2Fcallback.php&scope=ZohoMail.messages.ALL%2CZohoMail.accounts.READ%2CZohoCalendar.event.READ%2CZohoContacts.contactapi.READ&access_type=offline&prompt=consent&state=ST&code_challenge=CH&code_challenge_method=S256",
    ],
  ] as const)("%s", (provider, patch, url) => {
    expect(authorizationUrl(provider, s(patch), "ST", "CH")).toBe(url);
  });

  it("Office 365 without a tenant goes to common, with the typed client id first", () => {
    expect(authorizationUrl("office365", s({ clientId: "typed" }), "ST", "CH")).toMatch(
      /^https:\/\/login\.microsoftonline\.com\/common\/oauth2\/v2\.0\/authorize\?client_id=typed&/,
    );
  });

  it("the PKCE challenge is the base64url SHA-256 of the verifier, without padding", async () => {
    const { createHash } = await import("node:crypto");
    for (const verifier of ["dBjftJeZ4CVP-mA3Ya5-GG7sMQHkTeJVv_ToxaK0dAu", "a", "x".repeat(128)]) {
      expect(await codeChallenge(verifier)).toBe(createHash("sha256").update(verifier).digest("base64url"));
    }
  });

  it("names the build setting a button lacks", () => {
    expect(missingSetting("zoho", s())).toBe("Z_SECRET");
    expect(missingSetting("gmail", s())).toBeNull();
  });
});

describe("deep links", () => {
  const pending = { provider: "gmail" as const, state: "ST", codeVerifier: "V", startedAt: 1000 };
  it.each<[string, string, number, boolean, string?]>([
    ["the state it was sent with", "zentaro-corvane://auth?code=c&state=ST", 2000, true],
    ["another state", "zentaro-corvane://auth?code=c&state=XX", 2000, false, "its state does not match"],
    ["no state", "zentaro-corvane://auth?code=c", 2000, false, "its state does not match"],
    ["after the wait", "zentaro-corvane://auth?code=c&state=ST", 1000 + OAUTH_WAIT_MS + 1, false, "the sign-in waited too long"],
    ["neither code nor tokens", "zentaro-corvane://auth?access_token=t&state=ST", 2000, false, "its state does not match"],
  ])("a link with %s", (_, url, now, accept, reason) => {
    const verdict = checkLink(readDeepLink(url), pending, now);
    expect(verdict.accept).toBe(accept);
    if (!verdict.accept) expect(verdict.reason).toBe(reason);
  });

  it("with nothing pending every link is refused", () => {
    expect(checkLink(readDeepLink("zentaro-corvane://auth?code=c&state=ST"), null, 0)).toEqual({ accept: false, reason: "no sign-in is pending" });
  });

  it("tokens and address win over a code; + reads as a space", () => {
    expect(readDeepLink("zentaro-corvane://authx?access_token=a+b&email=e%40x&code=c&state=S")).toEqual({
      kind: "tokens",
      accessToken: "a b",
      email: "e@x",
      refreshToken: null,
      expiry: null,
      state: "S",
    });
    expect(() => readDeepLink("not a url")).toThrow();
  });
});

describe("the code exchange", () => {
  it.each([
    ["gmail", {}, { provider: "gmail", clientId: "gid.apps", clientSecret: "gsecret", tenantId: null }],
    ["office365", {}, { provider: "office365", clientId: "ms-id", clientSecret: "ms-secret", tenantId: "common" }],
    ["office365", { tenantId: "t", clientId: "c", clientSecret: "x" }, { provider: "office365", clientId: "c", clientSecret: "x", tenantId: "t" }],
    ["zoho", { zohoRegion: "eu" }, { provider: "zoho:eu", clientId: "1000.Z", clientSecret: "", tenantId: null }],
  ] as const)("%s %o", (provider, patch, expected) => {
    expect(exchangeArgs(provider, s(patch), "CODE", "V")).toEqual({
      ...expected,
      code: "CODE",
      redirectUri: "https://www.example.com/auth/app/callback.php",
      codeVerifier: "V",
    });
  });

  it("reads the address from a Microsoft id token's claims in their order", () => {
    const token = (claims: object) => `h.${Buffer.from(JSON.stringify(claims)).toString("base64url")}.sig`;
    expect(idTokenAddress(token({ email: "e@x", upn: "u@x", preferred_username: "" }))).toBe("e@x");
    expect(idTokenAddress(token({ unique_name: "n@x", name: "Ånne" }))).toBe("n@x");
    expect(idTokenAddress(token({ name: "nobody" }))).toBe("");
    expect(() => idTokenAddress("only-one-part")).toThrow();
  });
});
