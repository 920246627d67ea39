// Where a provider's logo lies among the page's own images. The provider text
// of a queued account can come from an imported file, so it is encoded as one
// path segment: it can never name another folder or another host.
export const GENERIC_LOGO = "/imap.svg";

export function providerLogoPath(provider: string): string {
  return provider === "" ? GENERIC_LOGO : `/${encodeURIComponent(provider)}.svg`;
}
