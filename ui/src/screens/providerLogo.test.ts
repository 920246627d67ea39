import { describe, expect, it } from "vitest";
import { providerLogoPath } from "./providerLogo";

describe("provider logo path", () => {
  it.each([
    ["gmail", "/gmail.svg"],
    ["imap", "/imap.svg"],
    ["", "/imap.svg"],
    ["My Host", "/My%20Host.svg"],
    ["/evil.example/x", "/%2Fevil.example%2Fx.svg"],
    ["../secret", "/..%2Fsecret.svg"],
    ["a?b#c", "/a%3Fb%23c.svg"],
  ])("%o -> %o", (provider, path) => {
    expect(providerLogoPath(provider)).toBe(path);
    // whatever the text, the image stays on the page's own origin
    expect(new URL(path, "app://localhost/").host).toBe("localhost");
  });
});
