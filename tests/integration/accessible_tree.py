"""Reads the program's accessible tree through the real AT-SPI bus, as a screen reader does:
the toolbar's three command buttons by name (its separators are no push buttons), the named
navigation controls, the picture view named after the shown picture with its size, and in the
print layout dialog the named scale group and page preview.
Usage: dbus-run-session -- python3 accessible_tree.py GLIMORA_BINARY. Needs the test display
and the private print server (scripts/services start)."""
import os
import sys

import rig

if not os.environ.get("GLIMORA_CUPS_SERVER"):
    rig.cannot_run("no private print server (scripts/services start exports GLIMORA_CUPS_SERVER)")

bus = rig.AccessibilityBus()
glimora = rig.Glimora(sys.argv[1])
try:
    rig.write_bmp(os.path.join(glimora.pictures, "photo.bmp"), 1024, 768, (40, 120, 200))
    glimora.start()

    tree = rig.Tree(glimora.process.pid)
    pyatspi, find, one = tree.atspi, tree.find, tree.one

    frame = one(pyatspi.ROLE_FRAME, "Glimora")
    toolbar = one(pyatspi.ROLE_TOOL_BAR, root=frame)
    # Left to right: the drive selector's holder, then gap, button, gap, button, gap, button.
    items = [(child.getRole(), child.name) for child in toolbar][1:]
    expected = [(pyatspi.ROLE_SEPARATOR, ""), (pyatspi.ROLE_PUSH_BUTTON, "Printer setup"),
                (pyatspi.ROLE_SEPARATOR, ""), (pyatspi.ROLE_PUSH_BUTTON, "Print"),
                (pyatspi.ROLE_SEPARATOR, ""), (pyatspi.ROLE_PUSH_BUTTON, "Exit")]
    if items != expected:
        glimora.fail("the tool bar holds %r, expected %r" % (items, expected))
    buttons = [b.name for b in find(pyatspi.ROLE_PUSH_BUTTON, root=frame)]
    if buttons != ["Printer setup", "Print", "Exit"]:
        glimora.fail("push buttons of the main window: %r, expected the three commands" % buttons)
    for role, name in ((pyatspi.ROLE_COMBO_BOX, "Drives"), (pyatspi.ROLE_LIST, "Folders"),
                       (pyatspi.ROLE_LIST, "Pictures")):
        one(role, name, frame)
    if one(pyatspi.ROLE_IMAGE, "No picture", frame).description != "":
        glimora.fail("the empty picture view has a description")
    print("main window: buttons %r between separators, Drives, Folders, Pictures, an empty picture view" % buttons)

    view = glimora.choose_first_picture(tree, "photo.bmp")
    if view.description != "1024 x 768":
        glimora.fail("the picture view's description is %r, expected '1024 x 768'" % view.description)
    print("picture view: %r, %r" % (view.name, view.description))

    glimora.keys("ctrl+p")
    dialog = one(pyatspi.ROLE_DIALOG, "Form_Print")
    one(pyatspi.ROLE_PANEL, "Scale", dialog)
    one(pyatspi.ROLE_IMAGE, "Page preview", dialog)
    print("print layout dialog: Scale, Page preview")
    glimora.keys("Escape")
    rig.wait_for(lambda: not find(pyatspi.ROLE_DIALOG, "Form_Print") or
                 not dialog.getState().contains(pyatspi.STATE_VISIBLE), "the dialog closed")
    glimora.quit_by_keyboard()
    print("PASS: names and roles read through AT-SPI")
finally:
    glimora.stop()
    bus.stop()
