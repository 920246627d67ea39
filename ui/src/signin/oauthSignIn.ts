// The command steps of a browser sign-in once its link came back, for the
// source and the target sign-in alike: the code exchange and the check of a
// link that carried tokens. What the two sides differ in is their OAuthSide.
// Each step answers the folders and the connection login_imap accepted, or
// throws the failure's text.
import { invoke } from "../bridge";
import type { ConnectionCredentials } from "../accounts/sourceAccount";
import type { FolderEntry } from "../accounts/folderSelection";
import type { ConnectionArgs } from "../commands";
import { oauthAddress, type GoogleAddressSource } from "./accountAddress";
import {
  authorizationUrl,
  exchangeArgs,
  oauthLoginArgs,
  tokenReplyError,
  typedClientTerms,
  type OAuthClientTerms,
  type OAuthFormFields,
  type OAuthProvider,
} from "./oauth";
import type { SourceLoginState } from "./providerState";

/** How one side signs in through the browser. */
export interface OAuthSide {
  authorizationUrl(provider: OAuthProvider, s: OAuthFormFields, state: string, challenge: string): string;
  /** The client and tenant of the exchange and of the login_imap after it. */
  terms(provider: OAuthProvider, s: OAuthFormFields): OAuthClientTerms;
  googleAddress: GoogleAddressSource;
}

/** The source sign-in: the typed Office 365 tenant and client take part. */
export const sourceOAuth: OAuthSide = { authorizationUrl, terms: typedClientTerms, googleAddress: "userinfo" };

export interface OAuthLogin {
  folders: FolderEntry[];
  credentials: ConnectionCredentials;
}

/** The connection with the refresh token, when there is one. */
export function withRefreshToken(login: ConnectionArgs, refreshToken: string | null): ConnectionCredentials {
  return refreshToken === null ? { ...login } : { ...login, refreshToken };
}

/** Redeems a code, finds the address and signs in with the new access token. */
export async function redeemCode(side: OAuthSide, provider: OAuthProvider, s: OAuthFormFields, code: string, codeVerifier: string): Promise<OAuthLogin> {
  const terms = side.terms(provider, s);
  const reply = await invoke("exchange_oauth_token", exchangeArgs(provider, s, code, codeVerifier, terms));
  const failure = tokenReplyError(reply);
  if (failure !== null) throw new Error(failure);
  const address = await oauthAddress(provider, s.email, reply, side.googleAddress);
  const login = oauthLoginArgs(provider, s, address, reply.access_token ?? "", terms);
  const folders = await invoke("login_imap", login);
  return { folders, credentials: withRefreshToken(login, typeof reply.refresh_token === "string" ? reply.refresh_token : null) };
}

/** A link that handed over an access token: it counts only once login_imap accepted it. */
export async function checkTokenLink(
  side: OAuthSide,
  provider: OAuthProvider,
  s: OAuthFormFields,
  email: string,
  accessToken: string,
  refreshToken: string | null,
): Promise<OAuthLogin> {
  const login = oauthLoginArgs(provider, s, email, accessToken, side.terms(provider, s));
  const folders = await invoke("login_imap", login);
  // A link's empty refresh token is none.
  return { folders, credentials: withRefreshToken(login, refreshToken || null) };
}

/** The fields of a state signed in through a browser with this connection block. */
export function oauthSignedInFields(c: ConnectionArgs): Partial<Omit<SourceLoginState, "loginData">> {
  return {
    email: c.user,
    password: c.pass,
    isAuthenticated: true,
    authMode: "modern",
    tenantId: c.tenantId ?? "",
    clientId: c.clientId ?? "",
    clientSecret: c.clientSecret ?? "",
    imapServer: c.server,
    imapPort: String(c.port),
    imapSsl: c.useSsl,
  };
}
