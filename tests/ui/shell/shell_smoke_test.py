#!/usr/bin/python3
"""Smoke test of the application shell under a virtual display (its own Xvfb)
and a private session bus (run it under dbus-run-session).

Runs the real program (with the minimal test pages) in a private home, runtime
and configuration folder, watches its windows through the probe's report lines
and drives it through the probe's command lines. Each scenario is one CTest
test. xdg-open is replaced by a stand-in that records what it was given, so no
browser starts.
"""
import argparse
import json
import os
import queue
import stat
import subprocess
import sys
import tempfile
import threading
import time

PRODUCT_URL = "https://www.zentaro.com/corvane"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class TrayHost:
    """A StatusNotifierWatcher on the session bus, as a desktop's tray host."""

    XML = """
    <node><interface name="org.kde.StatusNotifierWatcher">
      <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
      <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
      <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
      <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
      <property name="ProtocolVersion" type="i" access="read"/>
      <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
      <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
      <signal name="StatusNotifierHostRegistered"/>
    </interface></node>"""

    def __init__(self):
        from gi.repository import Gio, GLib
        self.Gio, self.GLib = Gio, GLib
        self.items = []
        self.calls = []
        self.ready = threading.Event()
        self.loop = GLib.MainLoop()
        threading.Thread(target=self._run, daemon=True).start()
        check(self.ready.wait(10), "the tray host stand-in did not start")

    def _run(self):
        Gio, GLib = self.Gio, self.GLib
        info = Gio.DBusNodeInfo.new_for_xml(self.XML).interfaces[0]

        def call(conn, sender, path, iface, method, params, invocation):
            self.calls.append(method)
            if method == "RegisterStatusNotifierItem":
                # An item names either its bus name or its object path.
                what = params.unpack()[0]
                self.items.append((sender, what) if what.startswith("/") else (what, "/StatusNotifierItem"))
            invocation.return_value(None)

        def get_property(conn, sender, path, iface, name):
            if name == "RegisteredStatusNotifierItems":
                return GLib.Variant("as", [service + path for service, path in self.items])
            if name == "IsStatusNotifierHostRegistered":
                return GLib.Variant("b", True)
            return GLib.Variant("i", 0)

        def on_bus(conn, name):
            conn.register_object("/StatusNotifierWatcher", info, call, get_property, None)

        Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                         on_bus, lambda *a: self.ready.set(), None)
        self.loop.run()

    # What a tray host asks of the registered item, as a panel does.
    def wait_item(self, app, timeout=15):
        deadline = time.monotonic() + timeout
        while not self.items and time.monotonic() < deadline:
            time.sleep(0.2)
        check(self.items, "the tray icon did not register with the tray host (calls: %s); output:\n%s"
              % (self.calls, "\n".join(l for _, l in app.seen)))
        return self.items[-1]

    def _call(self, service, path, iface, method, args, signature):
        conn = self.Gio.bus_get_sync(self.Gio.BusType.SESSION, None)
        reply = conn.call_sync(service, path, iface, method, self.GLib.Variant(signature, args) if signature else None,
                               None, self.Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack() if reply is not None else ()

    def item_property(self, name):
        service, path = self.items[-1]
        return self._call(service, path, "org.freedesktop.DBus.Properties", "Get",
                          ("org.kde.StatusNotifierItem", name), "(ss)")[0]

    def item_call(self, method, *args, signature="(ii)"):
        service, path = self.items[-1]
        return self._call(service, path, "org.kde.StatusNotifierItem", method, args, signature)

    def menu_call(self, method, args, signature):
        service, _ = self.items[-1]
        return self._call(service, self.item_property("Menu"), "com.canonical.dbusmenu", method, args, signature)

    def menu_error(self, method, args, signature):
        try:
            self.menu_call(method, args, signature)
        except self.GLib.Error as e:
            return e.message
        return None


class VirtualDisplay:
    """A private Xvfb; -displayfd lets the server pick a free display number,
    so tests running side by side never race for one (as xvfb-run -a can)."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as r:
            while not number.endswith(b"\n"):
                chunk = r.read(1)
                if not chunk:
                    break
                number += chunk
        check(number.strip().isdigit(), "Xvfb did not start")
        self.display = ":" + number.strip().decode()

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class App:
    """One run of the probe program in the scenario's folders."""

    def __init__(self, env, probe, args=()):
        self.lines = queue.Queue()
        self.seen = []
        self.started = time.monotonic()
        self.proc = subprocess.Popen([probe, *args], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put((time.monotonic(), line.rstrip("\n")))
        self.lines.put((time.monotonic(), None))

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def wait_line(self, predicate, timeout, what, after=0):
        """Returns (time, line) of the first line (seen before, from index after, or arriving) that matches."""
        for t, line in self.seen[after:]:
            if predicate(line):
                return t, line
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure("timed out waiting for " + what + "; output:\n" +
                              "\n".join(l for _, l in self.seen))
            try:
                t, line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise Failure("the program ended while waiting for " + what + "; output:\n" +
                              "\n".join(l for _, l in self.seen))
            self.seen.append((t, line))
            if predicate(line):
                return t, line

    def no_line(self, predicate, seconds, after=0):
        try:
            self.wait_line(predicate, seconds, "", after)
        except Failure:
            return True
        return False

    def title(self, label, predicate, timeout=10, what="a page title"):
        prefix = "probe: title %s " % label

        def match(line):
            if not line.startswith(prefix):
                return False
            try:
                return predicate(json.loads(line[len(prefix):]))
            except ValueError:
                return False
        t, line = self.wait_line(match, timeout, what)
        return json.loads(line[len(prefix):])

    def ask(self, label, expression, key, timeout=10):
        """Evaluates a promise in the page and returns {"ok":…, "value":…} as the page saw it."""
        self.ask_later(label, expression, key)
        return self.answer(label, key, timeout)

    def ask_later(self, label, expression, key):
        """Starts the evaluation; answer() waits for what the page saw."""
        script = ("Promise.resolve().then(function(){return %s;}).then("
                  "function(v){document.title=JSON.stringify({key:%s,ok:true,value:v===undefined?null:v});},"
                  "function(e){document.title=JSON.stringify({key:%s,ok:false,value:String(e)});});"
                  % (expression, json.dumps(key), json.dumps(key)))
        self.send("eval %s %s" % (label, script))

    def answer(self, label, key, timeout=10):
        return self.title(label, lambda v: isinstance(v, dict) and v.get("key") == key, timeout, "answer " + key)

    def message_boxes(self, timeout=10):
        """The message boxes open now, as the probe reads them off the toplevel windows; waits for at least one."""
        deadline = time.monotonic() + timeout
        while True:
            mark = len(self.seen)
            self.send("dialogs")
            self.wait_line(is_line("probe: dialogs done"), 10, "the list of message boxes", mark)
            boxes = [json.loads(l[len("probe: dialog "):]) for _, l in self.seen[mark:]
                     if l.startswith("probe: dialog {")]
            if boxes or time.monotonic() > deadline:
                return boxes
            time.sleep(0.2)

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not exit")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class Scenario:
    def __init__(self, probe, artifacts, display):
        self.probe = probe
        self.artifacts = artifacts
        self.root = tempfile.mkdtemp(prefix="corvane-shell-")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "run")
        bin_dir = os.path.join(self.root, "bin")
        for d in (self.home, self.runtime, bin_dir):
            os.makedirs(d)
        os.chmod(self.runtime, 0o700)
        self.opened = os.path.join(self.root, "opened.txt")
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % self.opened)
        os.chmod(opener, stat.S_IRWXU)
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "PATH": bin_dir + os.pathsep + os.environ.get("PATH", ""),
            "NO_AT_BRIDGE": "1",
            "DISPLAY": display,
        })
        self.log_file = os.path.join(self.env["XDG_DATA_HOME"], "com.zentaro.corvane", "logs", "Zentaro-Corvane.log")
        self.apps = []
        self.peers = []

    def start(self, *args):
        app = App(self.env, self.probe, args)
        self.apps.append(app)
        return app

    def opened_targets(self):
        if not os.path.exists(self.opened):
            return []
        with open(self.opened) as f:
            return f.read().splitlines()

    def wait_opened(self, target, timeout=15):
        """The opener stand-in is a child process of its own: what it was given
        reaches its file a moment after the program handed it over."""
        deadline = time.monotonic() + timeout
        while target not in self.opened_targets() and time.monotonic() < deadline:
            time.sleep(0.1)
        return target in self.opened_targets()

    def log_text(self):
        text = ""
        for name in (self.log_file + ".1", self.log_file):
            if os.path.exists(name):
                with open(name, errors="replace") as f:
                    text += f.read()
        return text

    def cleanup(self):
        for app in self.apps:
            app.stop()
        for peer in self.peers:
            peer.stdin.close()  # the server ends when its input closes
            peer.wait(30)


