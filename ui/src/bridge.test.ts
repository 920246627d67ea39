import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

// The bridge talks to window.webkit.messageHandlers.ipc and window.__ipc; a
// plain object stands in for the window.
type Posted = { id: number; cmd: string; args: Record<string, unknown> };
let posted: Posted[];
let win: any;

// The transport does not look at names or arguments: these tests call it
// with any, past the typed map of commands.ts.
type LooseInvoke = (cmd: string, args?: object) => Promise<any>;

async function loadBridge() {
  const bridge = await import("./bridge");
  return { ...bridge, invoke: bridge.invoke as unknown as LooseInvoke };
}

beforeEach(() => {
  posted = [];
  win = {
    webkit: { messageHandlers: { ipc: { postMessage: (text: string) => posted.push(JSON.parse(text)) } } },
    __ipc: { shellOwn: 1 },
  };
  (globalThis as any).window = win;
});

afterEach(async () => {
  (await loadBridge()).resetBridgeForTests();
  delete (globalThis as any).window;
});

describe("invoke", () => {
  it("posts a JSON text with a fresh id, the name and the exact arguments", async () => {
    const { invoke } = await loadBridge();
    void invoke("login_imap", { server: "imap.example.com", port: 993, useSsl: true, tenantId: null });
    void invoke("exit_app");
    expect(posted).toEqual([
      { id: 1, cmd: "login_imap", args: { server: "imap.example.com", port: 993, useSsl: true, tenantId: null } },
      { id: 2, cmd: "exit_app", args: {} },
    ]);
    expect(win.__ipc.shellOwn).toBe(1); // what the shell put on __ipc stays
  });

  it("settles each call by its id: a value, null for none, or the error text unchanged", async () => {
    const { invoke } = await loadBridge();
    const a = invoke("fetch_emails");
    const b = invoke("open_log_folder");
    const c = invoke("download_attachment");
    win.__ipc.reply(3, false, "Download failed: disk full");
    win.__ipc.reply(1, true, [{ id: "1" }]);
    win.__ipc.reply(2, true, undefined);
    win.__ipc.reply(1, false, "late duplicate"); // ignored
    win.__ipc.reply(99, true, "nobody waits"); // ignored
    await expect(a).resolves.toEqual([{ id: "1" }]);
    await expect(b).resolves.toBeNull();
    await expect(c).rejects.toBe("Download failed: disk full");
  });

  it("rejects at once when the shell is missing or the message cannot be posted", async () => {
    const { invoke } = await loadBridge();
    delete win.webkit;
    await expect(invoke("exit_app")).rejects.toBe("The window shell is not available");
    win.webkit = { messageHandlers: { ipc: { postMessage: () => { throw new Error("gone"); } } } };
    await expect(invoke("exit_app")).rejects.toMatch(/gone/);
  });
});

describe("events", () => {
  it("delivers an event to every listener of its name until it stops listening", async () => {
    const { listen } = await loadBridge();
    const seen: unknown[] = [];
    const stopA = listen("migration-progress", (p) => seen.push(["a", p]));
    listen("migration-progress", (p) => seen.push(["b", p]));
    listen("export-error", (p) => seen.push(["err", p]));
    win.__ipc.emit("migration-progress", { current: 1 });
    stopA();
    win.__ipc.emit("migration-progress", { current: 2 });
    win.__ipc.emit("schedules-updated", undefined);
    expect(seen).toEqual([
      ["a", { current: 1 }],
      ["b", { current: 1 }],
      ["b", { current: 2 }],
    ]);
  });

  it("a failing listener does not keep the event from the others", async () => {
    const { listen } = await loadBridge();
    const seen: unknown[] = [];
    const quiet = console.error;
    console.error = () => {};
    listen("export-error", () => {
      throw new Error("boom");
    });
    listen("export-error", (p) => seen.push(p));
    win.__ipc.emit("export-error", "Converter failed");
    console.error = quiet;
    expect(seen).toEqual(["Converter failed"]);
  });
});

