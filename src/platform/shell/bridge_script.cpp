#include "platform/shell/bridge_script.h"

namespace corvane::shell {

// Transport, as the pages rely on it:
//   page -> shell: window.webkit.messageHandlers.ipc.postMessage({id, cmd, args})
//   shell -> page: window.__ipc.reply(id, ok, value)   (value: JSON, or the error text)
//                  window.__ipc.emit(name, payload)     (every window)
// A page script may install its own window.__ipc with the same two
// functions; the shell only ever calls reply and emit.
std::string_view bridge_script() {
  static constexpr std::string_view kScript = R"JS(
(function () {
  'use strict';
  if (window.__CORVANE__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  var nextId = 1;
  var pending = new Map();
  var listeners = new Map();

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (!handler) { reject('the command bridge is not available'); return; }
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        handler.postMessage({ id: id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });
  }

  if (!window.__ipc) {
    window.__ipc = {
      reply: function (id, ok, value) {
        var p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        if (ok) p.resolve(value); else p.reject(value);
      },
      emit: function (name, payload) {
        var list = listeners.get(name);
        if (!list) return;
        list.slice().forEach(function (cb) {
          try { cb({ event: name, payload: payload }); } catch (e) { console.error(e); }
        });
      },
    };
  }

  function listen(name, cb) {
    var list = listeners.get(name) || [];
    list.push(cb);
    listeners.set(name, list);
    return Promise.resolve(function () {
      var l = listeners.get(name) || [];
      var i = l.indexOf(cb);
      if (i >= 0) l.splice(i, 1);
    });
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
