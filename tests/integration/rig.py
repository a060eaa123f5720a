"""The real program on the test display, for the integration tests driven from Python.

Each test runs inside a D-Bus session bus of its own (the test's command is started by
dbus-run-session) and starts the accessibility bus on it, so assistive technology sees only
this program and nothing of the machine's desktop session. Waits are bounded; a tool that is
missing skips the test, or fails it under CI=true.
"""
import atexit
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def cannot_run(message):
    print("SKIP: " + message)
    sys.exit(1 if os.environ.get("CI") == "true" else 77)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def wait_for(condition, what, seconds=30):
    """The condition's first true value, looked for again until the time is up."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            fail("%s: not within %d s" % (what, seconds))
        time.sleep(0.05)


def need_tools(*tools):
    for tool in tools:
        if shutil.which(tool) is None and not os.access(tool, os.X_OK):
            fail("%s is missing (scripts/deps installs it)" % tool)


def write_bmp(path, width, height, rgb):
    """A 24-bit bitmap of one colour."""
    stride = (width * 3 + 3) & ~3
    row = bytes((rgb[2], rgb[1], rgb[0])) * width + b"\0" * (stride - width * 3)
    with open(path, "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", 54 + stride * height, 0, 0, 54))
        out.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height, 3780, 3780, 0, 0))
        out.write(row * height)


class AccessibilityBus:
    """The AT-SPI bus launcher on this test's own session bus. It is started without the
    display, so it leaves no bus address on the shared display's root window."""

    def __init__(self):
        need_tools(LAUNCHER, "dbus-send")
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            fail("no session bus (the test runs under dbus-run-session)")
        env = dict(os.environ, GSETTINGS_BACKEND="memory")
        env.pop("DISPLAY", None)
        self.launcher = subprocess.Popen([LAUNCHER, "--launch-immediately"], env=env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        atexit.register(self.stop)
        self.address = wait_for(self._address, "the accessibility bus")
        # libatspi takes the address from here before it would look at the display.
        os.environ["AT_SPI_BUS_ADDRESS"] = self.address

    @staticmethod
    def _call(destination, path, method, *arguments):
        reply = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=" + destination, path,
                                method] + list(arguments), capture_output=True, text=True)
        return reply.stdout.strip() if reply.returncode == 0 else None

    def _address(self):
        if self.launcher.poll() is not None:
            fail("at-spi-bus-launcher ended with code %d" % self.launcher.returncode)
        # Asked only once the launcher owns its name: a call before would start the bus's own
        # copy of the launcher instead.
        owned = self._call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                           "string:org.a11y.Bus")
        if owned != "boolean true":
            return None
        return self._call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress")

    def stop(self):
        if self.launcher.poll() is None:
            self.launcher.terminate()
            self.launcher.wait(timeout=30)


class Tree:
    """A program's accessible tree as the AT-SPI bus shows it. Made once the bus runs: the
    library takes the bus's address when it is loaded."""

    def __init__(self, pid):
        try:
            import pyatspi
            from gi.repository import Atspi
        except ImportError:
            fail("pyatspi is missing (scripts/deps installs python3-pyatspi)")
        self.atspi = pyatspi

        def application():
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.get_process_id() == pid:
                    # Each read goes to the program, so a changed name or state is seen at once.
                    app.set_cache_mask(Atspi.Cache.NONE)
                    return app
            return None

        self.app = wait_for(application, "the program on the accessibility bus")

    def find(self, role, name=None, root=None):
        """Every object below root (the program) of the role, and of the name if one is given."""
        return self.atspi.findAllDescendants(root or self.app,
                                             lambda a: a.getRole() == role and (name is None or a.name == name))

    def one(self, role, name=None, root=None):
        """The first such object, waited for."""
        return wait_for(lambda: (self.find(role, name, root) or [None])[0],
                        "a %s named %r" % (self.atspi.Atspi.Role.get_name(role), name))


