/*
 * Assembles the script that gives pages a way to call native commands and hear events. Calls on
 * the bindings object become named commands with an argument object and pass through the
 * transport's invoke, whose promise carries the answer back. The dialog calls message, ask and
 * confirm share one command and differ in the buttons they request; text and buttons are merged
 * last, so a caller's options cannot replace them.
 */
#include "platform/shell/bridge_script.h"

#include <string>

#include "platform/shell/ipc_transport_script.h"

namespace corvane::shell {

// The pages' transport (ui/src/ipc_transport.js, taken in by the build) is
// installed on window.__ipc before any page script runs; the page's bridge
// module finds it there and uses it. On top of it, window.__CORVANE__ offers
// the shell's own operations to scripts that do not use the bridge module.
std::string_view bridge_script() {
  // Built on the first call and kept static, so the returned view stays valid. The pieces form one
  // function: the transport source sits inside it, which keeps its names out of the page's global
  // scope. A second run stops at the __CORVANE__ test. An incomplete __ipc object is filled in
  // rather than replaced, and invoke and listen read window.__ipc at call time, so they follow a
  // later replacement. Log calls swallow rejections, so a failed log entry does not surface as a
  // page error.
  static const std::string script = std::string(R"JS(
(function () {
  'use strict';
  if (window.__CORVANE__) return;
)JS") + std::string(kIpcTransportScript) + R"JS(
  var ipc = window.__ipc;
  if (!ipc || typeof ipc.invoke !== 'function' || typeof ipc.listen !== 'function') {
    var own = createIpcTransport(function () { return window; });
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
  return script;
}

}  // namespace corvane::shell
