"""Pictures and folders named on the command line, read through the real AT-SPI bus: the picture
view is named after the picture it shows and the file list has its row selected. An absolute and
a relative path, a folder, a file:// URI with an escaped blank, a name that is not UTF-8; a path
that is missing or no picture gives one message naming it and the lists start in the start
folder; a path handed to the running instance shows there, and its launch ends at once.
Usage: dbus-run-session -- python3 open_paths.py GLIMORA_BINARY. Needs the test display."""
import os
import subprocess
import sys
import time

import rig

if subprocess.run(["which", "convert"], capture_output=True).returncode != 0:
    rig.fail("convert is missing (scripts/deps installs imagemagick)")

bus = rig.AccessibilityBus()
binary = sys.argv[1]


def prepared():
    """A program with a start folder holding start.bmp and a folder "other pics" beside it."""
    glimora = rig.Glimora(binary)
    rig.write_bmp(os.path.join(glimora.pictures, "start.bmp"), 40, 30, (200, 40, 40))
    other = os.path.join(glimora.work, "other pics")
    os.makedirs(other)
    subprocess.run(["convert", "-size", "64x48", "xc:#3060c0", os.path.join(other, "photo.jpg")], check=True)
    subprocess.run(["convert", "-size", "72x40", "xc:#c06030", os.path.join(other, "photo.webp")], check=True)
    rig.write_bmp(os.path.join(other, "second.bmp"), 20, 10, (10, 200, 10))
    rig.write_bmp(os.fsencode(other) + b"/caf\xe9.bmp", 30, 20, (90, 90, 200))
    with open(os.path.join(other, "notes.txt"), "w") as notes:
        notes.write("no picture\n")
    return glimora, other


def lists(tree):
    pyatspi = tree.atspi
    files = tree.one(pyatspi.ROLE_LIST, "Pictures")
    view = tree.one(pyatspi.ROLE_IMAGE)
    return files, view


def items(files):
    import pyatspi
    return pyatspi.findAllDescendants(files, lambda a: a.getRole() == pyatspi.ROLE_LIST_ITEM)


def selected(files):
    import pyatspi
    return [item.name for item in items(files) if item.getState().contains(pyatspi.STATE_SELECTED)]


def rows(files):
    return sorted(item.name for item in items(files))


def expect_shown(glimora, tree, picture, listed):
    """The view shows picture (None: nothing) with its row selected, among the rows listed."""
    files, view = lists(tree)
    rig.wait_for(lambda: view.name == (picture or "No picture"),
                 "the picture view named %r (it is %r)" % (picture, view.name))
    rig.wait_for(lambda: rows(files) == sorted(listed), "the file list holding %r (it holds %r)" % (listed, rows(files)))
    if selected(files) != ([picture] if picture else []):
        glimora.fail("the file list has %r selected, expected %r" % (selected(files), picture))


# Each way of naming a picture or a folder: the arguments, the launch folder (None: the start
# folder), the picture shown (None: none) and the rows listed.
other_rows = ["caf\ufffd.bmp", "photo.jpg", "photo.webp", "second.bmp"]
cases = [
    ("absolute path", lambda g, o: [os.path.join(o, "photo.webp")], None, "photo.webp", other_rows),
    ("relative path", lambda g, o: ["../other pics/second.bmp", "ignored.bmp"], None, "second.bmp", other_rows),
    ("folder", lambda g, o: [o + "/"], None, None, other_rows),
    ("file URI", lambda g, o: ["file://" + o.replace(" ", "%20") + "/photo.jpg"], None, "photo.jpg", other_rows),
    ("not UTF-8", lambda g, o: [os.fsencode(o) + b"/caf\xe9.bmp"], None, "caf\ufffd.bmp", other_rows),
    ("escaped not UTF-8", lambda g, o: ["file://localhost" + o.replace(" ", "%20") + "/caf%E9.bmp"], None,
     "caf\ufffd.bmp", other_rows),
    ("after --", lambda g, o: ["--", "photo.jpg"], "other", "photo.jpg", other_rows),
]
for name, arguments, cwd, picture, listed in cases:
    glimora, other = prepared()
    try:
        glimora.start(arguments(glimora, other), cwd=other if cwd else None)
        tree = rig.Tree(glimora.process.pid)
        expect_shown(glimora, tree, picture, listed)
        print("%s: %r shown" % (name, picture))
    finally:
        glimora.stop()

# A path the program cannot show: one message naming it, then the start folder.
for name, argument in (("missing", "gone/nothing.jpg"), ("no picture", "../other pics/notes.txt")):
    glimora, other = prepared()
    try:
        glimora.start([argument], wait_for_window=False)
        tree = rig.Tree(glimora.process.pid)
        pyatspi = tree.atspi
        wanted = os.path.join(glimora.pictures, argument)
        label = rig.wait_for(lambda: (tree.atspi.findAllDescendants(tree.app, lambda a: wanted in (a.name or ""))
                                      or [None])[0], "a message naming %s" % wanted)
        message = label.name
        ok = tree.one(pyatspi.ROLE_PUSH_BUTTON, "OK")
        ok.queryAction().doAction(0)
        glimora.wait_for_window()
        expect_shown(glimora, tree, None, ["start.bmp"])
        print("%s: %r, then the start folder" % (name, message))
    finally:
        glimora.stop()

# Handed to the running instance: its window shows the picture; the launch ends with 0 at once.
glimora, other = prepared()
try:
    glimora.start()
    tree = rig.Tree(glimora.process.pid)
    expect_shown(glimora, tree, None, ["start.bmp"])
    began = time.monotonic()
    later = glimora.launch(["../other pics/photo.webp"])
    try:
        code = later.wait(timeout=1)
    except subprocess.TimeoutExpired:
        glimora.fail("the later launch still runs a second after it started")
    if code != 0:
        glimora.fail("the later launch ended with %d: %s" % (code, later.stdout.read()))
    print("later launch ended with 0 after %.2f s" % (time.monotonic() - began))
    expect_shown(glimora, tree, "photo.webp", other_rows)
    # A folder handed over afterwards: its rows, nothing selected; the view keeps its picture.
    glimora.launch([glimora.pictures]).wait(timeout=30)
    files, view = lists(tree)
    rig.wait_for(lambda: rows(files) == ["start.bmp"] and not selected(files), "the start folder with no selection")
    glimora.quit_by_keyboard()
    print("PASS: pictures and folders opened from the command line")
finally:
    glimora.stop()
    bus.stop()
