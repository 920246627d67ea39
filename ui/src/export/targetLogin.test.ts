import { describe, expect, it } from "vitest";
import { presetPatch } from "../signin/providerState";
import { oauthSettings } from "../signin/oauthSettings";
import { exchangeArgs, oauthLoginArgs, type OAuthProvider } from "../signin/oauth";
import {
  SIGN_OUT_PATCH,
  defaultTargetState,
  patchTarget,
  planTargetConnect,
  readTargetMap,
  targetAuthorizationUrl,
  targetOAuth,
  targetStateOf,
  targetStatesReducer,
  targetStatusLine,
} from "./targetLogin";
import { unloadedStates } from "../signin/storedStates";

const state = (patch = {}) => ({ ...defaultTargetState(), ...patch });
type TargetState = ReturnType<typeof state>;
const targetExchangeArgs = (p: OAuthProvider, s: TargetState, code: string, verifier: string) => exchangeArgs(p, s, code, verifier, targetOAuth.terms(p, s));
const targetOAuthBlock = (p: OAuthProvider, s: TargetState, address: string, token: string) => oauthLoginArgs(p, s, address, token, targetOAuth.terms(p, s));

describe("connect a target", () => {
  it.each([
    ["gmail", { email: " ", password: "x" }, "Please enter your email and password."],
    ["gmail", { email: "a@gmail.com", password: "  " }, "Please enter your email and password."],
    ["office365", { email: "a@corp.example", tenantId: "t", clientId: "c" }, "Please fill in all OAuth details (Tenant ID, Client ID, Client Secret)."],
  ])("%s with %j: %s", (id, patch, error) => {
    expect(planTargetConnect(id, state(patch))).toEqual({ error });
  });

  it("sends the trimmed texts, the preset's host when none is typed, and the tenant only for Office 365", () => {
    expect(planTargetConnect("gmail", state({ email: " a@gmail.com ", password: " pw ", imapServer: "" }))).toEqual({
      args: { server: "imap.gmail.com", port: 993, user: "a@gmail.com", pass: "pw", useSsl: true, tenantId: null, clientId: null, clientSecret: null },
    });
    expect(planTargetConnect("office365", state({ email: "a@corp.example", tenantId: "t", clientId: "c", clientSecret: "s", imapServer: "outlook.office365.com" }))).toEqual({
      args: { server: "outlook.office365.com", port: 993, user: "a@corp.example", pass: "", useSsl: true, tenantId: "t", clientId: "c", clientSecret: "s" },
    });
    expect(planTargetConnect("imap", state({ email: "u", password: "p", imapServer: "h", imapPort: "1143x", imapSsl: false }))).toMatchObject({ args: { port: 1143, useSsl: false } });
  });

  it("keeps a bridge target's loopback port without TLS and leaves imap and thunderbird alone", () => {
    expect(presetPatch("protonmail", state())).toEqual({ imapServer: "127.0.0.1", imapPort: "1143", imapSsl: false });
    expect(presetPatch("protonmail", state({ imapServer: "127.0.0.1", imapPort: "1143", imapSsl: false }))).toBeNull();
    expect(presetPatch("thunderbird", state())).toBeNull();
    expect(presetPatch("imap", state())).toBeNull();
  });
});

describe("the stored map", () => {
  it("reads anything but an object of objects as empty and fills missing fields with defaults", () => {
    for (const bad of [null, "text", 3, [], undefined]) expect(readTargetMap(bad)).toEqual({});
    expect(readTargetMap({ gmail: { email: "a" }, broken: 4 })).toEqual({ gmail: state({ email: "a" }) });
  });

  it("patches one target only; logout keeps the typed fields", () => {
    const map = patchTarget({ imap: state({ email: "x" }) }, "gmail", { email: "a", isAuthenticated: true, resultData: { server: "s", port: 1, user: "a", pass: "p", useSsl: true } });
    expect(map.imap.email).toBe("x");
    const out = patchTarget(map, "gmail", SIGN_OUT_PATCH);
    expect(targetStateOf(out, "gmail")).toMatchObject({ email: "a", isAuthenticated: false, resultData: null, thunderbirdPath: "" });
    expect(targetStatusLine("gmail", targetStateOf(map, "gmail"))).toBe("Authenticated as a");
    expect(targetStatusLine("thunderbird", state())).toBe("Thunderbird Profile: Active");
  });
});

