// The browser sign-in with OAuth 2.0 (authorization code): the providers'
// authorization URLs, the deep link that brings the result back, and the
// parameters of the code exchange. Pure functions; the screen does the I/O.
import type { ConnectionArgs, ExchangeOAuthTokenArgs, TokenReply } from "../commands";
import { presetOf, zohoRegionHost } from "./presets";
import { oauthSettings, type OAuthClient } from "./oauthSettings";
import type { SourceLoginState } from "./providerState";

export const OAUTH_PROVIDERS = ["gmail", "office365", "zoho"] as const;
export type OAuthProvider = (typeof OAUTH_PROVIDERS)[number];
export const isOAuthProvider = (id: string): id is OAuthProvider => (OAUTH_PROVIDERS as readonly string[]).includes(id);

export const DEEP_LINK_PREFIX = "zentaro-corvane://auth";

const GOOGLE_SCOPES = [
  "https://mail.google.com/",
  "email",
  "profile",
  "https://www.googleapis.com/auth/calendar.readonly",
  "https://www.googleapis.com/auth/contacts.readonly",
  "https://www.googleapis.com/auth/tasks.readonly",
].join(" ");
const MICROSOFT_SCOPES = "offline_access openid profile email Mail.Read Calendars.Read Contacts.Read Tasks.Read Notes.Read";
const ZOHO_SCOPES = "ZohoMail.messages.ALL,ZohoMail.accounts.READ,ZohoCalendar.event.READ,ZohoContacts.contactapi.READ";

/** A sign-in this screen started: what must come back with its link. */
export interface PendingOAuth {
  provider: OAuthProvider;
  state: string;
  codeVerifier: string;
  startedAt: number;
}

/** How long a started sign-in waits for its link. */
export const OAUTH_WAIT_MS = 10 * 60 * 1000;

/** The typed fields a browser sign-in reads; the source and the target states both have them. */
export type OAuthFormFields = Pick<SourceLoginState, "email" | "tenantId" | "clientId" | "clientSecret" | "zohoRegion">;

/** The client of a provider: the typed Office 365 values take precedence over the built ones. */
export function clientOf(provider: OAuthProvider, s: OAuthFormFields): OAuthClient {
  const built = oauthSettings().clients[provider];
  if (provider !== "office365") return built;
  return { id: s.clientId || built.id, secret: s.clientSecret || built.secret };
}

/** The client and tenant a code is redeemed with, and then signed in with. */
export interface OAuthClientTerms {
  clientId: string;
  clientSecret: string;
  tenantId: string | null;
}

/** The source sign-in's terms: the typed Office 365 client and tenant first, "common" for no tenant. */
export function typedClientTerms(provider: OAuthProvider, s: OAuthFormFields): OAuthClientTerms {
  const client = clientOf(provider, s);
  return { clientId: client.id, clientSecret: client.secret, tenantId: provider === "office365" ? s.tenantId || "common" : null };
}

/** The build setting an OAuth button needs and this build lacks, or null. */
export function missingSetting(provider: OAuthProvider, s: OAuthFormFields): string | null {
  const client = clientOf(provider, s);
  const names = oauthSettings().settingNames[provider];
  if (!client.id) return names.id;
  if (!client.secret) return names.secret;
  if (!oauthSettings().redirectUri) return "CORVANE_OAUTH_REDIRECT_URI";
  return null;
}

const query = (pairs: [string, string][]): string =>
  pairs.map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join("&");

/** The PKCE challenge (S256) of a verifier: base64url of its SHA-256, without padding. */
export async function codeChallenge(verifier: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier)));
  return base64url(digest);
}

