#pragma once

#include <QByteArray>
#include <QList>

// What the command line asks for, worked out from its bytes before anything connects to a
// display. Paths stay bytes from the argument to the file system, so a name that is not UTF-8
// still names its file.
namespace app {

struct CommandLine {
    enum class Action {
        Run, // show the window, with path if one was given
        Help, // print the usage and end
        Version, // print the version and end
        BadOption, // an option the program does not know: one line to standard error, exit 2
    };
    Action action = Action::Run;
    QByteArray path; // the first path or URI argument as given; empty: none
    QByteArray badOption; // the unknown option, for its message
};

// arguments without the program's own name. "--help" (or "-h") and "--version" decide at the
// first one seen; an unknown option decides as soon as it is seen; "--" ends the options, and
// "-" alone is a path. Only the first path counts.
CommandLine ParseCommandLine(const QList<QByteArray>& arguments);

// The absolute path a path or URI argument names: a "file:" URI (an empty or "localhost" host)
// with its percent-escapes turned into bytes, or a path, resolved against launchFolder when
// relative. Empty when the argument cannot name a local file (a "file:" URI of another host,
// or the empty text).
QByteArray AbsoluteLaunchPath(const QByteArray& argument, const QByteArray& launchFolder);

// The usage printed for "--help" and the line printed for "--version".
QByteArray UsageText(const QByteArray& programName);
QByteArray VersionText();

} // namespace app
