#!/usr/bin/python3
"""The desktop client as a screen reader drives it: through the accessibility
bus (AT-SPI), on an X server of its own with a window manager, in a jam with a
real zarvel-server and a real zarvel-cli playing a tone, audio through the
JACK module on a JACK server with the dummy driver.

First start and the audio dialog, the connect dialog found by its labels, the
status line read back, the remote strip's volume found by its strip's name
and moved, the strip's context menu opened from the keyboard (the Menu key
and Shift+F10), Exit from the keyboard.

Usage: screenreader_test.py ZARVEL ZARVEL_SERVER ZARVEL_CLI
Skips (with the reason) only when a tool it needs is not installed.
"""
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

NAME = "ScreenReader.JoinsAJamThroughTheAccessibilityBus"
ATSPI_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
WAIT = 20  # seconds for anything to happen


def skip(reason):
    print(f"{NAME}: Skipped\n{reason}\n[  SKIPPED ] {NAME}")
    sys.exit(0)


class Failed(Exception):
    pass


def wait_for(what, probe, timeout=WAIT):
    """probe() until it gives something true; that, or Failed after timeout."""
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        try:
            last = probe()
        except Exception as e:  # a window that goes while it is read
            last = e
        else:
            if last:
                return last
        # What the accessibility bus tells this process arrives meanwhile.
        if "gi.repository.GLib" in sys.modules:
            while sys.modules["gi.repository.GLib"].MainContext.default().iteration(False):
                pass
        time.sleep(0.05)
    raise Failed(f"no {what} within {timeout} s (last: {last!r})")


