import { describe, expect, it } from "vitest";
import { authReducer, initialAuthState, type AuthAction, type AuthState } from "./authState";
import { defaultLoginState, stateOf } from "./providerState";

const run = (actions: AuthAction[], from: AuthState = initialAuthState()) => actions.reduce(authReducer, from);

describe("the stored map and what was typed before it arrived", () => {
  it("lays the edits made while the map was read over it, in their order, and keeps the other stored providers", () => {
    const stored = { imap: { ...defaultLoginState(), email: "old@example.com", imapPort: "143" }, gmail: { ...defaultLoginState(), email: "g@gmail.com" } };
    const s = run([
      { type: "update", provider: "imap", patch: { imapPort: "99" } },
      { type: "update", provider: "imap", patch: { imapPort: "993" } },
      { type: "update", provider: "zoho", patch: { zohoRegion: "eu" } },
      { type: "loaded", map: stored },
    ]);
    expect(s.loaded).toBe(true);
    expect(stateOf(s.map, "imap")).toMatchObject({ email: "old@example.com", imapPort: "993" });
    expect(s.map.gmail).toBe(stored.gmail);
    expect(stateOf(s.map, "zoho")).toEqual({ ...defaultLoginState(), zohoRegion: "eu" });
  });

  it("records no edit once the map arrived, and an edit changes only its provider", () => {
    const s = run([
      { type: "loaded", map: {} },
      { type: "update", provider: "imap", patch: { email: "a@example.com" } },
    ]);
    expect(s.typedBeforeLoad).toEqual([]);
    const after = authReducer(s, { type: "update", provider: "gmail", patch: { isAuthenticated: true } });
    expect(after.map.imap).toBe(s.map.imap);
    expect(stateOf(after.map, "gmail").isAuthenticated).toBe(true);
  });
});

describe("the busy flag and the error line", () => {
  it("a start clears the last error and sets busy; an error or the end of busy leaves the other alone", () => {
    const failed = run([{ type: "started" }, { type: "error", error: "Login failed: no" }, { type: "busy", busy: false }]);
    expect([failed.busy, failed.error]).toEqual([false, "Login failed: no"]);
    const again = authReducer(failed, { type: "started" });
    expect([again.busy, again.error]).toEqual([true, ""]);
    expect(authReducer(again, { type: "error", error: "Please fill in all details." }).busy).toBe(true);
  });

  it("the queued-accounts list opens and closes; the dialogs and the search keep their own values", () => {
    const s = run([{ type: "toggleQueue" }, { type: "search", search: "Zo" }, { type: "directoryOpen", open: true }]);
    expect([s.queueOpen, s.search, s.directoryOpen]).toEqual([true, "Zo", true]);
    expect(run([{ type: "toggleQueue" }, { type: "directoryOpen", open: false }], s)).toMatchObject({ queueOpen: false, directoryOpen: false, search: "Zo" });
  });
});
