// The sign-in state the source sign-in screen keeps per provider, and the
// pure rules over it: the preset's host, the checks and arguments of a
// manual connect, and the snapshot taken before it.
import type { ConnectionArgs } from "../commands";
import type { LoginResult } from "../accounts/sourceAccount";
import { GODADDY_DEFAULT_DOMAIN, HOSTINGER_DEFAULT_DOMAIN, presetOf, zohoRegionHost, type ProviderPreset } from "./presets";

/** The sign-in kept after a deep link that carried tokens: no folder list, no connection. */
export interface TokenLoginData {
  accessToken: string;
  refreshToken: string | null;
  expiry: string | null;
  mode: "oauth2";
}

export interface SourceLoginState {
  email: string;
  password: string;
  authMode: "standard" | "modern";
  tenantId: string;
  clientId: string;
  clientSecret: string;
  imapServer: string;
  imapPort: string;
  imapSsl: boolean;
  zohoRegion: string;
  hostingerDomain: string;
  godaddyDomain: string;
  exchangeDomain: string;
  isAuthenticated: boolean;
  loginData: LoginResult | TokenLoginData | null;
}

/** Provider id -> its state; holds only providers that were changed once. */
export type ProviderStateMap = Record<string, SourceLoginState>;

/** What a successful manual connect stores: the map as it was when Connect was pressed. */
export interface CredentialSnapshot {
  providerCredentials: ProviderStateMap;
  lastProvider: string;
}

export const defaultLoginState = (): SourceLoginState => ({
  email: "",
  password: "",
  authMode: "standard",
  tenantId: "",
  clientId: "",
  clientSecret: "",
  imapServer: "",
  imapPort: "993",
  imapSsl: true,
  zohoRegion: "com",
  hostingerDomain: HOSTINGER_DEFAULT_DOMAIN,
  godaddyDomain: GODADDY_DEFAULT_DOMAIN,
  exchangeDomain: "",
  isAuthenticated: false,
  loginData: null,
});

/** A provider's state: its map entry as stored, or the defaults. */
export const stateOf = (map: ProviderStateMap, provider: string): SourceLoginState =>
  map[provider] ?? defaultLoginState();

/** The map with the patch laid over one provider's state; no other entry changes. */
export function updateProviderState(
  map: ProviderStateMap,
  provider: string,
  patch: Partial<SourceLoginState>,
): ProviderStateMap {
  return { ...map, [provider]: { ...stateOf(map, provider), ...patch } };
}

const FORCED_TLS = new Set(["zimbra", "lotus_notes", "exchange"]);

/**
 * The change that keeps a provider's host, port and TLS in step with its
 * preset, or null when nothing changes.
 */
/** The fields the preset rule reads; the target sign-in keeps them too. */
export type PresetFields = Pick<
  SourceLoginState,
  "imapServer" | "imapPort" | "imapSsl" | "zohoRegion" | "hostingerDomain" | "godaddyDomain" | "exchangeDomain"
>;

export function presetPatch(provider: string, s: PresetFields): Partial<PresetFields> | null {
  const preset = presetOf(provider);
  if (!preset) return null;
  if (preset.server !== undefined) {
    let host = preset.server;
    if (provider === "zoho") host = zohoRegionHost(s.zohoRegion);
    if (provider === "hostinger") host = `imap.${s.hostingerDomain || HOSTINGER_DEFAULT_DOMAIN}`;
    if (provider === "godaddy") host = `imap.${s.godaddyDomain || GODADDY_DEFAULT_DOMAIN}`;
    const port = preset.port ?? "993";
    if (s.imapServer === host && s.imapPort === port) return null;
    return { imapServer: host, imapPort: port, imapSsl: preset.ssl ?? true };
  }
  if (!FORCED_TLS.has(provider)) return null;
  const patch: Partial<PresetFields> = {};
  if (s.imapPort !== "993" || s.imapSsl !== true) Object.assign(patch, { imapPort: "993", imapSsl: true });
  if (provider === "exchange" && s.exchangeDomain !== "" && s.imapServer !== `mail.${s.exchangeDomain}`) {
    patch.imapServer = `mail.${s.exchangeDomain}`;
  }
  return Object.keys(patch).length === 0 ? null : patch;
}

/** The integer of a port text's leading decimal digits, or null when it has none. */
export function leadingPort(text: string): number | null {
  const digits = /^\d+/.exec(text);
  return digits ? Number.parseInt(digits[0], 10) : null;
}

export type ConnectPlan = { error: string } | { args: ConnectionArgs };

/** The checks of a manual connect and, when they pass, the arguments of login_imap. */
export function planConnect(provider: string, s: SourceLoginState, preset: ProviderPreset | undefined): ConnectPlan {
  const host = s.imapServer || preset?.server || "";
  const portText = s.imapPort || preset?.port || "";
  const useSsl = typeof s.imapSsl === "boolean" ? s.imapSsl : (preset?.ssl ?? true);
  const office365 = provider === "office365";
  const oauthStyle = office365 || s.authMode === "modern";
  if (s.email === "" || host === "" || portText === "") return { error: "Please fill in all details." };
  if (!oauthStyle && !s.password) return { error: "Please enter your password." };
  if (office365 && (!s.tenantId || !s.clientId || !s.clientSecret)) {
    return { error: "Please fill in all OAuth details (Tenant ID, Client ID, Client Secret)." };
  }
  // A port text without digits goes as no number: the back end refuses it
  // on its `port` argument with its own text.
  const port = leadingPort(portText) as number;
  return {
    args: {
      server: host,
      port,
      user: s.email,
      pass: s.password ?? "",
      useSsl,
      tenantId: oauthStyle ? s.tenantId : null,
      clientId: oauthStyle ? s.clientId : null,
      clientSecret: oauthStyle ? s.clientSecret : null,
    },
  };
}

/** What the screen offers AppRoot as the selected provider's sign-in. */
export function offeredSignIn(s: SourceLoginState): LoginResult | null {
  if (!s.isAuthenticated || !s.loginData) return null;
  return s.loginData as LoginResult;
}

export const isTokenLogin = (d: SourceLoginState["loginData"]): d is TokenLoginData =>
  !!d && (d as TokenLoginData).mode === "oauth2";