describe("the map while it is read", () => {
  it("lays what was typed before the stored map arrived over its entries, and records nothing after", () => {
    const typed = [
      { type: "patch", id: "imap", patch: { imapPort: "1" } },
      { type: "patch", id: "imap", patch: { imapPort: "143" } },
      { type: "patch", id: "zoho", patch: { zohoRegion: "eu" } },
    ] as const;
    const before = typed.reduce(targetStatesReducer, unloadedStates());
    const arrived = targetStatesReducer(before, { type: "arrived", map: readTargetMap({ imap: { email: "old@x", imapPort: "993" }, gmail: { email: "g" } }) });
    expect(arrived.map.imap).toEqual(state({ email: "old@x", imapPort: "143" }));
    expect(arrived.map.zoho).toEqual(state({ zohoRegion: "eu" }));
    expect(arrived.map.gmail.email).toBe("g");
    const later = targetStatesReducer(arrived, { type: "patch", id: "gmail", patch: { email: "h" } });
    expect([later.loaded, later.typedBeforeLoad]).toEqual([true, []]);
    expect(later.map.imap).toBe(arrived.map.imap);
  });
});

describe("browser sign-in of a target", () => {
  it("asks Microsoft's common tenant with the built-in client, IMAP and Graph scopes, and PKCE", () => {
    const url = new URL(targetAuthorizationUrl("office365", state({ tenantId: "typed", clientId: "typed-id" }), "st", "ch"));
    expect(url.pathname).toBe("/common/oauth2/v2.0/authorize");
    const q = url.searchParams;
    expect(q.get("client_id")).toBe(oauthSettings().clients.office365.id);
    expect(q.get("scope")).toBe(
      "offline_access openid profile email https://outlook.office.com/IMAP.AccessAsUser.All https://graph.microsoft.com/Calendars.Read https://graph.microsoft.com/Contacts.Read https://graph.microsoft.com/Tasks.Read https://graph.microsoft.com/Notes.Read",
    );
    expect([q.get("prompt"), q.get("state"), q.get("code_challenge"), q.get("code_challenge_method")]).toEqual(["select_account", "st", "ch", "S256"]);
    const zoho = new URL(targetAuthorizationUrl("zoho", state({ zohoRegion: "eu" }), "st", "ch"));
    expect(zoho.host).toBe("accounts.zoho.eu");
    expect(zoho.searchParams.get("state")).toBe("st");
  });

  it("exchanges with the built-in client, the common tenant (Zoho: its region) and the verifier", () => {
    expect(targetExchangeArgs("gmail", state(), "code", "ver")).toMatchObject({ provider: "gmail", code: "code", tenantId: "common", codeVerifier: "ver" });
    expect(targetExchangeArgs("zoho", state({ zohoRegion: "eu" }), "code", "ver")).toMatchObject({ provider: "zoho:eu", tenantId: null, codeVerifier: "ver" });
    const typed = state({ tenantId: "typed", clientId: "typed-id", clientSecret: "typed-secret" });
    expect(targetExchangeArgs("office365", typed, "code", "ver")).toMatchObject({ clientId: oauthSettings().clients.office365.id, tenantId: "common" });
  });

  it("signs in with the preset's host and the provider's tenant text", () => {
    expect(targetOAuthBlock("gmail", state(), "a@gmail.com", "tok")).toMatchObject({ server: "imap.gmail.com", port: 993, user: "a@gmail.com", pass: "tok", useSsl: true, tenantId: "google" });
    expect(targetOAuthBlock("zoho", state({ zohoRegion: "jp" }), "a@z.jp", "tok")).toMatchObject({ server: "imap.zoho.jp", tenantId: "zoho" });
    expect(targetOAuthBlock("zoho", state({ zohoRegion: "nowhere" }), "a", "t").server).toBe("imap.zoho.com");
    expect(targetOAuthBlock("office365", state(), "a", "t").tenantId).toBe("common");
  });
});
