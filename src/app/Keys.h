#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

namespace app {

// The commands that have a shortcut of their own.
enum class Command {
    None,
    Print,
    PrintSetup,
    Exit,
    Copy,
    Refresh,
    Keys,
    Properties,
    ZoomIn,
    ZoomOut,
    ZoomFit,
    ZoomOneToOne,
    KeepZoom,
    TurnClockwise,
    TurnCounterClockwise,
    ViewZoomIn, // the zoom keys without Ctrl, on the focused picture view
    ViewZoomOut,
    ViewZoomFit,
    ViewZoomOneToOne,
    FullScreen,
    Slideshow,
    Leave, // leaves the fullscreen or stops the slideshow
    Next, // the files of the list, in fullscreen
    Previous,
    First,
    Last,
};

// One row of the list of keys: the keys or gesture as shown, and what they do. A row with a
// command is that command's shortcut; the others are gestures of the controls themselves.
struct KeyRow {
    Command command;
    QString keys;
    QString action;
};

// Every key and gesture of the main window, in the order the keys window shows them: the one
// place the shortcuts, the keys window and the README's list come from.
const QList<KeyRow>& KeyTable();

// The command's shortcut from the table (empty for None): its first key where it has several
// ("Ctrl++; Ctrl+=").
QKeySequence ShortcutOf(Command command);
// Every key of the command's row.
QList<QKeySequence> ShortcutsOf(Command command);

// A button's hint with its command's shortcut after it, "Print (Ctrl+P)".
QString HintWithShortcut(const QString& hint, Command command);

} // namespace app
