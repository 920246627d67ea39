// A bridge that relays the page's commands to the real dispatcher: a
// `corvane-cli serve` child takes each command as a line and answers it on
// standard error, where its events arrive too. The shell's own operations
// (`shell.*`) are answered here: the log is kept, the Desktop is a test folder.
import { spawn } from "node:child_process";
import { join } from "node:path";
import { createInterface } from "node:readline";

/** Installed into the page instead of the stand-in: every message goes to the test process. */
export const RELAY_SCRIPT = `window.webkit = { messageHandlers: { ipc: { postMessage(text) { window.__relay(String(text)); } } } };`;

export function startRelay({ cli, dataDir, desktop }) {
  const serve = spawn(cli, ["--data-dir", dataDir, "serve"], { stdio: ["pipe", "ignore", "pipe"] });
  const waiting = new Map(); // command name -> ids waiting for its answer, oldest first
  const events = [];
  const logs = [];
  const stderr = [];
  const sent = [];
  let page = null;
  let ready;
  const started = new Promise((resolve) => (ready = resolve));

  const answer = (id, ok, value) =>
    page?.evaluate(([i, o, v]) => window.__ipc.reply(i, o, v), [id, ok, value]).catch(() => {});

  createInterface({ input: serve.stderr }).on("line", (line) => {
    stderr.push(line);
    let msg;
    try {
      msg = JSON.parse(line);
    } catch {
      return;
    }
    if (msg.window === "welcome") ready();
    if (typeof msg.event === "string") {
      events.push(msg);
      page?.evaluate(([n, p]) => window.__ipc.emit(n, p), [msg.event, msg.payload]).catch(() => {});
    } else if (typeof msg.control === "string") {
      const ids = waiting.get(msg.control) ?? [];
      const id = ids.shift();
      const [ok, value] = [msg.ok === true, msg.ok === true ? msg.reply : msg.error];
      if (typeof id === "function") id(ok, value);
      else if (id !== undefined) answer(id, ok, value);
    }
  });

  function shell(cmd, args) {
    switch (cmd) {
      case "shell.log":
        logs.push(args);
        return null;
      case "shell.path.desktop_dir":
        return desktop;
      case "shell.path.join":
        return join(...args.parts);
      case "shell.dialog.message":
        return true;
      default:
        return null;
    }
  }

  return {
    events,
    logs,
    stderr,
    sent,
    started,
    /** Wires a page (before it loads) to the relay. */
    async attach(p) {
      page = p;
      await p.exposeFunction("__relay", (text) => {
        const { id, cmd, args } = JSON.parse(text);
        sent.push(cmd);
        if (cmd.startsWith("shell.")) {
          void answer(id, true, shell(cmd, args));
          return;
        }
        if (!waiting.has(cmd)) waiting.set(cmd, []);
        waiting.get(cmd).push(id);
        serve.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
      });
    },
    /** Sends a command from the test itself; resolves to its reply, rejects with its error text. */
    call(cmd, args = {}) {
      return new Promise((resolve, reject) => {
        if (!waiting.has(cmd)) waiting.set(cmd, []);
        waiting.get(cmd).push((ok, value) => (ok ? resolve(value) : reject(new Error(String(value)))));
        serve.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
      });
    },
    stop() {
      serve.stdin.end();
      serve.kill("SIGTERM");
    },
  };
}