def GLib_variant(signature, value):
    from gi.repository import GLib
    return GLib.Variant(signature, value)


def is_line(text):
    return lambda line: line == text


def scenario_start(s):
    app = s.start()
    t_splash, _ = app.wait_line(is_line("probe: visible splash"), 20, "the splash")
    check(not any(l == "probe: visible main" for _, l in app.seen), "main was visible before the splash")
    t_main, _ = app.wait_line(is_line("probe: visible main"), 30, "the main window")
    waited = t_main - t_splash
    check(2.8 <= waited <= 15, "main was shown %.1f s after the splash, expected about 3 s" % waited)
    app.wait_line(is_line("probe: hidden splash"), 10, "the splash to hide")
    check(not any(l == "probe: visible welcome" for _, l in app.seen), "the welcome window was shown")
    app.title("main", lambda v: v.get("page") == "main", 10, "the main page's script")

    os.makedirs(s.artifacts, exist_ok=True)
    shot = os.path.join(s.artifacts, "shell-main-window.png")
    if os.path.exists(shot):
        os.remove(shot)
    app.send("snapshot main " + shot)
    app.wait_line(lambda l: l.startswith("probe: snapshot main"), 20, "the screenshot")
    check(any(l == "probe: snapshot main ok" for _, l in app.seen), "the screenshot failed")
    check(os.path.getsize(shot) > 1000, "the screenshot is empty")

    # Closing the main window only hides it; the program keeps running.
    app.send("close main")
    app.wait_line(is_line("probe: hidden main"), 10, "main to hide on close")
    time.sleep(1)
    check(app.proc.poll() is None, "closing the main window ended the program")

    entry = os.path.join(s.env["XDG_CONFIG_HOME"], "autostart", "com.zentaro.corvane.desktop")
    check(os.path.exists(entry), "no auto-start entry at " + entry)
    with open(entry) as f:
        text = f.read()
    exec_line = [l for l in text.splitlines() if l.startswith("Exec=")]
    check(exec_line and exec_line[0].endswith(" --autostart") and s.probe in exec_line[0],
          "the auto-start entry does not start the program with --autostart: " + text)


def scenario_autostart(s):
    host = TrayHost()
    app = s.start("--autostart")
    app.wait_line(is_line("probe: visible splash"), 20, "the splash")
    t_hidden, _ = app.wait_line(is_line("probe: hidden splash"), 10, "the splash to hide at once")
    check(app.no_line(is_line("probe: visible main"), 5), "main was shown on a start with --autostart")
    host.wait_item(app)

    # What the tray host shows: the tooltip, the title, the logo and the menu.
    check(host.item_property("ToolTip") == ("", [], "Zentaro Corvane", ""),
          "tooltip: %r" % (host.item_property("ToolTip"),))
    check(host.item_property("Title") == "Zentaro Corvane", "title: %r" % host.item_property("Title"))
    check(host.item_property("ItemIsMenu") is False, "a left click would only open the menu")
    pixmaps = host.item_property("IconPixmap")
    check(pixmaps and all(len(bytes(px)) == w * h * 4 for w, h, px in pixmaps), "icon images: %s"
          % [(w, h, len(px)) for w, h, px in pixmaps])
    check(any(w == 32 and h == 32 for w, h, _ in pixmaps), "no 32x32 image of the icon")
    revision, (root, root_props, children) = host.menu_call("GetLayout", (0, -1, []), "(iias)")
    entries = [(child[0], child[1].get("label")) for child in children]
    check(root == 0 and [label for _, label in entries] == ["Show App", "Quit"], "menu: %s" % entries)
    show_id, quit_id = entries[0][0], entries[1][0]
    check(host.menu_call("GetProperty", (quit_id, "label"), "(is)") == ("Quit",), "the Quit entry's label")

    # A host that asks about entries that do not exist gets errors; nothing acts.
    for method, args, signature in (("Event", (99, "clicked", GLib_variant("i", 0), 0), "(isvu)"),
                                    ("GetLayout", (-5, -1, []), "(iias)"),
                                    ("GetProperty", (show_id, "no-such-property"), "(is)")):
        check(host.menu_error(method, args, signature) is not None, "%s%s was answered" % (method, args))
    host.menu_call("Event", (quit_id, "hovered", GLib_variant("i", 0), 0), "(isvu)")
    host.item_call("SecondaryActivate", 0, 0)
    host.item_call("Scroll", 1, "vertical", signature="(is)")
    check(app.no_line(is_line("probe: visible main"), 2), "main was shown without a left click or Show App")
    check(app.proc.poll() is None, "the program ended without Quit")

    # A left click shows main; after a close, "Show App" shows it again.
    host.item_call("Activate", 10, 10)
    app.wait_line(is_line("probe: visible main"), 10, "a left click to show main")
    mark = len(app.seen)
    app.send("close main")
    app.wait_line(is_line("probe: hidden main"), 10, "main to hide on close", mark)
    mark = len(app.seen)
    host.menu_call("Event", (show_id, "clicked", GLib_variant("i", 0), 0), "(isvu)")
    app.wait_line(is_line("probe: visible main"), 10, "Show App to show main", mark)
    host.menu_call("Event", (quit_id, "clicked", GLib_variant("i", 0), 0), "(isvu)")
    check(app.wait_exit(15) == 0, "Quit did not exit with code 0")
    check(s.wait_opened(PRODUCT_URL), "Quit did not open the product page: %s" % s.opened_targets())


