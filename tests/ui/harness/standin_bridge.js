// A stand-in of the window shell's bridge, installed into every page before
// its own scripts run. It records every command with its exact argument
// object, answers from a table of replies (null by default), and can send
// events the way the shell does (window.__ipc.emit).
(() => {
  const config = window.__standinConfig || {};
  const replies = Object.assign({}, config.replies || {});
  const calls = [];
  const protocolErrors = [];

  function answer(id, reply) {
    const send = () => window.__ipc && window.__ipc.reply(id, reply.ok !== false, reply.value === undefined ? null : reply.value);
    if (reply.now) send(); // in the caller's own task, as a reply that arrives right behind events
    else if (reply.delayMs) setTimeout(send, reply.delayMs);
    else setTimeout(send, 0);
  }

  // Sealing as the back end does it, with a stand-in "key": the text goes
  // base64-encoded behind the sealed prefix, so a test can see that nothing
  // lies in web storage in the clear.
  const SEALED = "zentaro-corvane-sealed:standin:";
  function builtIn(cmd, args) {
    if (cmd === "seal_text") return { ok: true, value: SEALED + btoa(unescape(encodeURIComponent(String(args.text)))) };
    if (cmd === "unseal_text") {
      const sealed = String(args.sealed);
      if (!sealed.startsWith(SEALED)) return { ok: false, value: "The stored value cannot be unsealed" };
      try {
        return { ok: true, value: decodeURIComponent(escape(atob(sealed.slice(SEALED.length)))) };
      } catch {
        return { ok: false, value: "The stored value cannot be unsealed" };
      }
    }
    return null;
  }

  // The built-in sealing can be made slow, as a key store that takes its time.
  let builtInDelayMs = config.builtInDelayMs || 0;

  // Calls whose reply says { hold: true } wait here until a test releases them.
  const held = [];

  window.__standin = {
    calls,
    protocolErrors,
    /** Answers the oldest held call of a command; false when none waits. */
    release(cmd, reply) {
      const at = held.findIndex((h) => h.cmd === cmd);
      if (at < 0) return false;
      const [h] = held.splice(at, 1);
      answer(h.id, reply || { ok: true, value: null });
      return true;
    },
    heldCount: (cmd) => held.filter((h) => h.cmd === cmd).length,
    setBuiltInDelay(ms) {
      builtInDelayMs = ms;
    },
    setReply(cmd, reply) {
      replies[cmd] = reply;
    },
    emit(name, payload) {
      window.__ipc.emit(name, payload);
    },
  };

  window.webkit = {
    messageHandlers: {
      ipc: {
        postMessage(text) {
          let msg;
          try {
            if (typeof text !== "string") throw new Error("message is not a JSON text");
            msg = JSON.parse(text);
          } catch (err) {
            protocolErrors.push(String(err));
            return;
          }
          const keys = Object.keys(msg).sort().join(",");
          if (keys !== "args,cmd,id" || !Number.isInteger(msg.id) || msg.id <= 0 || typeof msg.cmd !== "string" ||
              msg.args === null || typeof msg.args !== "object" || Array.isArray(msg.args)) {
            protocolErrors.push(`malformed message: ${text}`);
            return;
          }
          calls.push({ cmd: msg.cmd, args: msg.args });
          // A reply may also be a function of the arguments (set from a test with setReply).
          const table = typeof replies[msg.cmd] === "function" ? replies[msg.cmd](msg.args) : replies[msg.cmd];
          if (table && typeof table.then === "function") {
            // A promise of a reply: a relay to a real back end.
            table.then((reply) => answer(msg.id, reply), (err) => answer(msg.id, { ok: false, value: String(err) }));
            return;
          }
          const sealing = table ? null : builtIn(msg.cmd, msg.args);
          const reply = table || (sealing && builtInDelayMs ? { ...sealing, delayMs: builtInDelayMs } : sealing) || { ok: true, value: null };
          if (reply.hold) {
            held.push({ id: msg.id, cmd: msg.cmd });
            return;
          }
          answer(msg.id, reply);
        },
      },
    },
  };
})();
