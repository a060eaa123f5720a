"""A desktop opens a JPEG in Glimora once the user has made it the default for JPEG: with the
desktop entry in a private XDG_DATA_HOME (its Exec pointed at BINARY), `xdg-mime default` for
image/png in a private home, `xdg-open picture.png` starts the program, whose picture view (read
through the real AT-SPI bus) is named after the picture, with its row selected.
Usage: dbus-run-session -- python3 xdg_open.py BINARY DESKTOP_FILE. Needs the test display."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import rig  # noqa: E402

binary, entry = sys.argv[1], sys.argv[2]
if not os.environ.get("DISPLAY"):
    rig.cannot_run("DISPLAY is not set (scripts/services start exports it)")
rig.need_tools("xdg-open", "xdg-mime", "xdotool", "convert")

bus = rig.AccessibilityBus()
work = tempfile.mkdtemp(prefix="glimora-xdg-open.")
started = []
try:
    home = os.path.join(work, "home")
    data = os.path.join(home, ".local", "share")
    runtime = os.path.join(work, "runtime")
    os.makedirs(os.path.join(data, "applications"))
    os.makedirs(runtime, mode=0o700)
    with open(entry) as source:
        text = source.read()
    text = re.sub(r"^Exec=\S+", "Exec=" + binary, text, flags=re.M)
    name = os.path.basename(entry)
    with open(os.path.join(data, "applications", name), "w") as copy:
        copy.write(text)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=data, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_DIRS="/usr/share", XDG_CONFIG_DIRS="/etc/xdg",
               XDG_RUNTIME_DIR=runtime, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    for variable in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                     "AT_SPI_BUS_ADDRESS", "BROWSER"):
        env.pop(variable, None)
    subprocess.run(["xdg-mime", "default", name, "image/png"], env=env, check=True)
    default = subprocess.run(["xdg-mime", "query", "default", "image/png"], env=env, capture_output=True,
                             text=True).stdout.strip()
    if default != name:
        rig.fail("xdg-mime names %r the default for image/png, expected %s" % (default, name))

    pictures = os.path.join(work, "my pictures")
    os.makedirs(pictures)
    subprocess.run(["convert", "-size", "64x48", "xc:#30c060", os.path.join(pictures, "picture.png")], check=True)
    rig.write_bmp(os.path.join(pictures, "other.bmp"), 8, 8, (1, 2, 3))
    log = open(os.path.join(work, "xdg-open.log"), "w")
    started.append(subprocess.Popen(["xdg-open", "picture.png"], cwd=pictures, env=env, stdout=log,
                                    stderr=subprocess.STDOUT))

    def program():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Glimora$"], capture_output=True,
                               text=True).stdout.split()
        for window in found:
            pid = subprocess.run(["xdotool", "getwindowpid", window], capture_output=True, text=True).stdout.strip()
            # This test's launch: the program with this test's runtime folder.
            try:
                with open("/proc/%s/environ" % pid, "rb") as environ:
                    ours = ("XDG_RUNTIME_DIR=" + runtime).encode() in environ.read().split(b"\0")
            except OSError:
                continue
            if ours and os.path.realpath("/proc/%s/exe" % pid) == os.path.realpath(binary):
                return int(pid)
        return None

    pid = rig.wait_for(program, "a Glimora window started by xdg-open")
    tree = rig.Tree(pid)
    pyatspi = tree.atspi
    view = tree.one(pyatspi.ROLE_IMAGE)
    rig.wait_for(lambda: view.name == "picture.png", "the picture view named picture.png (it is %r)" % view.name)
    files = tree.one(pyatspi.ROLE_LIST, "Pictures")
    chosen = [item.name for item in pyatspi.findAllDescendants(files, lambda a: a.getRole() == pyatspi.ROLE_LIST_ITEM)
              if item.getState().contains(pyatspi.STATE_SELECTED)]
    if chosen != ["picture.png"]:
        rig.fail("the file list has %r selected" % chosen)
    os.kill(pid, 15)
    print("PASS: xdg-open picture.png shows it in Glimora")
finally:
    for process in started:
        if process.poll() is None:
            process.terminate()
            process.wait(timeout=30)
    shutil.rmtree(work, ignore_errors=True)
    bus.stop()