def scenario_no_tray(s):
    # No tray host on this bus: a start into the tray would be unreachable.
    app = s.start("--autostart")
    app.wait_line(is_line("probe: visible main"), 20, "main to show when there is no tray")
    app.wait_line(is_line("probe: hidden splash"), 10, "the splash to hide")
    check("Tray icon not available" in s.log_text(), "the missing tray host was not logged")
    # A tray host that starts later still gets the icon, and its click acts.
    mark = len(app.seen)
    app.send("close main")
    app.wait_line(is_line("probe: hidden main"), 10, "main to hide on close", mark)
    host = TrayHost()
    host.wait_item(app)
    mark = len(app.seen)
    host.item_call("Activate", 0, 0)
    app.wait_line(is_line("probe: visible main"), 10, "a left click to show main", mark)
    app.send("tray quit")
    check(app.wait_exit(15) == 0, "Quit did not exit with code 0")


def scenario_second_start(s):
    first = s.start()
    first.title("main", lambda v: v.get("page") == "main", 20, "the main page")
    second = subprocess.run([s.probe, "--secret-arg", "code=abc 123"], env=s.env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=30)
    check(second.returncode == 0, "the second start exited with %d: %s" % (second.returncode, second.stdout))
    check("probe: visible" not in second.stdout, "the second start showed a window")
    page = first.title("main", lambda v: len(v.get("events", [])) > 0, 10, "deep-link://fallback")
    check(page["events"][0] == {"event": "deep-link://fallback", "payload": [s.probe, "--secret-arg", "code=abc 123"]},
          "unexpected event: %s" % page["events"])
    check("code=abc 123" not in s.log_text(), "the forwarded arguments were logged")
    check(first.proc.poll() is None, "the first instance ended")


def scenario_no_tray_second_start(s):
    # No tray host: "Minimize to Tray" cannot hide the window, and a plain
    # second start is the way back to a main window that is out of sight.
    app = s.start()
    app.title("main", lambda v: v.get("page") == "main", 20, "the main page")
    app.wait_line(is_line("probe: visible main"), 30, "the main window")
    mark = len(app.seen)
    answer = app.ask("main", "window.__CORVANE__.invoke('minimize_to_tray', {})", "minimize")
    check(answer == {"key": "minimize", "ok": True, "value": None}, "minimize_to_tray answered %s" % answer)
    check(app.no_line(is_line("probe: hidden main"), 2, mark), "minimize_to_tray hid main with no tray icon")
    check("Tray icon not available" in s.log_text(), "the missing tray host was not logged")

    # A closed window is out of sight as a minimised one is where no task bar shows it.
    mark = len(app.seen)
    app.send("close main")
    app.wait_line(is_line("probe: hidden main"), 10, "main to hide on close", mark)

    # A start that carries arguments only hands them over.
    link = "zentaro-corvane://auth?code=NO-TRAY-1"
    mark = len(app.seen)
    second = subprocess.run([s.probe, link], env=s.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, timeout=30)
    check(second.returncode == 0, "the second start exited with %d: %s" % (second.returncode, second.stdout))
    page = app.title("main", lambda v: len(v.get("events", [])) > 0, 10, "deep-link://fallback")
    check(page["events"][-1] == {"event": "deep-link://fallback", "payload": [s.probe, link]},
          "unexpected event: %s" % page["events"])
    check(app.no_line(is_line("probe: visible main"), 2, mark), "a second start with a link showed main")

    # A plain second start presents main, and the pages still get its arguments.
    mark = len(app.seen)
    second = subprocess.run([s.probe], env=s.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, timeout=30)
    check(second.returncode == 0, "the second start exited with %d: %s" % (second.returncode, second.stdout))
    check("probe: visible" not in second.stdout, "the second start showed a window of its own")
    app.wait_line(is_line("probe: visible main"), 10, "a plain second start to present main", mark)
    page = app.title("main", lambda v: len(v.get("events", [])) > 1, 10, "a second deep-link://fallback")
    check(page["events"][-1] == {"event": "deep-link://fallback", "payload": [s.probe]},
          "unexpected event: %s" % page["events"])
    check(app.proc.poll() is None, "the first instance ended")


def scenario_tray_second_start(s):
    # With a tray icon the window stays in the tray on a second start: the
    # icon is the way back.
    host = TrayHost()
    app = s.start()
    app.title("main", lambda v: v.get("page") == "main", 30, "the main page")
    app.wait_line(is_line("probe: visible main"), 30, "the main window")
    host.wait_item(app)
    mark = len(app.seen)
    app.send("close main")
    app.wait_line(is_line("probe: hidden main"), 10, "main to hide on close", mark)
    mark = len(app.seen)
    second = subprocess.run([s.probe], env=s.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, timeout=30)
    check(second.returncode == 0, "the second start exited with %d: %s" % (second.returncode, second.stdout))
    page = app.title("main", lambda v: len(v.get("events", [])) > 0, 10, "deep-link://fallback")
    check(page["events"][0] == {"event": "deep-link://fallback", "payload": [s.probe]},
          "unexpected event: %s" % page["events"])
    check(app.no_line(is_line("probe: visible main"), 3, mark), "a second start showed main despite the tray icon")