class Session:
    """The processes of one run, each in a process group of its own, stopped
    by id at the end."""

    def __init__(self):
        self.scratch = tempfile.mkdtemp(prefix="zarvel-screenreader-")
        self.env = dict(os.environ)
        for d in ("home", "run", "config"):
            os.makedirs(os.path.join(self.scratch, d), mode=0o700)
        self.env.update(HOME=f"{self.scratch}/home", XDG_RUNTIME_DIR=f"{self.scratch}/run",
                        XDG_CONFIG_HOME=f"{self.scratch}/config")
        for leftover in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            self.env.pop(leftover, None)
        self.procs = []

    def start(self, name, argv, env=None, **kw):
        log = open(os.path.join(self.scratch, name + ".log"), "w")
        kw.setdefault("stdout", log)
        kw.setdefault("stderr", subprocess.STDOUT)
        p = subprocess.Popen(argv, env=env or self.env, start_new_session=True, **kw)
        p.name = name
        self.procs.append(p)
        return p

    def log(self, name):
        try:
            with open(os.path.join(self.scratch, name + ".log")) as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def read_fd_line(self, name, argv_with_fd):
        """Starts argv (which names the write end as {fd}) and reads the one
        line the program writes there."""
        r, w = os.pipe()
        argv = [a.replace("{fd}", str(w)) for a in argv_with_fd]
        self.start(name, argv, pass_fds=(w,))
        os.close(w)
        with os.fdopen(r) as f:
            line = f.readline().strip()
        if not line:
            raise Failed(f"{name} did not start:\n{self.log(name)}")
        return line

    def x_server(self):
        display = self.read_fd_line("Xvfb", ["Xvfb", "-displayfd", "{fd}", "-screen", "0", "1280x1024x24",
                                             "-nolisten", "tcp", "-noreset"])
        self.env["DISPLAY"] = ":" + display

    def buses(self):
        address = self.read_fd_line("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address={fd}",
                                             f"--address=unix:path={self.scratch}/run/bus"])
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.start("at-spi", [ATSPI_LAUNCHER, "--launch-immediately"])
        ask = ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
               "org.a11y.Bus.GetAddress"]
        wait_for("accessibility bus", lambda: subprocess.run(ask, env=self.env, capture_output=True).returncode == 0)

    def window_manager(self):
        self.start("openbox", ["openbox", "--sm-disable"])
        check = ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]
        wait_for("window manager",
                 lambda: "window id" in subprocess.run(check, env=self.env, capture_output=True, text=True).stdout)

    def jack(self):
        name = f"zarvel-test-{os.getpid()}"
        self.env.update(JACK_DEFAULT_SERVER=name, JACK_NO_START_SERVER="1")
        # Servers start one at a time across the test programs: JACK's
        # registry has room for only a few.
        with open("/tmp/zarvel-test-jackd.lock", "a+") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            self.start("jackd", ["jackd", "-n", name, "-d", "dummy", "-r", "48000", "-p", "256"])
            if subprocess.run(["jack_wait", "-w", "-t", "10"], env=self.env, capture_output=True).returncode != 0:
                raise Failed("no JACK server:\n" + self.log("jackd"))

    def jam_server(self, server):
        p = self.start("server", [server, "--bind", "127.0.0.1", "--port", "0", "--bpm", "240", "--bpi", "4"],
                       stderr=subprocess.PIPE, text=True)
        line = p.stderr.readline()
        if "listening on 127.0.0.1:" not in line:
            raise Failed("zarvel-server did not come up: " + line)
        return "127.0.0.1:" + line.split("127.0.0.1:")[1].split()[0]


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    client_program, server_program, cli_program = (os.path.abspath(p) for p in sys.argv[1:])
    for tool in ("Xvfb", "openbox", "dbus-daemon", "dbus-send", "xprop", "jackd", "jack_wait"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed (scripts/setup.sh installs it)")
    if not os.access(ATSPI_LAUNCHER, os.X_OK):
        skip(f"{ATSPI_LAUNCHER} is not installed (at-spi2-core; scripts/setup.sh installs it)")
    try:
        import gi  # noqa: F401  pyatspi's own check comes at its import, after the buses
        import pyatspi  # noqa: F401
    except ImportError as e:
        skip(f"pyatspi cannot be imported ({e}; python3-pyatspi, which scripts/setup.sh installs)")

    session = Session()
    try:
        session.x_server()
        session.buses()
        session.window_manager()
        session.jack()
        address = session.jam_server(server_program)
        session.start("cli", [cli_program, "--server", address, "--anonymous", "bob", "--channel", "tone:440",
                              "--seconds", "120"])
        client_env = dict(session.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                          QT_ACCESSIBILITY="1")
        client = session.start("client", [client_program], env=client_env, cwd=session.scratch)
        # pyatspi finds the buses through this process's environment.
        os.environ.update(session.env)
        drive(client, address, session)
    except Exception as e:  # Failed, or an accessibility call that went wrong
        traceback.print_exc()
        print(f"FAILED: {e!r}\n--- the client said:\n{session.log('client')}\n--- zarvel-cli said:\n{session.log('cli')}")
        sys.exit(1)
    finally:
        session.stop()
    print(f"[       OK ] {NAME}")


def drive(client, address, session):
    import pyatspi

    registry = pyatspi.Registry

    def application():
        for app in registry.getDesktop(0):
            if app is not None and app.get_process_id() == client.pid:
                return app
        return None

    def find(root, role, name=None, starts=None):
        def fits(a):
            return (a.getRoleName() == role and (name is None or a.name == name)
                    and (starts is None or a.name.startswith(starts))
                    and a.getState().contains(pyatspi.STATE_SHOWING))
        return pyatspi.findDescendant(root, fits) if root else None

    def key(keysym):
        registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)

    def chord(mask, keysym):
        registry.generateKeyboardEvent(mask, None, pyatspi.KEY_LOCKMODIFIERS)
        key(keysym)
        registry.generateKeyboardEvent(mask, None, pyatspi.KEY_UNLOCKMODIFIERS)

    shift, alt = 1 << pyatspi.MODIFIER_SHIFT, 1 << pyatspi.MODIFIER_ALT
    k_end, k_escape, k_f10, k_menu = 0xFF57, 0xFF1B, 0xFFC7, 0xFF67

    app = wait_for("client on the accessibility bus", application)

    # First start: the audio dialog, before the main window has its menus.
    dialog = wait_for("audio dialog", lambda: find(app, "dialog", "ZARVEL audio I/O configuration"))
    modes = find(dialog, "combo box", "Input/output system:")
    if not modes:
        raise Failed("the audio system list is not found by its label")
    modes.queryComponent().grabFocus()
    wait_for("focus on the audio system list", lambda: modes.getState().contains(pyatspi.STATE_FOCUSED))
    key(k_end)  # the last entry: the external streamer, the JACK module here
    wait_for("the JACK module's page", lambda: find(dialog, "combo box", "JACK server"))

    def entry(combo):  # what a reader hears the combo hold: its list's selected item
        items = combo.getChildAtIndex(0)
        return [items.getChildAtIndex(i).name for i in range(items.childCount)
                if items.getChildAtIndex(i).getState().contains(pyatspi.STATE_SELECTED)]

    if entry(modes) != ["ASIO"]:
        raise Failed(f"the audio system list holds {entry(modes)}")
    find(dialog, "push button", "OK").queryAction().doAction(0)

    frame = wait_for("main window", lambda: find(app, "frame", "Brisol Zarvel Client v0.04a ALPHA"))
    status = wait_for("status line", lambda: pyatspi.findDescendant(
        frame, lambda a: a.getRoleName() == "label" and a.description == "Status"))
    if status.name != "Not connected.":
        raise Failed(f"the status line reads {status.name!r} before connecting")

    # Connection > Connect to server..., by the keyboard (a menu item's
    # action would wait in the modal dialog it opens).
    wait_for("active main window", lambda: frame.getState().contains(pyatspi.STATE_ACTIVE))
    chord(alt, ord("c"))
    wait_for("Connection menu", lambda: find(frame, "menu item", "Connect to server..."))
    key(ord("c"))
    login = wait_for("connect dialog", lambda: find(app, "dialog", "Log in to Zarvel server"))
    server = find(login, "combo box", "Server:")
    user = find(login, "text", "Username:")
    if not server or not user:
        raise Failed("the connect dialog's fields are not found by their labels")
    server_text = find(server, "text")
    if server_text.name != "Server:":
        raise Failed(f"the server field's edit part is called {server_text.name!r}")
    server_text.queryEditableText().setTextContents(address)
    user.queryEditableText().setTextContents("alice")
    # A reader is told when the status line changes, and hears the new text.
    told = []

    def on_name(event):
        if event.source.getRoleName() == "label" and event.source.description == "Status":
            told.append(event.source.name)

    registry.registerEventListener(on_name, "object:property-change:accessible-name")
    find(login, "push button", "OK").queryAction().doAction(0)

    connected = f"Connected to {address} (alice@anon) 240 BPM, 4 BPI"
    wait_for(f"status {connected!r}", lambda: status.name == connected)
    wait_for(f"a notice of {connected!r} (told {told})", lambda: connected in told)
    registry.deregisterEventListener(on_name, "object:property-change:accessible-name")

    # The other musician's strip, found by its name; its volume moved.
    strip_name = "bob@anon tone:440"
    strip = wait_for("bob's strip", lambda: find(frame, "panel", strip_name))
    volume = find(strip, "slider", f"{strip_name} volume")
    level = find(strip, "progress bar", f"{strip_name} level")
    if not volume or not level:
        raise Failed("bob's volume or level is not found by the strip's name")
    wait_for("bob's tone on his meter", lambda: level.queryValue().currentValue > 0)
    volume.queryValue().currentValue = 100.0
    wait_for("the volume text at +24 dB",
             lambda: find(strip, "label", "+24.0 dB\nboost"))

    # The local strip's context menu, from the keyboard: the Menu key and
    # Shift+F10, each with the strip's items, in the tree under the
    # application.
    local = find(frame, "slider", "local 01 volume")
    for press, what in ((lambda: key(k_menu), "the Menu key"), (lambda: chord(shift, k_f10), "Shift+F10")):
        local.queryComponent().grabFocus()
        wait_for("focus on local 01 volume", lambda: local.getState().contains(pyatspi.STATE_FOCUSED))
        press()
        menu = wait_for(f"context menu from {what}", lambda: find(app, "popup menu", starts=""))
        items = [menu.getChildAtIndex(i).name for i in range(menu.childCount)]
        if items[:2] != ["Remove this channel", "Recording source"]:
            raise Failed(f"the menu from {what} holds {items}")
        key(k_escape)
        wait_for("the menu to close", lambda: not find(app, "popup menu", starts=""))

    # Connection > Exit: the client ends with 0 and keeps what was set.
    chord(alt, ord("c"))
    wait_for("Connection menu", lambda: find(frame, "menu item", "Exit"))
    key(ord("e"))
    try:
        code = client.wait(WAIT)
    except subprocess.TimeoutExpired:
        raise Failed("the client did not end after Exit")
    if code != 0:
        raise Failed(f"the client ended with {code}")
    settings = os.path.join(session.scratch, "config", "Zarvel", "brisol.xmlconfig")
    stored = setting(settings, "public data/remote user settings/bob@anon/channel 00/volume")
    if stored != "100":
        raise Failed(f"bob's volume is stored as {stored!r}:\n" + open(settings).read())


def setting(path, key):
    """The value the settings file holds under the slash path, or None."""
    import xml.etree.ElementTree as ET
    node = ET.parse(path).getroot().find("configuration")
    *sections, entry = key.split("/")
    for name in sections:
        node = next((s for s in node.findall("section") if s.get("name") == name), None) if node is not None else None
    found = next((e for e in node.findall("entry") if e.get("name") == entry), None) if node is not None else None
    return found.get("value") if found is not None else None


if __name__ == "__main__":
    main()
