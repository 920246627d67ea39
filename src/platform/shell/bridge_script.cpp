#include "platform/shell/bridge_script.h"

namespace corvane::shell {

// Transport, as the pages rely on it:
//   page -> shell: window.webkit.messageHandlers.ipc.postMessage(text), text
//                  the JSON of {id, cmd, args}
//   shell -> page: window.__ipc.reply(id, ok, value)   (value: JSON, or the error text)
//                  window.__ipc.emit(name, payload)     (every window)
// window.__ipc is the page's one transport: it numbers the calls, keeps the
// pending ones and the event listeners, and offers invoke(cmd, args) and
// listen(name, handler) (the handler gets payload and name; listen returns
// the function that stops it). The page's own bridge module uses it when
// it is there and installs the same transport itself otherwise, so two
// sets of bindings never number calls of their own or take each other's
// replies.
std::string_view bridge_script() {
  static constexpr std::string_view kScript = R"JS(
(function () {
  'use strict';
  if (window.__CORVANE__) return;

  function installTransport() {
    var nextId = 0;
    var pending = new Map();
    var listeners = new Map();
    return {
      invoke: function (cmd, args) {
        var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
        if (!channel) return Promise.reject('The window shell is not available');
        var id = ++nextId;
        var text;
        try {
          text = JSON.stringify({ id: id, cmd: String(cmd), args: args == null ? {} : args });
        } catch (e) {
          return Promise.reject('Arguments of ' + cmd + ' cannot be sent: ' + String(e));
        }
        return new Promise(function (resolve, reject) {
          pending.set(id, { resolve: resolve, reject: reject });
          try {
            channel.postMessage(text);
          } catch (e) {
            pending.delete(id);
            reject(String(e));
          }
        });
      },
      reply: function (id, ok, value) {
        var p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        if (ok) p.resolve(value === undefined ? null : value);
        else p.reject(typeof value === 'string' ? value : JSON.stringify(value === undefined ? null : value));
      },
      listen: function (name, handler) {
        var set = listeners.get(name);
        if (!set) { set = new Set(); listeners.set(name, set); }
        set.add(handler);
        return function () {
          var s = listeners.get(name);
          if (!s) return;
          s.delete(handler);
          if (s.size === 0) listeners.delete(name);
        };
      },
      emit: function (name, payload) {
        var set = listeners.get(name);
        if (!set) return;
        Array.from(set).forEach(function (handler) {
          try { handler(payload === undefined ? null : payload, name); } catch (e) { console.error(e); }
        });
      },
    };
  }

  var ipc = window.__ipc;
  if (!ipc || typeof ipc.invoke !== 'function' || typeof ipc.listen !== 'function') {
    var own = installTransport();
    ipc = Object.assign(ipc || {}, own);
    window.__ipc = ipc;
  }

  function invoke(cmd, args) { return window.__ipc.invoke(cmd, args); }

  function listen(name, cb) {
    return Promise.resolve(window.__ipc.listen(name, function (payload) { cb({ event: name, payload: payload }); }));
  }

  function logAt(level) {
    return function (message, location) {
      return invoke('shell.log', { level: level, message: String(message), location: location || '' })
        .catch(function () {});
    };
  }

  window.__CORVANE__ = Object.freeze({
    invoke: invoke,
    event: Object.freeze({ listen: listen }),
    window: Object.freeze({
      minimize: function () { return invoke('shell.window.minimize', {}); },
      toggleMaximize: function () { return invoke('shell.window.toggle_maximize', {}); },
      startDragging: function () { return invoke('shell.window.start_dragging', {}); },
    }),
    dialog: Object.freeze({
      open: function (o) { return invoke('shell.dialog.open', o || {}); },
      save: function (o) { return invoke('shell.dialog.save', o || {}); },
      message: function (m, o) { return invoke('shell.dialog.message', Object.assign({}, o || {}, { message: String(m), buttons: 'ok' })); },
      ask: function (m, o) { return invoke('shell.dialog.message', Object.assign({}, o || {}, { message: String(m), buttons: 'yes_no' })); },
      confirm: function (m, o) { return invoke('shell.dialog.message', Object.assign({}, o || {}, { message: String(m), buttons: 'ok_cancel' })); },
    }),
    fs: Object.freeze({
      readTextFile: function (path) { return invoke('shell.fs.read_text_file', { path: path }); },
      writeTextFile: function (path, contents) { return invoke('shell.fs.write_text_file', { path: path, contents: contents }); },
    }),
    path: Object.freeze({
      desktopDir: function () { return invoke('shell.path.desktop_dir', {}); },
      join: function () { return invoke('shell.path.join', { parts: Array.prototype.slice.call(arguments) }); },
    }),
    opener: Object.freeze({
      openUrl: function (url) { return invoke('shell.opener.open_url', { url: String(url) }); },
    }),
    deepLink: Object.freeze({
      getCurrent: function () { return invoke('shell.deep_link.get_current', {}); },
    }),
    log: Object.freeze({ info: logAt('info'), warn: logAt('warn'), error: logAt('error'), debug: logAt('debug') }),
  });

})();
)JS";
  return kScript;
}

}  // namespace corvane::shell