def scenario_script_dialogs(s):
    # The pages' alert, confirm and prompt boxes are the application's: titled
    # with its name, over its window, and the page gets what the user chose.
    app = s.start()
    app.title("main", lambda v: v.get("page") == "main", 20, "the main page")
    cases = [
        # script, answer, typed, text of the box, value the page gets
        ("window.alert('Operation completed successfully!')", "ok", "", "Operation completed successfully!", None),
        ("window.confirm('Remove this job?')", "ok", "", "Remove this job?", True),
        ("window.confirm('Remove this job?')", "cancel", "", "Remove this job?", False),
        ("window.prompt('Folder name', 'Archive')", "ok", "Archive 2024", "Folder name", "Archive 2024"),
        ("window.prompt('Folder name', 'Archive')", "ok", "", "Folder name", "Archive"),
        ("window.prompt('Folder name', 'Archive')", "cancel", "typed", "Folder name", None),
    ]
    for i, (script, answer, typed, text, value) in enumerate(cases):
        key = "box%d" % i
        # The box holds the page's script until it is answered: open it from a timer.
        app.ask_later("main", "new Promise(function(r){setTimeout(function(){r(%s);},0);})" % script, key)
        boxes = app.message_boxes()
        check(boxes == [{"title": "Zentaro Corvane", "text": text, "parent": "main"}],
              "%s showed %s" % (script, boxes))
        app.send(("answer %s %s" % (answer, typed)).rstrip())
        seen = app.answer("main", key, 10)
        check(seen["ok"] and seen["value"] == value, "%s answered %s, expected %r" % (script, seen, value))
        check(app.message_boxes(timeout=0) == [], "the box of %s stayed open" % script)


def scenario_deep_link(s):
    link = "zentaro-corvane://auth?code=SECRET-CODE-42&state=x"
    app = s.start(link)
    page = app.title("main", lambda v: len(v.get("events", [])) > 0, 30, "deep-link://new-url")
    check(page["events"][0] == {"event": "deep-link://new-url", "payload": [link]},
          "unexpected event: %s" % page["events"])
    answer = app.ask("main", "window.__CORVANE__.deepLink.getCurrent()", "current")
    check(answer["ok"] and answer["value"] == [link], "current link: %s" % answer)
    out = "\n".join(l for _, l in app.seen if not l.startswith("probe: title"))
    check("SECRET-CODE-42" not in s.log_text() and "SECRET-CODE-42" not in out, "the deep link was logged")

    # A link with a second argument, or of another scheme, is no deep link.
    app.send("tray quit")
    check(app.wait_exit(15) == 0, "Quit did not exit with code 0")
    for args in ([link, "--more"], ["zentaro-corvanex://auth?code=1"], ["ZENTARO-CORVANE://auth?code=1"]):
        other = s.start(*args)
        other.title("main", lambda v: v.get("page") == "main", 30, "the main page")
        answer = other.ask("main", "window.__CORVANE__.deepLink.getCurrent()", "current")
        check(answer["ok"] and answer["value"] is None, "%s was taken as a deep link: %s" % (args, answer))
        other.send("tray quit")
        check(other.wait_exit(15) == 0, "Quit did not exit with code 0")


def scenario_bridge(s):
    host = TrayHost()  # minimize_to_tray hides the window only where a tray icon can bring it back
    app = s.start()
    page = app.title("main", lambda v: v.get("page") == "main", 20, "the main page")
    check(page["bridge"] is True, "the bindings are missing")
    check(page["inlineScriptRan"] is False, "an inline script ran despite the content-security policy")

    cases = [
        # expression, expected ok, expected value (None: any)
        ("fetch('/not-embedded.js').then(function(r){return r.status;})", True, 404),
        ("fetch('/app.js').then(function(r){return r.status;})", True, 200),
        ("window.__CORVANE__.invoke('no_such_command', {})", False, "Command no_such_command not found"),
        ("window.__CORVANE__.invoke('EXIT_APP', {})", False, "Command EXIT_APP not found"),
        ("window.__CORVANE__.invoke('login_imap', {port: 993})", False,
         "invalid args `server` for command `login_imap`: command login_imap missing required key server"),
        ("window.__CORVANE__.invoke('shell.window.show', {})", False, "shell operation shell.window.show is not allowed"),
        ("window.__CORVANE__.invoke('shell.fs.read_text_file', {path: '/etc/passwd'})", False,
         "reading this path is not allowed: pick the file in a dialog first"),
        ("window.__CORVANE__.opener.openUrl('file:///etc/passwd')", False,
         "only http, https, mailto and tel addresses can be opened"),
        ("window.__CORVANE__.opener.openUrl('mailto:support@zentaro.com')", True, None),
        ("window.__CORVANE__.path.join('/home/u/Desktop', 'export')", True, "/home/u/Desktop/export"),
        ("window.__CORVANE__.path.desktopDir()", True, os.path.join(s.home, "Desktop")),
    ]
    for i, (expression, ok, value) in enumerate(cases):
        answer = app.ask("main", expression, "case%d" % i)
        check(answer["ok"] == ok and (value is None or answer["value"] == value),
              "%s answered %s" % (expression, answer))
    check(s.wait_opened("mailto:support@zentaro.com"), "the mail link did not reach the opener")

    # A navigation away from the application's pages is refused.
    app.send("eval main location.href = 'https://example.com/';")
    time.sleep(1)
    answer = app.ask("main", "location.origin + location.pathname", "where")
    check(answer["value"] == "app://localhost/index.html", "the window left the app: %s" % answer)

    # A window command from the page reaches the dispatcher; its reply reaches the page.
    app.wait_line(is_line("probe: visible main"), 20, "the main window")
    answer = app.ask("main", "window.__CORVANE__.invoke('minimize_to_tray', {})", "hide")
    check(answer == {"key": "hide", "ok": True, "value": None}, "minimize_to_tray answered %s" % answer)
    app.wait_line(is_line("probe: hidden main"), 10, "minimize_to_tray to hide main")
    answer = app.ask("main", "window.__CORVANE__.invoke('start_app', {})", "start")
    check(answer["ok"], "start_app answered %s" % answer)
    answer = app.ask("main", "window.__CORVANE__.invoke('get_current_progress', {})", "progress")
    check(answer["ok"] and answer["value"] == {"current": 0, "total": 0, "folder": "", "is_running": False},
          "get_current_progress answered %s" % answer)


def scenario_exit(s):
    app = s.start()
    app.title("main", lambda v: v.get("page") == "main", 20, "the main page")
    app.send("eval main window.__CORVANE__.invoke('exit_app', {});")
    check(app.wait_exit(15) == 0, "exit_app did not exit with code 0")
    check(s.wait_opened(PRODUCT_URL), "exit_app did not open the product page: %s" % s.opened_targets())
    # The instance socket is gone: the next start is a first start again.
    again = s.start()
    again.wait_line(is_line("probe: visible splash"), 20, "a new first instance")


