// The real program on an X display with a window manager: one instance per user and display, and
// a later launch bringing it forward. Each test gives the program a temporary home and runtime
// folder; the test of two displays starts its own two X servers and window managers.
#include "app/SingleInstance.h"

#include "../support/CannotRun.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

QString Tool(const QString& program, const QStringList& args, const QString& display = QString())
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

QList<qulonglong> Ids(const QString& text)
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

QList<qulonglong> VisibleWindowsOf(qint64 pid, const QString& display = QString())
{
    return Ids(Tool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)}, display));
}

// Bottom to top.
QList<qulonglong> Stacking()
{
    const QString text = Tool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    return Ids(text.section('#', 1));
}

QString WmState(qulonglong window, const QString& display = QString())
{
    return Tool("xprop", {"-id", QString::number(window), "_NET_WM_STATE"}, display);
}

QRect Geometry(qulonglong window, const QString& display = QString())
{
    const QString text = Tool("xdotool", {"getwindowgeometry", "--shell", QString::number(window)}, display);
    QMap<QString, int> v;
    for (const QString& line : text.split('\n'))
        v[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    return QRect(v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]);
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

} // namespace

class TestSingleInstanceX11 : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<QProcess>> started_;

    QProcess* Launch(const User& user, const QStringList& args = {}, const QString& display = QString())
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = user.env;
        if (!display.isEmpty())
            env.insert("DISPLAY", display);
        p->setProcessEnvironment(env);
        p->start(GLIMORA_BINARY, args);
        started_.push_back(std::move(p));
        return started_.back().get();
    }

    // The instance's main window, once it is shown.
    qulonglong WindowOf(QProcess* p, const QString& display = QString())
    {
        QList<qulonglong> windows;
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!(windows = VisibleWindowsOf(p->processId(), display)).isEmpty(), 60000); }();
        if (windows.isEmpty())
            return 0;
        // Settled: the window manager has placed it.
        QRect last;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(
                std::exchange(last, Geometry(windows.first(), display)) == Geometry(windows.first(), display), 10000);
        }();
        return windows.first();
    }

    // An X server of our own on a free display number (Xvfb picks it and tells it on its
    // standard output) with a window manager; ends with the test. Empty when it cannot start.
    QString StartDisplay()
    {
        auto x = std::make_unique<QProcess>();
        x->start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        QString number;
        QDeadlineTimer deadline(15000);
        while (number.isEmpty() && x->state() != QProcess::NotRunning && !deadline.hasExpired()) {
            x->waitForReadyRead(200);
            const QByteArray line = x->peek(64);
            if (line.contains('\n'))
                number = QString::fromLatin1(line.left(line.indexOf('\n'))).trimmed();
        }
        started_.push_back(std::move(x));
        if (number.isEmpty())
            return QString();
        const QString display = ":" + number;
        auto wm = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        wm->setProcessEnvironment(env);
        wm->start("openbox", QStringList{});
        started_.push_back(std::move(wm));
        // The window manager is up once it names itself on the root window.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(Tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, display).contains("window id"),
                                     60000);
        }();
        return display;
    }

    // A later launch for the same user: it ends with exit code 0 and says nothing.
    void LaunchAgainAndExpectItEnds(const User& user, const QStringList& args = {},
                                    const QString& display = QString())
    {
        QProcess* p = Launch(user, args, display);
        QVERIFY2(p->waitForFinished(15000), "a later launch did not end");
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        QCOMPARE(p->readAllStandardError(), QByteArray());
    }

