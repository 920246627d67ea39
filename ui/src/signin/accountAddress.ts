// Where a browser sign-in learns the account's address: the id token of the
// token reply, or the provider's profile answer for the new access token.
import { idTokenAddress } from "./oauth";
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
