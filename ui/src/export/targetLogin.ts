// The sign-in state kept per migration target, and the pure rules over it:
// the checks and arguments of a manual connect, how the target side signs in
// through the browser (its authorization URL and built-in clients), and the
// patches and status line of a signed-in target.
import type { ConnectionArgs } from "../commands";
import type { ConnectionCredentials } from "../accounts/sourceAccount";
import { authorizationUrl, missingSetting, type OAuthClientTerms, type OAuthFormFields, type OAuthProvider } from "../signin/oauth";
import { oauthSettings } from "../signin/oauthSettings";
import { oauthSignedInFields, type OAuthSide } from "../signin/oauthSignIn";
import { defaultLoginState, leadingPort, type SourceLoginState } from "../signin/providerState";
import { patchStates, statesArrived, type StoredStates } from "../signin/storedStates";
import { targetOf } from "./catalog";

/** What a signed-in target hands to a run: a connection block, refresh token included after a browser sign-in. */
export type TargetLoginRecord = ConnectionCredentials & { mode?: "oauth2"; accessToken?: string };

/** The source sign-in's fields, with the Thunderbird profile and the login record in place of its sign-in result. */
export interface TargetLoginState extends Omit<SourceLoginState, "loginData"> {
  thunderbirdPath: string;
  resultData: TargetLoginRecord | null;
}

export type TargetStateMap = Record<string, TargetLoginState>;

export const TARGET_STATES_KEY = "migration_provider_states";

export function defaultTargetState(): TargetLoginState {
  const { loginData: _, ...fields } = defaultLoginState();
  return { ...fields, thunderbirdPath: "", resultData: null };
}

export const targetStateOf = (map: TargetStateMap, id: string): TargetLoginState => ({
  ...defaultTargetState(),
  ...(map[id] ?? {}),
});

export function patchTarget(map: TargetStateMap, id: string, patch: Partial<TargetLoginState>): TargetStateMap {
  return { ...map, [id]: { ...targetStateOf(map, id), ...patch } };
}

export type TargetStatesAction = { type: "patch"; id: string; patch: Partial<TargetLoginState> } | { type: "arrived"; map: TargetStateMap };

/** The target state map while and after it is read from storage. */
export function targetStatesReducer(st: StoredStates<TargetLoginState>, a: TargetStatesAction): StoredStates<TargetLoginState> {
  return a.type === "patch" ? patchStates(st, a.id, a.patch, patchTarget) : statesArrived(st, a.map, patchTarget);
}

/** A stored map as read back: anything but a JSON object of objects counts as empty. */
export function readTargetMap(value: unknown): TargetStateMap {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return {};
  const out: TargetStateMap = {};
  for (const [k, v] of Object.entries(value)) {
    if (v !== null && typeof v === "object" && !Array.isArray(v)) out[k] = { ...defaultTargetState(), ...(v as object) };
  }
  return out;
}

/** Whether the chosen target can take a run. */
export const isTargetReady = (s: TargetLoginState): boolean => s.isAuthenticated;

/** The patch of Logout and Reset: not ready; the typed fields stay. */
export const SIGN_OUT_PATCH: Partial<TargetLoginState> = { isAuthenticated: false, resultData: null, thunderbirdPath: "" };

export type TargetConnectPlan = { error: string } | { args: ConnectionArgs };

/** The checks of "Connect Account" and, when they pass, the arguments of login_imap. */
export function planTargetConnect(id: string, s: TargetLoginState): TargetConnectPlan {
  const email = s.email.trim();
  const password = (s.password ?? "").trim();
  const host = s.imapServer.trim();
  const office365 = id === "office365";
  if (email === "" || (!office365 && password === "")) return { error: "Please enter your email and password." };
  if (office365 && (!s.tenantId || !s.clientId || !s.clientSecret)) {
    return { error: "Please fill in all OAuth details (Tenant ID, Client ID, Client Secret)." };
  }
  return {
    args: {
      server: host || targetOf(id)?.server || "",
      // A port text without digits goes as no number: the back end refuses it.
      port: leadingPort(s.imapPort || "993") as number,
      user: email,
      pass: password,
      useSsl: s.imapSsl,
      tenantId: office365 ? s.tenantId : null,
      clientId: office365 ? s.clientId : null,
      clientSecret: office365 ? s.clientSecret : null,
    },
  };
}

const OUTLOOK_RESOURCE = "https://outlook.office.com";
const GRAPH_RESOURCE = "https://graph.microsoft.com";
const MICROSOFT_TARGET_SCOPE = [
  "offline_access openid profile email",
  `${OUTLOOK_RESOURCE}/IMAP.AccessAsUser.All`,
  ...["Calendars.Read", "Contacts.Read", "Tasks.Read", "Notes.Read"].map((p) => `${GRAPH_RESOURCE}/${p}`),
].join(" ");

/** The built-in clients only: the target side never uses the typed Office 365 values. */
const builtInState = (s: OAuthFormFields) => ({ ...defaultLoginState(), zohoRegion: s.zohoRegion || "com" });

/** The build setting a target's browser sign-in lacks (it uses the built-in client alone), or null. */
export const targetOAuthMissing = (provider: OAuthProvider): string | null => missingSetting(provider, builtInState({ email: "", tenantId: "", clientId: "", clientSecret: "", zohoRegion: "" }));

/** The authorization URL of a target's browser sign-in, with the state value and the PKCE challenge. */
export function targetAuthorizationUrl(provider: OAuthProvider, s: OAuthFormFields, state: string, challenge: string): string {
  if (provider !== "office365") return authorizationUrl(provider, builtInState(s), state, challenge);
  const { endpoints, redirectUri, clients } = oauthSettings();
  const q: [string, string][] = [
    ["client_id", clients.office365.id],
    ["response_type", "code"],
    ["redirect_uri", redirectUri],
    ["response_mode", "query"],
    ["scope", MICROSOFT_TARGET_SCOPE],
    ["state", state],
    ["prompt", "select_account"],
    ["code_challenge", challenge],
    ["code_challenge_method", "S256"],
  ];
  return `${endpoints.microsoft}/common/oauth2/v2.0/authorize?${q.map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join("&")}`;
}

/** The target's terms: the built-in client, with the common tenant (Zoho: none). */
export function builtInClientTerms(provider: OAuthProvider): OAuthClientTerms {
  const client = oauthSettings().clients[provider];
  return { clientId: client.id, clientSecret: client.secret, tenantId: provider === "zoho" ? null : "common" };
}

/** The target sign-in: built-in clients, and a Google address from the reply's id token first. */
export const targetOAuth: OAuthSide = {
  authorizationUrl: targetAuthorizationUrl,
  terms: (provider) => builtInClientTerms(provider),
  googleAddress: "idTokenThenUserinfo",
};

/** The patch of a target whose code exchange signed in with these credentials. */
export function codeSignedInPatch(credentials: ConnectionCredentials): Partial<TargetLoginState> {
  return { ...oauthSignedInFields(credentials), resultData: credentials };
}

/** The patch of a target signed in with a link's tokens: its sign-in mode stays; the record also carries the token. */
export function tokenLinkPatch(credentials: ConnectionCredentials, s: TargetLoginState, accessToken: string): Partial<TargetLoginState> {
  return { ...codeSignedInPatch(credentials), authMode: s.authMode, resultData: { ...credentials, mode: "oauth2", accessToken } };
}

/** The status line of a ready target. */
export function targetStatusLine(id: string, s: TargetLoginState): string {
  return id === "thunderbird" ? "Thunderbird Profile: Active" : `Authenticated as ${s.resultData?.user ?? ""}`;
}
