// The command sequences of the target sign-in after the browser came back:
// the code exchange and the check of a link that carried tokens. Each
// answers the patch to store, or throws the failure's text.
import { invoke } from "../bridge";
import { profileAddress, replyIdTokenAddress } from "../signin/accountAddress";
import { tokenReplyError, type OAuthProvider } from "../signin/oauth";
import { oauthSignedInPatch, targetExchangeArgs, targetOAuthBlock, type TargetLoginState } from "./targetLogin";

async function addressOf(provider: OAuthProvider, s: TargetLoginState, reply: { access_token?: string; id_token?: string }) {
  const token = reply.access_token ?? "";
  if (provider === "zoho") {
    if (!s.email) throw new Error("Email address must be filled in the UI for Zoho OAuth.");
    return s.email;
  }
  let email = replyIdTokenAddress(reply);
  if (!email && token) email = await profileAddress(provider, token);
  if (!email) throw new Error(`Could not retrieve email from ${provider === "gmail" ? "Google" : "Microsoft"}.`);
  return email;
}

/** Redeems a code, finds the address and checks the new access token with login_imap. */
export async function exchangeTargetCode(
  provider: OAuthProvider,
  s: TargetLoginState,
  code: string,
  codeVerifier: string,
): Promise<Partial<TargetLoginState>> {
  const reply = await invoke("exchange_oauth_token", targetExchangeArgs(provider, s, code, codeVerifier));
  const failure = tokenReplyError(reply);
  if (failure !== null) throw new Error(failure);
  const address = await addressOf(provider, s, reply);
  const token = reply.access_token ?? "";
  if (!token) throw new Error("The token endpoint answered without an access token.");
  const block = targetOAuthBlock(provider, s, address, token);
  await invoke("login_imap", block);
  return oauthSignedInPatch(block, typeof reply.refresh_token === "string" ? reply.refresh_token : null);
}

/** A link that handed over tokens counts only once login_imap accepted them. */
export async function checkTargetTokenLink(
  provider: OAuthProvider,
  s: TargetLoginState,
  email: string,
  accessToken: string,
  refreshToken: string | null,
): Promise<Partial<TargetLoginState>> {
  const block = targetOAuthBlock(provider, s, email, accessToken);
  await invoke("login_imap", block);
  const patch = oauthSignedInPatch(block, refreshToken);
  return { ...patch, authMode: s.authMode, resultData: { ...patch.resultData!, mode: "oauth2", accessToken } };
}
