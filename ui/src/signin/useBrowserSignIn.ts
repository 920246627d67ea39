// The browser sign-in of one screen, for the source and the target side: the
// authorization URL opened with a fresh state value and PKCE verifier, the
// deep links that answer it, and the command steps after them. The screen
// keeps the states, the busy flag and the error line; this hook only drives
// them through the options.
import { useCallback, useEffect, useRef } from "react";
import { errorText, log, openUrl } from "../bridge";
import { codeChallenge, isOAuthProvider, randomToken, type OAuthFormFields, type OAuthProvider, type PendingOAuth } from "./oauth";
import { checkTokenLink, redeemCode, type OAuthLogin, type OAuthSide } from "./oauthSignIn";
import { acceptSignInLink, listenForSignInLinks } from "./signInLinks";

/** How a sign-in ended well: by a redeemed code, or by a link's tokens that login_imap accepted. */
export type SignedInBy = { kind: "code" } | { kind: "tokens"; accessToken: string };

export interface BrowserSignInOptions<S extends OAuthFormFields> {
  side: OAuthSide;
  /** The provider or target selected now; a link works on the one selected when it arrives. */
  selected: string;
  /** The current state of a provider or target. */
  stateOf: (id: string) => S;
  setBusy: (busy: boolean) => void;
  setError: (text: string) => void;
  onSignedIn: (id: OAuthProvider, s: S, login: OAuthLogin, by: SignedInBy) => void;
  /** Before the error line shows a failed sign-in. */
  onFailed?: (id: OAuthProvider, text: string) => void;
  /** The system could not open the authorization URL. */
  onOpenFailed: () => void;
  /** The console text before the error of a link that does not parse. */
  parseErrorLabel: string;
  /**
   * Set where a link must answer a sign-in started for the selection itself:
   * the log reason of a link whose sign-in was started for another one.
   * Unset, a link works on whatever is selected when it arrives.
   */
  otherSelectionRefused?: string;
  /** The source of the log records. */
  here: string;
}

export function useBrowserSignIn<S extends OAuthFormFields>(options: BrowserSignInOptions<S>): { start: () => Promise<void> } {
  // The latest options for the asynchronous steps and the link handler.
  const latest = useRef(options);
  latest.current = options;
  const pending = useRef<PendingOAuth | null>(null);

  const start = useCallback(async () => {
    const { side, selected, stateOf, onOpenFailed } = latest.current;
    if (!isOAuthProvider(selected)) return;
    const state = randomToken();
    const codeVerifier = randomToken(48);
    const url = side.authorizationUrl(selected, stateOf(selected), state, await codeChallenge(codeVerifier));
    pending.current = { provider: selected, state, codeVerifier, startedAt: Date.now() };
    try {
      await openUrl(url);
    } catch (err) {
      pending.current = null;
      console.error("Failed to open OAuth URL:", err);
      onOpenFailed();
    }
  }, []);

  // Runs for the selection at the link's arrival, on its state at that moment.
  const finish = useCallback(async (run: (id: OAuthProvider, s: S) => Promise<OAuthLogin>, by: SignedInBy) => {
    const { selected: id, stateOf, setBusy, setError } = latest.current;
    setBusy(true);
    setError("");
    try {
      if (!isOAuthProvider(id)) {
        setError("Unsupported OAuth provider.");
        return;
      }
      const s = stateOf(id);
      const login = await run(id, s);
      latest.current.onSignedIn(id, s, login, by);
    } catch (err) {
      if (isOAuthProvider(id)) latest.current.onFailed?.(id, errorText(err));
      setError(`Token exchange failed: ${errorText(err)}`);
    } finally {
      setBusy(false);
    }
  }, []);

  const handleLink = useCallback(
    (text: unknown) => {
      const { side, selected, parseErrorLabel, otherSelectionRefused, here } = latest.current;
      const outcome = acceptSignInLink(text, pending.current, Date.now(), (err) => console.error(parseErrorLabel, err));
      if (otherSelectionRefused !== undefined && outcome.kind === "accepted" && outcome.pending.provider !== selected) {
        log.warn(`A sign-in link was ignored: ${otherSelectionRefused}.`, here);
        return;
      }
      if (outcome.kind === "ignored") log.warn(`A sign-in link was ignored: ${outcome.reason}.`, here);
      if (outcome.kind !== "accepted") return;
      pending.current = null; // one link per sign-in
      const { link, pending: started } = outcome;
      if (link.kind === "tokens") {
        const { email, accessToken, refreshToken } = link;
        void finish((id, s) => checkTokenLink(side, id, s, email, accessToken, refreshToken), { kind: "tokens", accessToken });
      } else {
        const code = link.code;
        void finish((id, s) => redeemCode(side, id, s, code, started.codeVerifier), { kind: "code" });
      }
    },
    [finish],
  );

  // Registered again whenever the selection changes.
  useEffect(() => listenForSignInLinks(handleLink), [options.selected, handleLink]);

  return { start };
}