private slots:
    void initTestCase()
    {
        NEED_DISPLAY_AND_TOOLS("xdotool", "xprop");
    }

    void cleanup()
    {
        // Newest first: the programs, then each display's window manager before its server.
        std::reverse(started_.begin(), started_.end());
        for (auto& p : started_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        started_.clear();
    }

    void laterLaunchEndsWithoutShowingAnything()
    {
        User user;
        QProcess* first = Launch(user);
        const qulonglong window = WindowOf(first);
        QVERIFY(window);
        const QList<qulonglong> before = Stacking();

        LaunchAgainAndExpectItEnds(user, {"--some", "argument"});
        // The same display with its screen named is the same display.
        LaunchAgainAndExpectItEnds(user, {}, qEnvironmentVariable("DISPLAY").section('.', 0, 0) + ".0");

        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(VisibleWindowsOf(first->processId()), QList<qulonglong>{window});
        for (qulonglong w : Stacking())
            QVERIFY2(before.contains(w), "a new window appeared");
    }

    void minimizedInstanceIsRestored()
    {
        User user;
        QProcess* first = Launch(user);
        const qulonglong window = WindowOf(first);
        QVERIFY(window);
        const QRect geometry = Geometry(window);
        Tool("xdotool", {"windowminimize", QString::number(window)});
        QTRY_VERIFY_WITH_TIMEOUT(WmState(window).contains("_NET_WM_STATE_HIDDEN"), 10000);

        LaunchAgainAndExpectItEnds(user);

        QTRY_VERIFY_WITH_TIMEOUT(!WmState(window).contains("_NET_WM_STATE_HIDDEN"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(VisibleWindowsOf(first->processId()), QList<qulonglong>{window}, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(Geometry(window), geometry, 5000);
    }

    void instanceBehindAnotherWindowComesToTheTop()
    {
        User user, other;
        QProcess* first = Launch(user);
        const qulonglong window = WindowOf(first);
        QVERIFY(window);
        // Another user's instance opens over it, at the same place and size.
        const qulonglong cover = WindowOf(Launch(other));
        QVERIFY(cover);
        QTRY_VERIFY_WITH_TIMEOUT(Stacking().indexOf(cover) > Stacking().indexOf(window), 10000);
        const QRect geometry = Geometry(window);

        LaunchAgainAndExpectItEnds(user);

        QTRY_VERIFY_WITH_TIMEOUT(Stacking().indexOf(window) > Stacking().indexOf(cover), 10000);
        QCOMPARE(Geometry(window), geometry);
        QVERIFY(!WmState(window).contains("_NET_WM_STATE_ABOVE"));
        // Not kept above: the other window can come over it again.
        Tool("xdotool", {"windowraise", QString::number(cover)});
        QTRY_VERIFY_WITH_TIMEOUT(Stacking().indexOf(cover) > Stacking().indexOf(window), 10000);
    }

    void killedInstanceDoesNotBlockTheNextLaunch()
    {
        User user;
        QProcess* first = Launch(user);
        QVERIFY(WindowOf(first));
        first->kill(); // SIGKILL: the socket file stays behind
        QVERIFY(first->waitForFinished(5000));
        QVERIFY(QFileInfo::exists(user.dir.filePath(
            "run/" + app::InstanceNameFor(app::DisplayKey("xcb", qEnvironmentVariable("DISPLAY"), QString())))));

        QProcess* next = Launch(user);
        QVERIFY(WindowOf(next));
        QCOMPARE(next->state(), QProcess::Running);
        LaunchAgainAndExpectItEnds(user);
        QCOMPARE(next->state(), QProcess::Running);
    }

    // One user on two displays: an instance on each at once; a later launch on a display restores
    // that display's window only.
    void oneInstancePerDisplay()
    {
        NEED_TOOLS("Xvfb", "openbox");
        const QString a = StartDisplay(), b = StartDisplay();
        QVERIFY2(!a.isEmpty() && !b.isEmpty(), "Xvfb did not start");
        QVERIFY(a != b);
        User user;
        QProcess* onA = Launch(user, {}, a);
        QProcess* onB = Launch(user, {}, b);
        const qulonglong windowA = WindowOf(onA, a), windowB = WindowOf(onB, b);
        QVERIFY(windowA && windowB);
        QCOMPARE(onA->state(), QProcess::Running);
        QCOMPARE(onB->state(), QProcess::Running);

        Tool("xdotool", {"windowminimize", QString::number(windowA)}, a);
        Tool("xdotool", {"windowminimize", QString::number(windowB)}, b);
        QTRY_VERIFY_WITH_TIMEOUT(WmState(windowA, a).contains("_NET_WM_STATE_HIDDEN"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(WmState(windowB, b).contains("_NET_WM_STATE_HIDDEN"), 10000);

        LaunchAgainAndExpectItEnds(user, {}, a + ".0");
        QTRY_VERIFY_WITH_TIMEOUT(!WmState(windowA, a).contains("_NET_WM_STATE_HIDDEN"), 10000);
        QVERIFY(WmState(windowB, b).contains("_NET_WM_STATE_HIDDEN"));

        LaunchAgainAndExpectItEnds(user, {}, b);
        QTRY_VERIFY_WITH_TIMEOUT(!WmState(windowB, b).contains("_NET_WM_STATE_HIDDEN"), 10000);
        QCOMPARE(onA->state(), QProcess::Running);
        QCOMPARE(onB->state(), QProcess::Running);
    }

    void simultaneousLaunchesLeaveOneInstance()
    {
        User user;
        QList<QProcess*> launches;
        for (int i = 0; i < 5; ++i)
            launches << Launch(user);
        int ended = 0;
        QTRY_COMPARE_WITH_TIMEOUT(
            (ended = int(std::count_if(launches.begin(), launches.end(),
                                       [](QProcess* p) { return p->state() == QProcess::NotRunning; }))),
            4, 20000);
        QProcess* instance = nullptr;
        for (QProcess* p : launches) {
            if (p->state() == QProcess::NotRunning) {
                QCOMPARE(p->exitStatus(), QProcess::NormalExit);
                QCOMPARE(p->exitCode(), 0);
            } else {
                instance = p;
            }
        }
        QVERIFY(instance);
        QVERIFY(WindowOf(instance));
        // The one left goes on as the instance: a later launch hands over to it and ends.
        LaunchAgainAndExpectItEnds(user);
        QCOMPARE(instance->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstanceX11)
#include "test_single_instance_x11.moc"
