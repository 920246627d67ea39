import { describe, expect, it } from "vitest";
import { presetOf } from "./presets";
import { defaultLoginState, planConnect, presetPatch, updateProviderState, type SourceLoginState } from "./providerState";

const state = (patch: Partial<SourceLoginState> = {}): SourceLoginState => ({ ...defaultLoginState(), ...patch });

describe("the preset's host", () => {
  it.each<[string, Partial<SourceLoginState>, Partial<SourceLoginState> | null]>([
    ["gmail", {}, { imapServer: "imap.gmail.com", imapPort: "993", imapSsl: true }],
    ["protonmail", {}, { imapServer: "127.0.0.1", imapPort: "1143", imapSsl: false }],
    ["gmail", { imapServer: "imap.gmail.com", imapSsl: false }, null], // host and port match: TLS stays
    ["zoho", { zohoRegion: "eu" }, { imapServer: "imap.zoho.eu", imapPort: "993", imapSsl: true }],
    ["zoho", { zohoRegion: "mars" }, { imapServer: "imap.zoho.com", imapPort: "993", imapSsl: true }],
    ["hostinger", { hostingerDomain: "" }, { imapServer: "imap.hostinger.com", imapPort: "993", imapSsl: true }],
    ["hostinger", { hostingerDomain: "shop.example.net" }, { imapServer: "imap.shop.example.net", imapPort: "993", imapSsl: true }],
    ["exchange", {}, null],
    ["exchange", { exchangeDomain: "corp.example", imapPort: "143" }, { imapPort: "993", imapSsl: true, imapServer: "mail.corp.example" }],
    ["zimbra", { imapSsl: false }, { imapPort: "993", imapSsl: true }],
    ["imap", { imapServer: "x", imapPort: "143", imapSsl: false }, null],
    ["", {}, null],
  ])("%s %o", (provider, s, patch) => {
    expect(presetPatch(provider, state(s))).toEqual(patch);
  });

  it("a change touches only its provider, over the defaults when it had no entry", () => {
    const map = updateProviderState({ gmail: state({ email: "a@x" }) }, "zoho", { zohoRegion: "jp" });
    expect(map.gmail.email).toBe("a@x");
    expect(map.zoho).toEqual(state({ zohoRegion: "jp" }));
  });
});

describe("a manual connect", () => {
  const filled = state({ email: "ana@example.org", password: "pw", imapServer: "imap.example.org", imapPort: "993" });
  it.each<[string, string, Partial<SourceLoginState>, unknown]>([
    ["exchange, fresh", "exchange", { imapServer: "" }, { error: "Please fill in all details." }],
    ["no password", "imap", { password: "" }, { error: "Please enter your password." }],
    ["office365 without OAuth fields", "office365", { password: "", tenantId: "t" }, { error: "Please fill in all OAuth details (Tenant ID, Client ID, Client Secret)." }],
    [
      "imap on 143 without TLS",
      "imap",
      { imapPort: "143", imapSsl: false },
      { args: { server: "imap.example.org", port: 143, user: "ana@example.org", pass: "pw", useSsl: false, tenantId: null, clientId: null, clientSecret: null } },
    ],
    [
      "office365 application access sends an empty pass",
      "office365",
      { password: "", tenantId: "t", clientId: "c", clientSecret: "s" },
      { args: { server: "imap.example.org", port: 993, user: "ana@example.org", pass: "", useSsl: true, tenantId: "t", clientId: "c", clientSecret: "s" } },
    ],
    [
      "after a Google sign-in the token is the password and no password check",
      "gmail",
      { password: "ya29.token", authMode: "modern", tenantId: "google", clientId: "gid", clientSecret: "gs" },
      { args: { server: "imap.example.org", port: 993, user: "ana@example.org", pass: "ya29.token", useSsl: true, tenantId: "google", clientId: "gid", clientSecret: "gs" } },
    ],
    ["a port without digits goes as no number", "imap", { imapPort: "x1" }, { args: expect.objectContaining({ port: null }) }],
    ["leading digits", "imap", { imapPort: "995abc" }, { args: expect.objectContaining({ port: 995 }) }],
  ])("%s", (_, provider, patch, plan) => {
    expect(planConnect(provider, { ...filled, ...patch }, presetOf(provider))).toEqual(plan);
  });
});