def scenario_end_signals(s):
    # A session's end (SIGTERM) or an interrupt (SIGINT) ends the program as
    # "quit" does: the instance socket and the run's tray folder are removed,
    # with the socket in the runtime folder and, without one, in the cache.
    import signal

    def made_for_the_run():
        found = []
        for folder, dirs, files in os.walk(s.root):
            found += [os.path.join(folder, f) for f in files if f == "instance.sock"]
            found += [os.path.join(folder, d) for d in dirs if d.startswith("tray-")]
        return sorted(found)

    for number, name, runtime in ((signal.SIGTERM, "SIGTERM", True), (signal.SIGINT, "SIGINT", False)):
        if not runtime:
            s.env.pop("XDG_RUNTIME_DIR", None)
        app = s.start()
        app.title("main", lambda v: v.get("page") == "main", 30, "the main page")
        made = made_for_the_run()
        check(len(made) == 2, "%s: the socket and the tray folder are not both there: %s" % (name, made))
        check(all(s.home in m for m in made) != runtime, "%s: made in the wrong folder: %s" % (name, made))
        app.proc.send_signal(number)
        check(app.wait_exit(15) == 0, "%s did not end the program with code 0" % name)
        check(made_for_the_run() == [], "%s left behind: %s" % (name, made_for_the_run()))
        check(PRODUCT_URL not in s.opened_targets(), "%s opened the product page" % name)
        check("Ending on a signal" in s.log_text(), "%s: the end was not logged" % name)
    # The next start is a first start again.
    again = s.start()
    again.wait_line(is_line("probe: visible splash"), 20, "a new first instance")


def scenario_log_cap(s):
    os.makedirs(os.path.dirname(s.log_file), exist_ok=True)
    with open(s.log_file, "w") as f:
        f.write("x" * 39900 + "\n")
    app = s.start()
    app.title("main", lambda v: v.get("page") == "main", 20, "the main page")
    script = ("(function(){var p=[];for(var i=0;i<400;i++){p.push(window.__CORVANE__.log.info("
              "'page record '+i+' '+'y'.repeat(100),'app.js:1'));}return Promise.all(p).then(function(){return 1;});})()")
    answer = app.ask("main", script, "logged", timeout=60)
    check(answer["ok"], "logging failed: %s" % answer)
    size = os.path.getsize(s.log_file)
    check(0 < size <= 40000, "the log file holds %d bytes" % size)
    check(os.path.exists(s.log_file + ".1") and os.path.getsize(s.log_file + ".1") <= 40000, "no capped older file")
    check("[webview:app.js:1][info] page record 399" in s.log_text(), "the page's records are not in the log")


def scenario_product_pages(s):
    # The front end's pages, as the product embeds them: their scripts run
    # under the content-security policy and reach the bridge.
    app = s.start()
    app.wait_line(is_line("probe: loaded main"), 30, "the main page")
    answer = app.ask("main", "new Promise(function(r){setTimeout(function(){r(document.getElementById('root')"
                     ".children.length);},1500);})", "rendered", timeout=20)
    check(answer["ok"] and answer["value"] > 0, "the main page did not render: %s" % answer)
    answer = app.ask("splash", "document.querySelectorAll('img,svg,object').length + document.body.innerText.length",
                     "splash")
    check(answer["ok"] and answer["value"] > 0, "the splash page is empty: %s" % answer)
    # Page files whose names hold a space or "&" are found by their escaped names.
    for name in ("Inmotion%20Hosting.svg", "1%261.svg"):
        answer = app.ask("main", "fetch('/%s').then(function(r){return r.status;})" % name, "logo " + name)
        check(answer["ok"] and answer["value"] == 200, "/%s answered %s" % (name, answer))
    app.wait_line(is_line("probe: visible main"), 20, "the main window")
    os.makedirs(s.artifacts, exist_ok=True)
    shot = os.path.join(s.artifacts, "shell-main-window-product-pages.png")
    app.send("snapshot main " + shot)
    app.wait_line(lambda l: l.startswith("probe: snapshot main"), 20, "the screenshot")


def scenario_mail_frame(s):
    # A message's HTML body is shown in a sandboxed frame of the page's own
    # document (srcdoc): the window loads it, nothing in it reaches the bridge,
    # and a navigation it starts on its own never leaves for the browser.
    app = s.start()
    app.title("main", lambda v: v.get("page") == "main", 20, "the main page")
    make = ("new Promise(function(done){"
            "window.frameViolations=[];"
            "document.addEventListener('securitypolicyviolation',function(e){"
            "window.frameViolations.push(e.violatedDirective+' '+e.blockedURI);});"
            "var f=document.createElement('iframe');"
            "f.setAttribute('sandbox', %s);"
            "f.srcdoc=%s;"
            "f.onload=function(){setTimeout(function(){done(%s);},300);};"
            "document.body.appendChild(f);})")
    # Allowed the same origin here only so the test can look inside.
    readable = make % (json.dumps("allow-same-origin"), json.dumps("<p id='x'>framed mail</p>"),
                       "[f.contentDocument&&f.contentDocument.getElementById('x')&&"
                       "f.contentDocument.getElementById('x').textContent,window.frameViolations]")
    answer = app.ask("main", readable, "readable", timeout=20)
    check(answer["ok"] and answer["value"] == ["framed mail", []], "the srcdoc frame did not load: %s" % answer)

    # With no allowance: a script in it does not run, a refresh to the web goes nowhere.
    refresh = "https://example.com/refresh-from-mail"
    hostile = ("<meta http-equiv='refresh' content='0;url=%s'>"
               "<script>parent.document.title='script ran';window.webkit.messageHandlers.ipc.postMessage("
               "JSON.stringify({id:1,cmd:'exit_app',args:{}}));</script><p>mail</p>" % refresh)
    answer = app.ask("main", make % (json.dumps(""), json.dumps(hostile), "window.frameViolations"), "hostile", timeout=20)
    check(answer["ok"], "the sandboxed frame failed: %s" % answer)
    time.sleep(2)
    check(app.proc.poll() is None, "a script in the frame reached the bridge")
    check(refresh not in s.opened_targets(), "a navigation of the frame reached the browser: %s" % s.opened_targets())
    answer = app.ask("main", "location.origin + location.pathname", "where")
    check(answer["value"] == "app://localhost/index.html", "the window left the app: %s" % answer)


