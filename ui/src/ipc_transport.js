// The transport between the pages and the window shell, in one place: the
// shell injects this very function (its build takes this file) before any
// page script runs, and the bridge module installs it itself where the shell
// is absent (tests, a plain browser). Whoever comes first puts it on
// window.__ipc; the other uses that one, so no two transports number calls of
// their own or take each other's replies.
//
//   page  -> shell: window.webkit.messageHandlers.ipc.postMessage(text), text
//                   the JSON of {"id": N, "cmd": "name", "args": {...}}
//   shell -> page:  window.__ipc.reply(N, ok, value)   value: the command's JSON
//                   value, or its error text when ok is false
//   shell -> page:  window.__ipc.emit(name, payload)   an event for every window
//
// Plain JavaScript, so that the shell can inject it as it stands.
export function createIpcTransport(hostWindow) {
  let nextId = 0;
  const pending = new Map();
  const listeners = new Map();
  return {
    invoke(cmd, args) {
      const w = hostWindow();
      const channel = w && w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.ipc;
      if (!channel) return Promise.reject("The window shell is not available");
      const id = ++nextId;
      let text;
      try {
        text = JSON.stringify({ id: id, cmd: String(cmd), args: args == null ? {} : args });
      } catch (err) {
        return Promise.reject("Arguments of " + cmd + " cannot be sent: " + String(err));
      }
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve: resolve, reject: reject });
        try {
          channel.postMessage(text);
        } catch (err) {
          pending.delete(id);
          reject(String(err));
        }
      });
    },
    // An answer nobody waits for (already settled, or not ours) is dropped.
    reply(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value === undefined ? null : value);
      else call.reject(typeof value === "string" ? value : JSON.stringify(value === undefined ? null : value));
    },
    // Returns the function that stops listening.
    listen(name, handler) {
      let handlers = listeners.get(name);
      if (!handlers) {
        handlers = new Set();
        listeners.set(name, handlers);
      }
      handlers.add(handler);
      return () => {
        const set = listeners.get(name);
        if (!set) return;
        set.delete(handler);
        if (set.size === 0) listeners.delete(name);
      };
    },
    // A failing handler does not keep the event from the others.
    emit(name, payload) {
      const handlers = listeners.get(name);
      if (!handlers) return;
      for (const handler of Array.from(handlers)) {
        try {
          handler(payload === undefined ? null : payload, name);
        } catch (err) {
          console.error("handler of event " + name + " failed:", err);
        }
      }
    },
  };
}
