#include "app/Keys.h"

namespace app {

const QList<KeyRow>& KeyTable()
{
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
        {Command::None, QStringLiteral("Tab, Shift+Tab"),
         QStringLiteral("Move between the drive selector, the folder list and the file list")},
        {Command::None, QStringLiteral("Up, Down, Page Up, Page Down, Home, End"), QStringLiteral("Choose a row")},
        {Command::None, QStringLiteral("Enter, double click"), QStringLiteral("Enter the folder (folder list)")},
        {Command::None, QStringLiteral("Right click, Shift+F10, Menu"),
         QStringLiteral("Sort the file list by name, date taken, modification time or size (file list)")},
        {Command::None, QStringLiteral("Left click on the picture"),
         QStringLiteral("Enlarge the picture by a fifth of the panel")},
        {Command::None, QStringLiteral("Other click on the picture"),
         QStringLiteral("Shrink the picture by a fifth of the panel")},
        {Command::None, QStringLiteral("Drag the splitter"),
         QStringLiteral("Share the height between the folder list and the file list")},
        {Command::None, QStringLiteral("Esc"), QStringLiteral("Close this list of keys")},
    };
    return table;
}

QKeySequence ShortcutOf(Command command)
{
    if (command == Command::None)
        return {};
    for (const KeyRow& row : KeyTable()) {
        if (row.command == command)
            return QKeySequence::fromString(row.keys, QKeySequence::PortableText);
    }
    return {};
}

QString HintWithShortcut(const QString& hint, Command command)
{
    const QKeySequence shortcut = ShortcutOf(command);
    if (shortcut.isEmpty())
        return hint;
    return QStringLiteral("%1 (%2)").arg(hint, shortcut.toString(QKeySequence::NativeText));
}

} // namespace app
