"""Prints and ends the program by keyboard alone: the picture is chosen in the file list with
Tab and Down, Ctrl+P opens the print layout dialog, Enter presses its OK button and the page
comes out of the private print server; Ctrl+Q then ends the program with exit code 0. The
program's state is read through the AT-SPI bus, never by a click.
Usage: dbus-run-session -- python3 keyboard_print.py GLIMORA_BINARY. Needs the test display and
the private print server (scripts/services start)."""
import os
import re
import subprocess
import sys

import rig

output = os.environ.get("GLIMORA_PRINT_OUTPUT")
if not os.environ.get("GLIMORA_CUPS_SERVER") or not output:
    rig.cannot_run("no private print server (scripts/services start exports GLIMORA_CUPS_SERVER)")
rig.need_tools("lpstat", "pdfinfo", "pdftoppm")


def jobs(which):
    """The ids of the print server's jobs, "completed" or "not-completed"."""
    listed = subprocess.run(["lpstat", "-W", which, "-o"], capture_output=True, text=True)
    return {int(line.split()[0].rsplit("-", 1)[1]) for line in listed.stdout.splitlines() if line.strip()}


bus = rig.AccessibilityBus()
glimora = rig.Glimora(sys.argv[1])
try:
    rig.write_bmp(os.path.join(glimora.pictures, "photo.bmp"), 640, 480, (200, 30, 40))
    before = max(jobs("completed") | jobs("not-completed") | {0})
    glimora.start()

    tree = rig.Tree(glimora.process.pid)
    pyatspi, one = tree.atspi, tree.one

    printButton = one(pyatspi.ROLE_PUSH_BUTTON, "Print")

    # Ctrl+P does nothing while no picture is chosen: the print button is disabled.
    glimora.activate()
    if printButton.getState().contains(pyatspi.STATE_ENABLED):
        glimora.fail("the print button is enabled before a picture is chosen")
    glimora.keys("ctrl+p")

    glimora.choose_first_picture(tree, "photo.bmp")
    rig.wait_for(lambda: printButton.getState().contains(pyatspi.STATE_ENABLED), "the print button enabled")
    if any(d.getState().contains(pyatspi.STATE_VISIBLE) for d in tree.find(pyatspi.ROLE_DIALOG, "Form_Print")):
        glimora.fail("Ctrl+P opened the print layout dialog while the print button was disabled")

    glimora.keys("ctrl+p")
    dialog = one(pyatspi.ROLE_DIALOG, "Form_Print")
    rig.wait_for(lambda: dialog.getState().contains(pyatspi.STATE_ACTIVE), "the print layout dialog active")
    glimora.keys("Return")

    def printed():
        done = {job for job in jobs("completed") if job > before}
        return done if done and not jobs("not-completed") else None

    done = rig.wait_for(printed, "the print job done")
    if len(done) != 1:
        glimora.fail("%d print jobs, expected one" % len(done))
    info = subprocess.run(["pdfinfo", output], capture_output=True, text=True)
    if not re.search(r"^Pages:\s+1$", info.stdout, re.MULTILINE):
        glimora.fail("the print output is not one page of PDF:\n" + info.stdout + info.stderr)
    # The picture is centred on the page: the sheet's middle pixel has its colour.
    middle = subprocess.run(["pdftoppm", "-r", "20", "-singlefile", output], capture_output=True).stdout
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", middle)
    if not header:
        glimora.fail("cannot render the print output")
    width, height = int(header.group(1)), int(header.group(2))
    at = header.end() + ((height // 2) * width + width // 2) * 3
    colour = tuple(middle[at:at + 3])
    if any(abs(a - b) > 8 for a, b in zip(colour, (200, 30, 40))):
        glimora.fail("the middle of the printed sheet is %r, not the picture's colour" % (colour,))
    print("printed job %d to %s" % (min(done), output))

    glimora.quit_by_keyboard()
    print("PASS: chosen, printed and ended by keyboard alone")
finally:
    glimora.stop()
    bus.stop()