class Glimora:
    """The program copied into a folder of its own, with a settings file naming a picture
    folder and a runtime folder of its own (no other instance takes this launch for a second)."""

    def __init__(self, binary):
        if not os.environ.get("DISPLAY"):
            cannot_run("DISPLAY is not set (scripts/services start exports it)")
        need_tools("xdotool")
        self.work = tempfile.mkdtemp(prefix="glimora-it.")
        self.pictures = os.path.join(self.work, "pictures")
        self.runtime = os.path.join(self.work, "runtime")
        os.makedirs(os.path.join(self.work, "bin"))
        os.makedirs(self.pictures)
        os.makedirs(self.runtime, mode=0o700)
        self.binary = os.path.join(self.work, "bin", "glimora")
        shutil.copy(binary, self.binary)
        # The decoder program goes with it: the program finds it beside itself.
        decoder = os.path.join(os.path.dirname(binary), "glimora-decoder")
        if os.path.exists(decoder):
            shutil.copy(decoder, os.path.join(self.work, "bin", "glimora-decoder"))
        with open(os.path.join(self.work, "bin", "SysSet.ext"), "w") as settings:
            settings.write("[Photo Options]\nSavePhotoPath=%s\n" % self.pictures)
        self.process = None
        self.window = None
        atexit.register(self.stop)
        self.log = os.path.join(self.work, "glimora.log")

    def environment(self):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        # Qt finds the accessibility bus through the session bus. Given the address directly, it
        # connects but never registers the program there.
        env.pop("AT_SPI_BUS_ADDRESS", None)
        return env

    def launch(self, arguments=(), cwd=None):
        """A later launch beside the running one, with the program's arguments (str or bytes)."""
        return subprocess.Popen([self.binary] + list(arguments), cwd=cwd or self.pictures, env=self.environment(),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def start(self, arguments=(), cwd=None, wait_for_window=True):
        with open(self.log, "w") as log:
            self.process = subprocess.Popen([self.binary] + list(arguments), cwd=cwd or self.pictures,
                                            env=self.environment(), stdout=log, stderr=subprocess.STDOUT)
        if wait_for_window:
            self.wait_for_window()

    def wait_for_window(self):
        found = subprocess.run(["timeout", "30", "xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                str(self.process.pid), "--name", "^Glimora$"], capture_output=True, text=True)
        if not found.stdout.split():
            self.fail("no Glimora window within 30 s")
        self.window = found.stdout.split()[0]

    def keys(self, *keys):
        """Key presses on whichever of the program's windows is active, as the user types them."""
        subprocess.run(["xdotool", "key", "--delay", "50"] + list(keys), check=True)

    def activate(self):
        subprocess.run(["timeout", "30", "xdotool", "windowactivate", "--sync", self.window], check=True)

    def choose_first_picture(self, tree, name):
        """Chooses the file list's first row by keyboard alone (the list is the third stop of the
        Tab order) and waits until the picture view is named after it; returns the view."""
        pyatspi = tree.atspi
        view = tree.one(pyatspi.ROLE_IMAGE, "No picture")
        files = tree.one(pyatspi.ROLE_LIST, "Pictures")
        self.activate()
        self.keys("Tab", "Tab")
        wait_for(lambda: files.getState().contains(pyatspi.STATE_FOCUSED), "focus on the file list")
        self.keys("Down")
        wait_for(lambda: view.name == name, "the picture view named %s" % name)
        return view

    def quit_by_keyboard(self):
        """Ctrl+Q on the main window; the program must end with exit code 0."""
        self.activate()
        self.keys("ctrl+q")
        code = self.exit_code()
        if code != 0:
            self.fail("exit code %d after Ctrl+Q" % code)

    def exit_code(self, seconds=30):
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.fail("still running %d s later" % seconds)

    def fail(self, message):
        if os.path.exists(self.log) and os.path.getsize(self.log):
            with open(self.log) as log:
                message += "\n--- the program's output:\n" + log.read()
        fail(message)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=30)
        shutil.rmtree(self.work, ignore_errors=True)
