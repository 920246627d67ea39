// Where a browser sign-in learns the account's address: the id token of the
// token reply, or the provider's profile answer for the new access token.
import { idTokenAddress, type OAuthProvider } from "./oauth";
import { oauthSettings } from "./oauthSettings";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The address the reply's id token names, or "" (an unreadable token is logged and passed over). */
export function replyIdTokenAddress(reply: { id_token?: string }): string {
  if (typeof reply.id_token !== "string") return "";
  try {
    return idTokenAddress(reply.id_token);
  } catch (err) {
    console.error("Failed to parse id_token", err);
    return "";
  }
}

async function fetchJson(url: string, accessToken: string): Promise<any> {
  const answer = await fetch(url, { headers: { Authorization: `Bearer ${accessToken}` } });
  return answer.json();
}

/** The address of Google's user info or Microsoft Graph's "me" answer, or "". */
export async function profileAddress(provider: "gmail" | "office365", accessToken: string): Promise<string> {
  if (provider === "office365") {
    const me = await fetchJson(oauthSettings().endpoints.graphMe, accessToken);
    return text(me?.mail) || text(me?.userPrincipalName);
  }
  return text((await fetchJson(oauthSettings().endpoints.googleUserinfo, accessToken))?.email);
}

/**
 * Where a Google sign-in learns its address: the source sign-in asks Google's
 * userinfo alone; the target sign-in takes the reply's id token first.
 */
export type GoogleAddressSource = "userinfo" | "idTokenThenUserinfo";

/**
 * The address of a redeemed code, or the failure's text: Zoho's is the typed
 * one; Microsoft's comes from the id token, else Graph; Google's as `google`
 * says. Without an access token no address counts.
 */
export async function oauthAddress(
  provider: OAuthProvider,
  typedEmail: string,
  reply: { access_token?: string; id_token?: string },
  google: GoogleAddressSource,
): Promise<string> {
  const token = reply.access_token ?? "";
  if (provider === "zoho") {
    if (!typedEmail) throw new Error("Email address must be filled in the UI for Zoho OAuth.");
    if (!token) throw new Error("Could not authenticate with Zoho.");
    return typedEmail;
  }
  const readsIdToken = provider === "office365" || google === "idTokenThenUserinfo";
  let email = readsIdToken ? replyIdTokenAddress(reply) : "";
  if (!email && token) email = await profileAddress(provider, token);
  if (!email || !token) throw new Error(`Could not retrieve email from ${provider === "gmail" ? "Google" : "Microsoft"}.`);
  return email;
}
