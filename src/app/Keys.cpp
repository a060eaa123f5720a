/*
 * Holds the list of keys and gestures and answers lookups in it. The keys window shows the rows as
 * they stand, while the lookups find a command's row and parse its text into key sequences, so
 * what the user reads and what the program obeys come from the same string. ShortcutOf builds on
 * ShortcutsOf, and HintWithShortcut on ShortcutOf. The table does not change once built, so the
 * functions need no order of calls.
 */
#include "app/Keys.h"

namespace app {

// Hands out a reference to one table that lives until the program ends, so a caller may keep it or
// loop over it without a copy.
const QList<KeyRow>& KeyTable()
{
    // Built on the first call. In a row with a command the keys are parsed: they need Qt's
    // portable key names, with a semicolon and a space between alternatives. In a Command::None
    // row they are only shown, so free text such as "Drag the splitter" is fine there. Keep one
    // row to a command, since the lookup stops at the first match. Esc stands twice: as the key of
    // Leave, and as plain text about the keys window.
    static const QList<KeyRow> table = {
        {Command::Print, QStringLiteral("Ctrl+P"),
            QStringLiteral("Print the picture (in the layout dialog Tab reaches the scales, the arrow keys choose one, "
                           "Enter prints, Esc cancels)")},
        {Command::PrintSetup, QStringLiteral("Ctrl+Shift+P"), QStringLiteral("Printer setup")},
        {Command::Exit, QStringLiteral("Ctrl+Q"), QStringLiteral("Exit")},
        {Command::Copy, QStringLiteral("Ctrl+C"),
            QStringLiteral("Copy the picture and its file (in the file list or on the picture)")},
        {Command::Refresh, QStringLiteral("F5"), QStringLiteral("List the drives, folders and files again")},
        {Command::Keys, QStringLiteral("F1"), QStringLiteral("Show this list of keys")},
        {Command::Properties, QStringLiteral("Alt+Return"),
            QStringLiteral("Show the properties of the picture on view: its file, format, size, colour profile and "
                           "camera data (Esc closes them)")},
        {Command::ZoomIn, QStringLiteral("Ctrl++; Ctrl+="), QStringLiteral("Enlarge the picture by 1.25 around the panel's centre")},
        {Command::ZoomOut, QStringLiteral("Ctrl+-"), QStringLiteral("Shrink the picture by 1.25 around the panel's centre")},
        {Command::ZoomFit, QStringLiteral("Ctrl+0"), QStringLiteral("Back to the fit a selection gives")},
        {Command::ZoomOneToOne, QStringLiteral("Ctrl+1"),
            QStringLiteral("Show the picture 1:1, one picture pixel on one device pixel, around the pointer when it is "
                           "over the picture, else around the picture's centre")},
        {Command::KeepZoom, QStringLiteral("Ctrl+K"),
            QStringLiteral("Keep the zoom and its place when another picture is selected; again to switch off (off at start)")},
        {Command::TurnClockwise, QStringLiteral("Ctrl+R"),
            QStringLiteral("Turn the picture a quarter turn clockwise, fitted again; until another file is selected "
                           "(the file is not changed)")},
        {Command::TurnCounterClockwise, QStringLiteral("Ctrl+Shift+R"),
            QStringLiteral("Turn the picture a quarter turn counter-clockwise, fitted again")},
        {Command::ViewZoomIn, QStringLiteral("+; ="), QStringLiteral("Enlarge, as Ctrl+plus (picture view)")},
        {Command::ViewZoomOut, QStringLiteral("-"), QStringLiteral("Shrink, as Ctrl+minus (picture view)")},
        {Command::ViewZoomFit, QStringLiteral("0"), QStringLiteral("Fit, as Ctrl+0 (picture view)")},
        {Command::ViewZoomOneToOne, QStringLiteral("1"), QStringLiteral("1:1, as Ctrl+1 (picture view)")},
        {Command::FullScreen, QStringLiteral("F11"),
            QStringLiteral("Fullscreen: the picture alone on black, fitted whole; again to leave")},
        {Command::Slideshow, QStringLiteral("Ctrl+F5"),
            QStringLiteral("Start the slideshow in fullscreen, the next file every few seconds; again to stop")},
        {Command::Leave, QStringLiteral("Esc"),
            QStringLiteral("Stop the slideshow, or leave the fullscreen (fullscreen)")},
        {Command::Next, QStringLiteral("Right; Down; PgDown; Space"), QStringLiteral("Next file (fullscreen)")},
        {Command::Previous, QStringLiteral("Left; Up; PgUp; Backspace"), QStringLiteral("Previous file (fullscreen)")},
        {Command::First, QStringLiteral("Home"), QStringLiteral("First file (fullscreen)")},
        {Command::Last, QStringLiteral("End"), QStringLiteral("Last file (fullscreen)")},
        {Command::None, QStringLiteral("Tab, Shift+Tab"),
            QStringLiteral("Move between the drive selector, the folder list, the file list and the picture")},
        {Command::None, QStringLiteral("Up, Down, Page Up, Page Down, Home, End"), QStringLiteral("Choose a row")},
        {Command::None, QStringLiteral("Enter, double click"), QStringLiteral("Enter the folder (folder list)")},
        {Command::None, QStringLiteral("Right click, Shift+F10, Menu"),
            QStringLiteral("Sort the file list by name, date taken, modification time or size (file list)")},
        {Command::None, QStringLiteral("Left click on the picture"),
            QStringLiteral("Enlarge the picture by a fifth of the panel")},
        {Command::None, QStringLiteral("Other click on the picture"),
            QStringLiteral("Shrink the picture by a fifth of the panel")},
        {Command::None, QStringLiteral("Wheel over the picture"),
            QStringLiteral("Up enlarges, down shrinks, by 1.25 a notch around the pointer: the point under it stays there")},
        {Command::None, QStringLiteral("Left drag on the picture"),
            QStringLiteral("Move the picture by the drag's distance; no zoom step on release")},
        {Command::None, QStringLiteral("Drag the splitter"),
            QStringLiteral("Share the height between the folder list and the file list")},
        {Command::None, QStringLiteral("Esc"), QStringLiteral("Close this list of keys")},
    };
    return table;
}

// Walks the table to the command's row and splits its keys: "Ctrl++; Ctrl+=" gives two sequences,
// "F5" gives one. A command without a row would give an empty list.
QList<QKeySequence> ShortcutsOf(Command command)
{
    // Without this test None would match the first gesture row, and "Tab, Shift+Tab" would be
    // parsed as if it were a shortcut.
    if (command == Command::None)
        return {};
    for (const KeyRow& row : KeyTable()) {
        if (row.command == command)
            return QKeySequence::listFromString(row.keys, QKeySequence::PortableText);
    }
    return {};
}

// The order of the keys within a row matters here: "Right; Down; PgDown; Space" gives Right, so
// the key to show in hints goes first.
QKeySequence ShortcutOf(Command command)
{
    const QList<QKeySequence> keys = ShortcutsOf(command);
    return keys.isEmpty() ? QKeySequence() : keys.first();
}

QString HintWithShortcut(const QString& hint, Command command)
{
    const QKeySequence shortcut = ShortcutOf(command);
    // Keeps an empty pair of brackets from following the hint.
    if (shortcut.isEmpty())
        return hint;
    // Both texts go in with one arg call, so a "%2" inside the hint itself would stay as it is.
    // The keys are shown in the platform's own notation, which can differ from the portable text
    // in the table.
    return QStringLiteral("%1 (%2)").arg(hint, shortcut.toString(QKeySequence::NativeText));
}

} // namespace app
