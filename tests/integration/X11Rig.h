#pragma once

// What the tests of the real program on X displays share: the X tools asked for windows and
// their places, a user of its own for each launch, and X servers with a window manager that a
// test starts for itself.

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace x11 {

inline QString Tool(const QString& program, const QStringList& args, const QString& display = QString())
{
    QProcess p;
    if (!display.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
    }
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The numbers of a tool's answer, decimal or hexadecimal.
inline QList<qulonglong> Ids(const QString& text)
{
    QList<qulonglong> ids;
    for (const QString& word : text.split(QRegularExpression("[\\s,]+"), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qulonglong id = word.toULongLong(&ok, 0);
        if (ok)
            ids << id;
    }
    return ids;
}

inline QList<qulonglong> VisibleWindowsOf(qint64 pid, const QString& display = QString())
{
    return Ids(Tool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)}, display));
}

// The window's client area on the screen, without the window manager's frame.
inline QRect Geometry(qulonglong window, const QString& display = QString())
{
    const QString text = Tool("xdotool", {"getwindowgeometry", "--shell", QString::number(window)}, display);
    QMap<QString, int> v;
    for (const QString& line : text.split('\n'))
        v[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    return QRect(v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]);
}

// The process's first visible window once the window manager has placed it (its place holds
// from one look to the next); 0 when none shows.
inline qulonglong SettledWindowOf(qint64 pid, const QString& display = QString())
{
    QList<qulonglong> windows;
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!(windows = VisibleWindowsOf(pid, display)).isEmpty(), 60000); }();
    if (windows.isEmpty())
        return 0;
    QRect last;
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(std::exchange(last, Geometry(windows.first(), display)) == Geometry(windows.first(), display),
            10000);
    }();
    return windows.first();
}

// One user's set-up: a home folder and a private runtime folder.
struct User {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    User()
    {
        QDir(dir.path()).mkpath("home");
        QDir(dir.path()).mkpath("run");
        chmod(QFile::encodeName(dir.filePath("run")).constData(), 0700);
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        env.insert("QT_QPA_PLATFORM", "xcb");
    }
};

// An X server of our own with one screen of the given size, on a free display number (Xvfb
// picks it and tells it on its standard output), with a window manager. Both go into started,
// whose owner ends them. Empty when it cannot start.
inline QString StartDisplay(std::vector<std::unique_ptr<QProcess>>& started, const QString& screen = "1024x768x24")
{
    auto x = std::make_unique<QProcess>();
    x->start("Xvfb", {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
    QString number;
    QDeadlineTimer deadline(15000);
    while (number.isEmpty() && x->state() != QProcess::NotRunning && !deadline.hasExpired()) {
        x->waitForReadyRead(200);
        const QByteArray line = x->peek(64);
        if (line.contains('\n'))
            number = QString::fromLatin1(line.left(line.indexOf('\n'))).trimmed();
    }
    started.push_back(std::move(x));
    if (number.isEmpty())
        return QString();
    const QString display = ":" + number;
    auto wm = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    wm->setProcessEnvironment(env);
    wm->start("openbox", QStringList{});
    started.push_back(std::move(wm));
    // The window manager is up once it names itself on the root window.
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(Tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, display).contains("window id"),
            60000);
    }();
    return display;
}

// Ends what a test started, newest first: the programs, then each display's window manager
// before its server.
inline void EndAll(std::vector<std::unique_ptr<QProcess>>& started)
{
    std::reverse(started.begin(), started.end());
    for (auto& p : started) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    started.clear();
}

} // namespace x11