def scenario_installed_link(s):
    # `cmake --install` into the user's own prefix registers the program as the
    # handler of zentaro-corvane:// links; a link opened by the desktop (as a
    # browser does at the end of an OAuth sign-in) reaches the running instance.
    check(s.build_dir, "no --build-dir given")
    prefix = os.path.join(s.home, ".local")
    install = subprocess.run(["cmake", "--install", s.build_dir, "--prefix", prefix], env=s.env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    check(install.returncode == 0, "cmake --install failed:\n" + install.stdout)
    program = os.path.join(prefix, "bin", "zentaro-corvane")
    entry_file = os.path.join(prefix, "share", "applications", "com.zentaro.corvane.desktop")
    check(os.access(program, os.X_OK), "the program was not installed")
    check(os.path.exists(os.path.join(prefix, "share", "icons", "hicolor", "256x256", "apps",
                                      "com.zentaro.corvane.png")), "the icon was not installed")
    with open(entry_file) as f:
        entry = f.read()
    for line in ("Exec=%s %%u" % program, "MimeType=x-scheme-handler/zentaro-corvane;",
                 "Icon=com.zentaro.corvane", "StartupWMClass=com.zentaro.corvane"):
        check(line in entry.splitlines(), "the desktop entry lacks %r:\n%s" % (line, entry))
    query = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/zentaro-corvane"], env=s.env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=30)
    check(query.stdout.strip() == "com.zentaro.corvane.desktop", "xdg-mime answers %r" % query.stdout)

    app = s.start()
    app.title("main", lambda v: v.get("page") == "main", 30, "the main page")
    link = "zentaro-corvane://auth?code=INSTALLED-42&state=s"
    opened = subprocess.run(["/usr/bin/xdg-open", link], env=s.env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=60)
    check(opened.returncode == 0, "xdg-open failed: %s" % opened.stdout)
    page = app.title("main", lambda v: len(v.get("events", [])) > 0, 30, "deep-link://fallback")
    check(page["events"][0] == {"event": "deep-link://fallback", "payload": [program, link]},
          "unexpected event: %s" % page["events"])


class PageDriver:
    """Drives one window's page through scripts, as a user's clicks and typing would."""

    def __init__(self, scenario, app, label):
        self.scenario, self.app, self.label, self.asked = scenario, app, label, 0

    def run(self, expression, timeout=10):
        self.asked += 1
        answer = self.app.ask(self.label, expression, "step%d" % self.asked, timeout)
        check(answer["ok"], "%s failed: %s" % (expression, answer["value"]))
        return answer["value"]

    def until(self, expression, what, timeout=30):
        """Waits until the expression is truthy in the page; returns its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.run(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise Failure("timed out waiting for %s; the page shows: %s\nlog:\n%s"
                              % (what, self.run("document.body.innerText.slice(0, 2000)"), self.scenario.log_text()[-3000:]))
            time.sleep(0.3)

    def click(self, selector, what):
        self.until("!!document.querySelector(%s)" % json.dumps(selector), what)
        self.run("document.querySelector(%s).click()" % json.dumps(selector))

    def type_into(self, selector, value):
        # React keeps the value it last saw: set it through the element's own
        # setter, then announce the input.
        return self.run("(function(el,v){Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el),'value').set.call(el,v);"
                 "el.dispatchEvent(new Event('input',{bubbles:true}));return el.value;})(document.querySelector(%s),%s)"
                 % (json.dumps(selector), json.dumps(value)))

    def text(self, selector):
        return self.run("(function(el){return el?el.textContent:null;})(document.querySelector(%s))" % json.dumps(selector))


def scenario_sign_in(s):
    # The product's sign-in screen against the private Dovecot: "IMAP (Manual)"
    # with a password, then the folder view with the server's folders.
    peer = start_dovecot(s)
    app = s.start()
    app.wait_line(is_line("probe: visible main"), 30, "the main window")
    ui = PageDriver(s, app, "main")
    ui.click('[data-testid="backup-type-single"]', "the backup mode choice")
    fill_imap_form(ui, peer)
    ui.click("#connect-btn", "Connect Account")
    ui.until("(function(el){return el&&el.textContent===%s;})(document.querySelector('[data-testid=\"auth-signed-in-as\"]'))"
             % json.dumps(peer["user"]), "the signed-in summary", timeout=60)

    ui.until("Array.prototype.some.call(document.querySelectorAll('footer button'),function(b){return "
             "b.textContent.trim()==='Next'&&!b.disabled;})", "Next to be enabled")
    ui.run("Array.prototype.filter.call(document.querySelectorAll('footer button'),function(b){return "
           "b.textContent.trim()==='Next';})[0].click()")
    ui.until("document.querySelector('main.content').getAttribute('data-screen')==='preview'", "the folder view")
    folders = ui.until("(function(el){return el&&/INBOX/.test(el.textContent)&&/Projects/.test(el.textContent)"
                       "?el.textContent:'';})(document.querySelector('[data-testid=\"folders\"]'))",
                       "the server's folders in the folder view")
    check("Projects" in folders, "folders: %s" % folders)
    check(peer["password"] not in s.log_text(), "the password was logged")
    os.makedirs(s.artifacts, exist_ok=True)
    app.send("snapshot main " + os.path.join(s.artifacts, "shell-sign-in-folder-view.png"))
    app.wait_line(lambda l: l.startswith("probe: snapshot main"), 20, "the screenshot")


# What has the keyboard focus in the page: its tag, text or label, and whether it is usable.
ACTIVE = ("(function(el){if(!el||el===document.body)return {tag:'body'};"
          "return {tag:el.tagName.toLowerCase(),text:(el.textContent||'').trim().slice(0,40),"
          "label:el.getAttribute('aria-label')||el.getAttribute('name')||'',type:el.type||'',"
          "disabled:!!el.disabled,inScreen:!!el.closest('main.content'),inFooter:!!el.closest('footer'),"
          "inFolders:!!el.closest('[data-testid=\"folders\"]'),checked:!!el.checked,"
          "firstOfScreen:(function(){var m=document.querySelector('main.content');if(!m)return false;"
          "var all=m.querySelectorAll('button,input,select,textarea,a[href],[tabindex]');"
          "for(var i=0;i<all.length;i++){var c=all[i];if(c.disabled||c.tabIndex<0||!c.getClientRects().length)continue;"
          "return c===el;}return false;})()};})(document.activeElement)")


class Keyboard:
    """Key presses in the real window, through GTK's key events."""

    def __init__(self, app, ui):
        self.app, self.ui = app, ui

    def press(self, keys):
        mark = len(self.app.seen)
        self.app.send("key main " + keys)
        self.app.wait_line(is_line("probe: keys main done"), 10, "the key presses", mark)

    def active(self):
        # The page handles the key in its own turn: ask after it has.
        return self.ui.run("new Promise(function(r){setTimeout(function(){r(%s);},50);})" % ACTIVE)

    def tab_until(self, predicate, what, limit=80, keys="Tab"):
        seen = []
        for _ in range(limit):
            self.press(keys)
            now = self.active()
            seen.append(now)
            check(now["tag"] != "body", "%s moved the focus nowhere after %s" % (keys, seen[-3:]))
            if predicate(now):
                return now
        raise Failure("%s never reached %s; the focus went: %s" % (keys, what, seen))


def start_dovecot(s):
    check(s.dovecot, "no --dovecot given")
    server = subprocess.Popen([s.dovecot], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    s.peers.append(server)
    peer = json.loads(server.stdout.readline() or "null")
    check(isinstance(peer, dict), "the private Dovecot did not start")
    return peer


def fill_imap_form(ui, peer):
    ui.click('[data-provider="imap"]', "the provider list")
    ui.until("document.querySelector('[data-provider=\"imap\"]').getAttribute('aria-pressed')==='true'", "IMAP (Manual)")
    form = '[data-testid="auth-form"] [name="%s"]'
    for name, value in (("imapServer", "127.0.0.1"), ("imapPort", str(peer["plain_port"])),
                        ("email", peer["user"]), ("password", peer["password"])):
        ui.type_into(form % name, value)
    if ui.run("document.querySelector(%s).checked" % json.dumps(form % "imapSsl")):
        ui.click(form % "imapSsl", "the TLS check box")
    return form


def scenario_keyboard(s):
    # Keyboard only, in the window's own engine: Escape leaves the backup-type
    # choice standing; Return in the form signs in; Tab reaches Next, and
    # after Return there the focus is on the folders screen's first control,
    # from where Tab goes on to a folder's box, Space ticks it, and Tab and
    # Return on Next lead to the settings. Escape then closes every dialog.
    peer = start_dovecot(s)
    app = s.start()
    app.wait_line(is_line("probe: visible main"), 30, "the main window")
    ui = PageDriver(s, app, "main")
    keys = Keyboard(app, ui)
    ui.until("!!document.querySelector('[data-testid=\"backup-type-single\"]')", "the backup mode choice")
    keys.press("Escape")
    check(ui.run("!!document.querySelector('[data-testid=\"backup-type-single\"]')"), "Escape closed the backup-type choice")
    ui.click('[data-testid="backup-type-single"]', "the backup mode choice")
    form = fill_imap_form(ui, peer)
    ui.run("document.querySelector(%s).focus()" % json.dumps(form % "password"))
    keys.press("Return")
    ui.until("(function(el){return el&&el.textContent===%s;})(document.querySelector('[data-testid=\"auth-signed-in-as\"]'))"
             % json.dumps(peer["user"]), "the signed-in summary", timeout=60)

    is_next = lambda a: a["inFooter"] and a["text"] == "Next"
    keys.tab_until(lambda a: is_next(a) and not a["disabled"], "Next")
    keys.press("Return")
    ui.until("document.querySelector('main.content').getAttribute('data-screen')==='preview'", "the folder view")
    ui.until("/Projects/.test((document.querySelector('[data-testid=\"folders\"]')||{}).textContent||'')", "the folders")
    now = keys.active()
    check(now["inScreen"] and not now["disabled"] and now["firstOfScreen"],
          "after Next the focus is not on the folders screen's first control: %s" % now)
    box = keys.tab_until(lambda a: a["inFolders"] and a["type"] == "checkbox", "a folder's box")
    check(not box["checked"], "the first folder was ticked already: %s" % box)
    keys.press("space")
    check(keys.active()["checked"], "Space did not tick the folder's box")
    keys.tab_until(lambda a: is_next(a) and not a["disabled"], "Next on the folders screen")
    keys.press("Return")
    ui.until("document.querySelector('main.content').getAttribute('data-screen')==='export'", "the settings screen")
    now = keys.active()
    check(now["inScreen"] and now["firstOfScreen"], "after Next the focus is not on the settings' first control: %s" % now)

    # Escape closes each dialog of the title bar and the settings screen.
    for opener, name in (("[aria-label=\"Help\"]", "Technical Documentation"), ("[aria-label=\"Info\"]", "About Zentaro"),
                         ("[aria-label=\"Close\"]", "Confirm Exit"),
                         ("[title=\"Manage existing schedules\"]", "Active Schedules")):
        ui.run("document.querySelector('.header %s, main.content %s').click()" % (opener, opener))
        dialog = "document.querySelector('[role=\"dialog\"][aria-label=\"%s\"]')" % name
        ui.until("!!" + dialog, name)
        keys.press("Escape")
        ui.until("!" + dialog, "Escape to close " + name, timeout=10)
    check(app.proc.poll() is None, "the program ended")


def pixel(png, x, y):
    from gi.repository import GdkPixbuf
    image = GdkPixbuf.Pixbuf.new_from_file(png)
    data = image.get_pixels()
    at = int(y) * image.get_rowstride() + int(x) * image.get_n_channels()
    return tuple(data[at:at + 3])


def scenario_screens(s):
    # The touched screens in the window's own engine, in both themes at
    # 800x600 and 1000x700, as pictures to be looked at: the folders screen
    # with unticked boxes (drawn dark in the dark theme), the settings with the
    # formats this build does not write marked, the target card of a provider
    # without a built client, an IMAP target's error after a connect (in view
    # above the bar), and the active schedules with their folders' names read.
    peer = start_dovecot(s)
    app = s.start()
    app.wait_line(is_line("probe: visible main"), 30, "the main window")
    ui = PageDriver(s, app, "main")
    os.makedirs(s.artifacts, exist_ok=True)
    job = {"id": "schedule_1", "cron_expression": "0 0 3 * * *", "frequency": "Daily",
           "source_config": {"server": "127.0.0.1", "port": peer["plain_port"], "user": peer["user"], "pass": "x",
                             "useSsl": False},
           "target_config": None, "folders": ["Tom &- Jerry", "Entw&APw-rfe", "&ZeVnLIqe-"],
           "filters": {"removeDuplicates": True, "excludeAttachments": False, "excludeEmptyFolders": True,
                       "namingConvention": "Subject_Date", "isDateFilterEnabled": False, "dateFrom": None,
                       "dateTo": None, "searchFrom": "", "searchTo": "", "searchSubject": "",
                       "combineIntoSingleFile": False, "splitPstMbox": False, "splitSizeBytes": 524288000,
                       "maintainFolderTree": True, "deltaMigration": False},
           "format": "eml", "output_path": os.path.join(s.home, "out"), "target_label": "Zentaro_Migration",
           "is_export": True, "last_run": None, "last_status": None}
    ui.until("!!window.__CORVANE__", "the bridge")
    ui.run("window.__CORVANE__.invoke('add_scheduled_job', {job: %s})" % json.dumps(job), timeout=30)

    ui.click('[data-testid="backup-type-single"]', "the backup mode choice")
    fill_imap_form(ui, peer)
    ui.click("#connect-btn", "Connect Account")
    ui.until("!!document.querySelector('[data-testid=\"auth-signed-in-as\"]')", "the signed-in summary", timeout=60)
    footer_button = ("Array.prototype.filter.call(document.querySelectorAll('footer button'),function(b){"
                     "return b.textContent.trim()===%s;})[0]")

    def snap(name):
        shot = os.path.join(s.artifacts, "window-%s.png" % name)
        mark = len(app.seen)
        app.send("snapshot main " + shot)
        app.wait_line(lambda l: l.startswith("probe: snapshot main"), 20, "the screenshot", mark)
        check(os.path.exists(shot), "no screenshot " + shot)
        return shot

    def settle():
        ui.run("new Promise(function(r){requestAnimationFrame(function(){requestAnimationFrame(function(){r(1);});});})")

    for width, height in ((800, 600), (1000, 700)):
        mark = len(app.seen)
        app.send("resize main %d %d" % (width, height))
        app.wait_line(is_line("probe: resize main done"), 10, "the resize", mark)
        ui.until("window.innerWidth===%d&&window.innerHeight===%d" % (width, height), "the window's new size")
        for theme in ("light", "dark"):
            tag = "%s-%dx%d" % (theme, width, height)
            if ui.run("document.documentElement.classList.contains('dark')") != (theme == "dark"):
                ui.run("document.querySelector('[aria-label=\"Toggle Theme\"]').click()")
            ui.until("document.documentElement.classList.contains('dark')===%s" % ("true" if theme == "dark" else "false"), theme)
            # The folders screen, nothing ticked.
            if ui.run("document.querySelector('main.content').getAttribute('data-screen')") != "preview":
                ui.run(footer_button % json.dumps("Next") + ".click()")
            ui.until("document.querySelector('main.content').getAttribute('data-screen')==='preview'", "the folder view")
            ui.until("!!document.querySelector('[data-testid=\"folders\"] input[type=\"checkbox\"]')", "the folders' boxes")
            settle()
            rect = ui.run("(function(r){return [r.left+r.width/2,r.top+r.height/2];})(document.querySelector("
                          "'[data-testid=\"folders\"] input[type=\"checkbox\"]').getBoundingClientRect())")
            r, g, b = pixel(snap(tag + "-folders"), *rect)
            if theme == "dark":
                check(r + g + b < 3 * 160, "%s: an unticked box is drawn %s" % (tag, (r, g, b)))
            else:
                check(r + g + b > 3 * 200, "%s: an unticked box is drawn %s" % (tag, (r, g, b)))
            # The settings: tick the first folder, go on.
            ui.run("document.querySelector('[data-testid=\"folders\"] input[type=\"checkbox\"]').click()")
            ui.until("!(%s).disabled" % (footer_button % json.dumps("Next")), "Next")
            ui.run(footer_button % json.dumps("Next") + ".click()")
            ui.until("!!document.querySelector('[data-format=\"pdf\"][aria-pressed=\"true\"]')", "the settings on PDF")
            check(ui.run("document.querySelectorAll('[data-testid=\"format-not-written\"]').length") == 5,
                  "the unwritten formats are not marked")
            settle()
            snap(tag + "-settings")
            ui.run("document.querySelector('[data-tab=\"migration\"]').click()")
            # The screen keeps the target chosen at the last showing (imap, below).
            ui.run("document.querySelector('[data-target=\"gmail\"]').click()")
            ui.until("!!document.querySelector('[data-testid=\"target-oauth-missing\"]')", "the note of the missing client")
            check(ui.run("document.querySelector('[data-testid=\"target-oauth-btn\"]').disabled"),
                  "the target's Google button is enabled without a client")
            settle()
            snap(tag + "-target-gmail")
            ui.run("document.querySelector('[data-target=\"imap\"]').click()")
            ui.until("!!document.querySelector('[data-testid=\"target-connect\"]')", "the IMAP target card")
            ui.run("document.querySelector('[data-testid=\"target-connect\"]').click()")
            ui.until("!!document.querySelector('[data-testid=\"target-error\"]')", "the target's error")
            settle()
            below = ui.run("(function(){var bar=document.querySelector('[data-testid=\"export-footer\"]').getBoundingClientRect().top;"
                           "return ['target-error','target-connect'].filter(function(id){"
                           "return document.querySelector('[data-testid=\"'+id+'\"]').getBoundingClientRect().bottom>bar+0.5;});})()")
            check(below == [], "%s: under the bar after a connect: %s" % (tag, below))
            snap(tag + "-target-imap")
            ui.run("document.querySelector('[data-tab=\"export\"]').click()")
            ui.run("document.querySelector('[title=\"Manage existing schedules\"]').click()")
            ui.until("document.querySelectorAll('[data-testid=\"job-folder\"]').length===3", "the schedule's folders")
            names = ui.run("Array.prototype.map.call(document.querySelectorAll('[data-testid=\"job-folder\"]'),"
                           "function(e){return e.textContent;})")
            check(names == ["Tom & Jerry", "Entwürfe", "日本語"], "%s: the schedule's folders read %s" % (tag, names))
            settle()
            snap(tag + "-schedules")
            ui.run("document.querySelector('[data-testid=\"schedules-close\"]').click()")
            ui.run(footer_button % json.dumps("Back") + ".click()")
            ui.until("document.querySelector('main.content').getAttribute('data-screen')==='preview'", "the folder view again")
            # Untick for the next picture.
            ui.run("(function(b){if(b.checked)b.click();})(document.querySelector('[data-testid=\"folders\"] input[type=\"checkbox\"]'))")


SCENARIOS = {name[len("scenario_"):]: fn for name, fn in globals().items() if name.startswith("scenario_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    parser.add_argument("--build-dir", default="")
    parser.add_argument("--dovecot", default="", help="the private Dovecot's program for test scripts")
    opts = parser.parse_args()
    try:
        display = VirtualDisplay()
    except Failure as e:
        print("FAIL %s: %s" % (opts.scenario, e))
        return 1
    s = Scenario(os.path.abspath(opts.probe), opts.artifacts, display.display)
    s.build_dir = opts.build_dir
    s.dovecot = opts.dovecot
    try:
        SCENARIOS[opts.scenario](s)
    except Failure as e:
        print("FAIL %s: %s" % (opts.scenario, e))
        return 1
    finally:
        s.cleanup()
        display.stop()
    print("PASS %s" % opts.scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())
