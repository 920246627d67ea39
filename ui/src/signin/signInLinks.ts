// The deep links that bring a browser sign-in back, for both sign-in screens:
// the two events that carry them, and the rule that a link counts only for
// the sign-in that is pending (its state value, within the wait).
import { listen } from "../bridge";
import { DEEP_LINK_PREFIX, checkLink, readDeepLink, type DeepLink, type PendingOAuth } from "./oauth";

/** Hands every URL text of `deep-link://new-url` and "deep-link://fallback" to `handle`; returns the unsubscribe. */
export function listenForSignInLinks(handle: (text: unknown) => void): () => void {
  const each = (urls: unknown) => {
    if (Array.isArray(urls)) urls.forEach(handle);
  };
  const stopNew = listen("deep-link://new-url", each);
  const stopFallback = listen("deep-link://fallback", each);
  return () => {
    stopNew();
    stopFallback();
  };
}

export type LinkOutcome =
  | { kind: "accepted"; link: Exclude<DeepLink, { kind: "none" }>; pending: PendingOAuth }
  | { kind: "ignored"; reason: string }
  /** Not a sign-in link at all, or one that does not parse (reported through `onParseError`). */
  | { kind: "none" };

export function acceptSignInLink(
  text: unknown,
  pending: PendingOAuth | null,
  now: number,
  onParseError: (err: unknown) => void,
): LinkOutcome {
  if (typeof text !== "string" || !text.startsWith(DEEP_LINK_PREFIX)) return { kind: "none" };
  let link: DeepLink;
  try {
    link = readDeepLink(text);
  } catch (err) {
    onParseError(err);
    return { kind: "none" };
  }
  const verdict = checkLink(link, pending, now);
  if (!verdict.accept) return { kind: "ignored", reason: verdict.reason };
  if (link.kind === "none") return { kind: "none" };
  return { kind: "accepted", link, pending: verdict.pending };
}