describe("shell bindings", () => {
  it("send their names and argument objects", async () => {
    const b = await loadBridge();
    void b.currentWindow.minimize();
    void b.currentWindow.toggleMaximize();
    void b.currentWindow.startDragging();
    void b.dialogs.open({ title: "Import CSV", filters: [{ name: "CSV", extensions: ["csv"] }], multiple: undefined });
    void b.dialogs.save({ defaultPath: "template.csv" });
    void b.dialogs.message("Saved.", { title: "Template", kind: "info" });
    void b.dialogs.confirm("Remove?");
    void b.files.readTextFile("/home/u/a.csv");
    void b.files.writeTextFile("/home/u/t.csv", "Email,Password\n");
    void b.paths.desktopDir();
    void b.paths.join("/home/u/Desktop", "Corvane");
    void b.openUrl("https://www.zentaro.com/");
    b.log.info("App started successfully.", "app/AppRoot.tsx");
    expect(posted.map(({ cmd, args }) => [cmd, args])).toEqual([
      ["shell.window.minimize", {}],
      ["shell.window.toggle_maximize", {}],
      ["shell.window.start_dragging", {}],
      ["shell.dialog.open", { title: "Import CSV", filters: [{ name: "CSV", extensions: ["csv"] }] }],
      ["shell.dialog.save", { defaultPath: "template.csv" }],
      ["shell.dialog.message", { message: "Saved.", buttons: "ok", title: "Template", kind: "info" }],
      ["shell.dialog.message", { message: "Remove?", buttons: "ok_cancel" }],
      ["shell.fs.read_text_file", { path: "/home/u/a.csv" }],
      ["shell.fs.write_text_file", { path: "/home/u/t.csv", contents: "Email,Password\n" }],
      ["shell.path.desktop_dir", {}],
      ["shell.path.join", { parts: ["/home/u/Desktop", "Corvane"] }],
      ["shell.opener.open_url", { url: "https://www.zentaro.com/" }],
      ["shell.log", { level: "info", message: "App started successfully.", location: "app/AppRoot.tsx" }],
    ]);
  });

  it("a refused log write is swallowed", async () => {
    const b = await loadBridge();
    b.log.error("Connection failed", "here");
    win.__ipc.reply(posted[0].id, false, "not allowed");
    await new Promise((r) => setTimeout(r, 0)); // an unhandled rejection would fail the run
  });
});

// The script the shell injects before the page's own scripts, put together
// from the shell's source as its build does (its two pieces around the
// transport of ipc_transport.js), so the two sets of bindings are tested
// together.
const shellScript = (() => {
  const here = dirname(fileURLToPath(import.meta.url));
  const source = readFileSync(join(here, "..", "..", "src", "platform", "shell", "bridge_script.cpp"), "utf8");
  const pieces: string[] = [];
  for (let at = source.indexOf('R"JS('); at >= 0; at = source.indexOf('R"JS(', at)) {
    const start = at + 'R"JS('.length;
    at = source.indexOf(')JS"', start);
    pieces.push(source.slice(start, at));
  }
  const transport = readFileSync(join(here, "ipc_transport.js"), "utf8").replace(
    "export function createIpcTransport",
    "function createIpcTransport",
  );
  return pieces[0] + transport + pieces[1];
})();
const runShellScript = () => new Function("window", shellScript)(win);

describe("one transport for the shell's bindings and this module", () => {
  it.each([
    ["the shell's script first", true],
    ["this module first", false],
  ])("%s: one numbering, each reply reaches its own caller", async (_, shellFirst) => {
    const { invoke } = await loadBridge();
    if (shellFirst) runShellScript();
    const mine = invoke("fetch_emails", { folder: "INBOX" });
    if (!shellFirst) runShellScript();
    const theirs = win.__CORVANE__.invoke("get_current_progress", {});
    const mineAgain = invoke("exit_app");
    expect(posted.map((p) => [p.id, p.cmd])).toEqual([
      [1, "fetch_emails"],
      [2, "get_current_progress"],
      [3, "exit_app"],
    ]);
    win.__ipc.reply(2, true, { current: 1 });
    win.__ipc.reply(3, false, "gone");
    win.__ipc.reply(1, true, []);
    await expect(theirs).resolves.toEqual({ current: 1 });
    await expect(mineAgain).rejects.toBe("gone");
    await expect(mine).resolves.toEqual([]);
    expect(win.__ipc.shellOwn).toBe(1);
  });

  it("an event reaches the listeners of both, each in its own form, until they stop", async () => {
    const { listen } = await loadBridge();
    runShellScript();
    const seen: unknown[] = [];
    const stopMine = listen("deep-link://fallback", (payload, event) => seen.push(["mine", event, payload]));
    const stopTheirs = await win.__CORVANE__.event.listen("deep-link://fallback", (e: unknown) => seen.push(["theirs", e]));
    win.__ipc.emit("deep-link://fallback", ["zentaro-corvane://auth?code=1"]);
    stopMine();
    stopTheirs();
    win.__ipc.emit("deep-link://fallback", ["late"]);
    expect(seen).toEqual([
      ["mine", "deep-link://fallback", ["zentaro-corvane://auth?code=1"]],
      ["theirs", { event: "deep-link://fallback", payload: ["zentaro-corvane://auth?code=1"] }],
    ]);
  });
});