function base64url(bytes: Uint8Array): string {
  let text = "";
  for (const b of bytes) text += String.fromCharCode(b);
  return btoa(text).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

/** Fresh random texts for the state value and the PKCE verifier. */
export function randomToken(bytes = 32): string {
  return base64url(crypto.getRandomValues(new Uint8Array(bytes)));
}

/** The authorization URL of a provider, carrying the state value and the PKCE challenge. */
export function authorizationUrl(
  provider: OAuthProvider,
  s: OAuthFormFields,
  state: string,
  challenge: string,
): string {
  const { endpoints, redirectUri } = oauthSettings();
  const client = clientOf(provider, s);
  const pkce: [string, string][] = [
    ["code_challenge", challenge],
    ["code_challenge_method", "S256"],
  ];
  switch (provider) {
    case "gmail":
      return `${endpoints.google}/o/oauth2/v2/auth?${query([
        ["client_id", client.id],
        ["redirect_uri", redirectUri],
        ["response_type", "code"],
        ["scope", GOOGLE_SCOPES],
        ["access_type", "offline"],
        ["prompt", "consent"],
        ["state", state],
        ...pkce,
      ])}`;
    case "office365":
      return `${endpoints.microsoft}/${s.tenantId || "common"}/oauth2/v2.0/authorize?${query([
        ["client_id", client.id],
        ["response_type", "code"],
        ["redirect_uri", redirectUri],
        ["response_mode", "query"],
        ["scope", MICROSOFT_SCOPES],
        ["state", state],
        ["prompt", "consent"],
        ...pkce,
      ])}`;
    case "zoho":
      return `${endpoints.zohoAccounts.replace("{region}", s.zohoRegion || "com")}/oauth/v2/auth?${query([
        ["client_id", client.id],
        ["response_type", "code"],
        ["redirect_uri", redirectUri],
        ["scope", ZOHO_SCOPES],
        ["access_type", "offline"],
        ["prompt", "consent"],
        ["state", state],
        ...pkce,
      ])}`;
  }
}

export type DeepLink =
  | { kind: "tokens"; accessToken: string; email: string; refreshToken: string | null; expiry: string | null; state: string | null }
  | { kind: "code"; code: string; state: string | null }
  | { kind: "none" };

/** The sign-in result a link carries; throws when the text is no URL. */
export function readDeepLink(text: string): DeepLink {
  const q = new URL(text).searchParams;
  const value = (k: string) => q.get(k) ?? "";
  const state = q.get("state");
  if (value("access_token") !== "" && value("email") !== "") {
    return {
      kind: "tokens",
      accessToken: value("access_token"),
      email: value("email"),
      refreshToken: q.get("refresh_token"),
      expiry: q.get("expiry"),
      state,
    };
  }
  if (value("code") !== "") return { kind: "code", code: value("code"), state };
  return { kind: "none" };
}

export type LinkVerdict = { accept: true; pending: PendingOAuth } | { accept: false; reason: string };

/**
 * Whether a link answers the sign-in this screen started: one is pending, it
 * is not older than the wait, and the link brings its state value back.
 */
export function checkLink(link: DeepLink, pending: PendingOAuth | null, now: number): LinkVerdict {
  if (!pending) return { accept: false, reason: "no sign-in is pending" };
  if (now - pending.startedAt > OAUTH_WAIT_MS) return { accept: false, reason: "the sign-in waited too long" };
  if (link.kind === "none" || link.state !== pending.state) return { accept: false, reason: "its state does not match" };
  return { accept: true, pending };
}

/** The exchange_oauth_token arguments of a provider, with the source sign-in's terms unless others are given. */
export function exchangeArgs(
  provider: OAuthProvider,
  s: OAuthFormFields,
  code: string,
  codeVerifier: string,
  terms: OAuthClientTerms = typedClientTerms(provider, s),
): ExchangeOAuthTokenArgs {
  return {
    provider: provider === "zoho" ? `zoho:${s.zohoRegion || "com"}` : provider,
    code,
    clientId: terms.clientId,
    clientSecret: terms.clientSecret,
    redirectUri: oauthSettings().redirectUri,
    tenantId: terms.tenantId,
    codeVerifier,
  };
}

/** The failure text of a token reply that carries an error, or null. */
export function tokenReplyError(reply: TokenReply): string | null {
  if (typeof reply.error !== "string" || reply.error === "") return null;
  return typeof reply.error_description === "string" && reply.error_description !== "" ? reply.error_description : reply.error;
}

/** The address in a Microsoft id token's claims, or "" (throws when the token cannot be read). */
export function idTokenAddress(idToken: string): string {
  const middle = idToken.split(".")[1];
  if (middle === undefined) throw new Error("the id token has no claims part");
  const b64 = middle.replace(/-/g, "+").replace(/_/g, "/");
  const bytes = Uint8Array.from(atob(b64.padEnd(Math.ceil(b64.length / 4) * 4, "=")), (c) => c.charCodeAt(0));
  const claims = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
  for (const key of ["preferred_username", "email", "upn", "unique_name"]) {
    if (typeof claims?.[key] === "string" && claims[key] !== "") return claims[key];
  }
  return "";
}

/** The login_imap arguments of an access token, with the client and tenant it was redeemed with. */
export function oauthLoginArgs(
  provider: OAuthProvider,
  s: Pick<OAuthFormFields, "zohoRegion">,
  address: string,
  accessToken: string,
  client: { clientId: string; clientSecret?: string | null; tenantId?: string | null },
): ConnectionArgs {
  const preset = presetOf(provider);
  const server = provider === "zoho" ? zohoRegionHost(s.zohoRegion) : (preset?.server ?? "");
  return {
    server,
    port: Number.parseInt(preset?.port ?? "993", 10) || 993,
    user: address,
    pass: accessToken,
    useSsl: preset?.ssl !== false,
    tenantId: provider === "gmail" ? "google" : provider === "zoho" ? "zoho" : (client.tenantId ?? "common"),
    clientId: client.clientId,
    clientSecret: client.clientSecret ?? null,
  };
}
