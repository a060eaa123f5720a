/*
 * Turns launch arguments into an action and a path by working on bytes alone, without touching the
 * file system. The parser keeps the path argument exactly as given; making it absolute is a
 * separate step that needs the folder the program was launched from. An empty result from that
 * step means the argument names no local file, so callers must check for it.
 */
#include "app/CommandLine.h"

namespace app {

CommandLine ParseCommandLine(const QList<QByteArray>& arguments)
{
    CommandLine result;
    bool options = true;
    for (const QByteArray& argument : arguments) {
        if (options && argument == "--") {
            options = false;
            continue;
        }
        if (options && argument.size() > 1 && argument.startsWith('-')) {
            if (argument == "--help" || argument == "-h")
                result.action = CommandLine::Action::Help;
            else if (argument == "--version")
                result.action = CommandLine::Action::Version;
            else {
                result.action = CommandLine::Action::BadOption;
                result.badOption = argument;
            }
            // Returning here ends the scan but keeps a path already found: "a.jpg --help" gives
            // Help with path "a.jpg".
            return result;
        }
        // An empty argument leaves the path empty, so the next argument still counts as the first.
        if (result.path.isEmpty())
            result.path = argument;
    }
    return result;
}

QByteArray AbsoluteLaunchPath(const QByteArray& argument, const QByteArray& launchFolder)
{
    QByteArray path = argument;
    if (argument.left(5).toLower() == "file:") {
        QByteArray rest = argument.mid(5);
        if (rest.startsWith("//")) {
            const qsizetype slash = rest.indexOf('/', 2);
            // For "//localhost/a.png" slash is 11, so mid(2, 9) gives "localhost"; without a
            // further slash, -1 takes everything to the end.
            const QByteArray host = rest.mid(2, slash < 0 ? -1 : slash - 2);
            if (!host.isEmpty() && host.toLower() != "localhost")
                return {};
            rest = slash < 0 ? QByteArray("/") : rest.mid(slash);
        }
        // A query or fragment is no part of a file's name; a literal one is written %3F / %23.
        const qsizetype end = rest.indexOf('?') >= 0 ? rest.indexOf('?') : rest.indexOf('#');
        if (end >= 0)
            rest.truncate(end);
        // Decoding comes after the cut, so an escaped mark survives: "/a%23b.png" becomes
        // "/a#b.png".
        path = QByteArray::fromPercentEncoding(rest);
        if (!path.startsWith('/'))
            return {};
    }
    // Percent-decoding can produce a zero byte from "%00", which would end the name early in a C
    // file call.
    if (path.isEmpty() || path.contains('\0'))
        return {};
    if (path.startsWith('/'))
        return path;
    // The test avoids a doubled slash when the folder is "/"; "." and ".." parts stay in the path
    // as they are.
    return (launchFolder.endsWith('/') ? launchFolder : launchFolder + '/') + path;
}

QByteArray UsageText(const QByteArray& programName)
{
    return "Usage: " + programName + " [OPTION]... [--] [PATH|URI]...\n"
                                     "Browse folders and preview, zoom and print pictures.\n"
                                     "\n"
                                     "A picture opens its folder with the picture selected and shown; a folder opens with\n"
                                     "nothing selected. Only the first PATH counts; file:// URIs are taken as file managers\n"
                                     "pass them. When Glimora already runs on this display, its window shows the picture\n"
                                     "and comes forward, and this launch ends at once.\n"
                                     "\n"
                                     "  -h, --help     print this help and end\n"
                                     "      --version  print the version and end\n"
                                     "      --         end the options: every later argument is a PATH\n";
}

QByteArray VersionText() { return "Glimora " GLIMORA_VERSION "\n"; }

} // namespace app
