// The command sequences of the sign-in screen: the manual connect, the code
// exchange after a browser sign-in, and the check of a link with tokens.
// Each answers the LoginResult to store, or throws the failure's text.
import { invoke } from "../bridge";
import type { LoginResult } from "../accounts/sourceAccount";
import type { ConnectionArgs } from "../commands";
import {
  clientOf,
  exchangeArgs,
  oauthLoginArgs,
  tokenReplyError,
  type OAuthProvider,
} from "./oauth";
import { profileAddress, replyIdTokenAddress } from "./accountAddress";
import type { SourceLoginState } from "./providerState";

async function addressOf(provider: OAuthProvider, s: SourceLoginState, reply: { access_token?: string; id_token?: string }) {
  const token = reply.access_token ?? "";
  switch (provider) {
    case "gmail": {
      const email = token ? await profileAddress(provider, token) : "";
      if (!email || !token) throw new Error("Could not retrieve email from Google.");
      return email;
    }
    case "office365": {
      let email = replyIdTokenAddress(reply);
      if (!email && token) email = await profileAddress(provider, token);
      if (!email || !token) throw new Error("Could not retrieve email from Microsoft.");
      return email;
    }
    case "zoho":
      if (!s.email) throw new Error("Email address must be filled in the UI for Zoho OAuth.");
      if (!token) throw new Error("Could not authenticate with Zoho.");
      return s.email;
  }
}

export interface OAuthSignIn {
  result: LoginResult;
  patch: Partial<SourceLoginState>;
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

function signedIn(result: LoginResult): Partial<SourceLoginState> {
  return { ...oauthSignedInFields(result.credentials!), loginData: result };
}

/** Redeems a code, finds the address and signs in with the new access token. */
export async function exchangeCode(
  provider: OAuthProvider,
  s: SourceLoginState,
  code: string,
  codeVerifier: string,
): Promise<OAuthSignIn> {
  const args = exchangeArgs(provider, s, code, codeVerifier);
  const reply = await invoke("exchange_oauth_token", args);
  const failure = tokenReplyError(reply);
  if (failure !== null) throw new Error(failure);
  const address = await addressOf(provider, s, reply);
  const login = oauthLoginArgs(provider, s, address, reply.access_token ?? "", args);
  const folders = await invoke("login_imap", login);
  const credentials = { ...login, ...(typeof reply.refresh_token === "string" ? { refreshToken: reply.refresh_token } : {}) };
  const result: LoginResult = { folders, credentials };
  return { result, patch: signedIn(result) };
}

/** A link that handed over an access token: it counts only once login_imap accepted it. */
export async function checkTokenLink(
  provider: OAuthProvider,
  s: SourceLoginState,
  email: string,
  accessToken: string,
  refreshToken: string | null,
): Promise<OAuthSignIn> {
  const client = clientOf(provider, s);
  const login = oauthLoginArgs(provider, s, email, accessToken, {
    clientId: client.id,
    clientSecret: client.secret,
    tenantId: provider === "office365" ? s.tenantId || "common" : null,
  });
  const folders = await invoke("login_imap", login);
  const result: LoginResult = { folders, credentials: { ...login, ...(refreshToken ? { refreshToken } : {}) } };
  return { result, patch: signedIn(result) };
}
