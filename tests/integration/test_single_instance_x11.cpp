// The real program on an X display with a window manager: one instance per user and display, and
// a later launch bringing it forward. Each test gives the program a temporary home and runtime
// folder; the test of two displays starts its own two X servers and window managers.
#include "app/SingleInstance.h"

#include "../support/CannotRun.h"
#include "../support/ConnectionFlood.h"
#include "X11Rig.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QImage>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using x11::Geometry;
using x11::Ids;
using x11::Tool;
using x11::User;
using x11::VisibleWindowsOf;

// Bottom to top.
QList<qulonglong> Stacking()
{
    // xprop prints the property's name and type, then "window id #" and the ids, so the ids are
    // what follows the first '#'. Without the property there is no '#' and the list is empty. The
    // order is kept: a larger index means a window further up.
    const QString text = Tool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    return Ids(text.section('#', 1));
}

// Returns xprop's whole line, which contains the property's own name whatever the state, so
// callers have to look for the full name of a state such as _NET_WM_STATE_HIDDEN.
QString WmState(qulonglong window, const QString& display = QString())
{
    return Tool("xprop", {"-id", QString::number(window), "_NET_WM_STATE"}, display);
}

} // namespace

class TestSingleInstanceX11 : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<QProcess>> started_;

    // Returns without waiting for the program, so several launches can overlap. An empty display
    // keeps the DISPLAY of the user's environment.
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
        return x11::SettledWindowOf(p->processId(), display);
    }

    // An X server of our own with a window manager; ends with the test. Empty when it cannot start.
    QString StartDisplay() { return x11::StartDisplay(started_); }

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

    void cleanup() { x11::EndAll(started_); }

    void laterLaunchEndsWithoutShowingAnything()
    {
        User user;
        QProcess* first = Launch(user);
        const qulonglong window = WindowOf(first);
        QVERIFY(window);
        const QList<qulonglong> before = Stacking();

        // A folder handed over shows in the running window, in no other.
        LaunchAgainAndExpectItEnds(user, {"--", "/"});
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
        // The minimizing has to have taken effect before the later launch; otherwise the wait for
        // the hidden state to go could pass before the window was ever hidden.
        QTRY_VERIFY_WITH_TIMEOUT(WmState(window).contains("_NET_WM_STATE_HIDDEN"), 10000);

        LaunchAgainAndExpectItEnds(user);

        QTRY_VERIFY_WITH_TIMEOUT(!WmState(window).contains("_NET_WM_STATE_HIDDEN"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(VisibleWindowsOf(first->processId()), QList<qulonglong>{window}, 10000);
        // The window manager may map the window before it has put it back in place, so the
        // geometry is polled as well.
        QTRY_COMPARE_WITH_TIMEOUT(Geometry(window), geometry, 5000);
    }

    // With a picture to show as without one.
    void instanceBehindAnotherWindowComesToTheTop_data()
    {
        QTest::addColumn<bool>("withPicture");
        QTest::newRow("no path") << false;
        QTest::newRow("a picture") << true;
    }
    void instanceBehindAnotherWindowComesToTheTop()
    {
        QFETCH(bool, withPicture);
        QTemporaryDir pictures;
        QStringList args;
        if (withPicture) {
            QImage picture(32, 24, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            QVERIFY(picture.save(pictures.filePath("shown.bmp"), "BMP"));
            args << pictures.filePath("shown.bmp");
        }
        User user, other;
        QProcess* first = Launch(user);
        const qulonglong window = WindowOf(first);
        QVERIFY(window);
        // Another user's instance opens over it, at the same place and size.
        const qulonglong cover = WindowOf(Launch(other));
        QVERIFY(cover);
        QTRY_VERIFY_WITH_TIMEOUT(Stacking().indexOf(cover) > Stacking().indexOf(window), 10000);
        const QRect geometry = Geometry(window);

        LaunchAgainAndExpectItEnds(user, args);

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
        // Confirms the starting point of the test: with no socket file left, the next launch would
        // be an ordinary first one. The file's name is derived from the platform and the display.
        QVERIFY(QFileInfo::exists(user.dir.filePath(
            "run/" + app::InstanceNameFor(app::DisplayKey("xcb", qEnvironmentVariable("DISPLAY"), QString())))));

        QProcess* next = Launch(user);
        QVERIFY(WindowOf(next));
        QCOMPARE(next->state(), QProcess::Running);
        // The new process must also have taken over the role of the instance, not just opened a
        // window: a further launch has to find it and end.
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

    // Ten thousand connections held open at once and closed together, from a process of the same
    // user: the instance, at an ordinary limit of open files, stays alive and a later launch still
    // brings its window back.
    void floodOfConnectionsLeavesTheInstanceAnswering()
    {
        constexpr int kFlood = 10000;
        if (!TConnectionFlood::RaiseOpenFileLimit(kFlood + 1000))
            CANNOT_RUN("the hard limit of open files is too low for the flood");
        User user;
        QProcess* first = Launch(user);
        const qulonglong window = WindowOf(first);
        QVERIFY(window);
        // The program's own limit stays what a desktop session gives.
        rlimit ordinary{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &ordinary), 0);
        ordinary.rlim_cur = 1024;
        QCOMPARE(prlimit(pid_t(first->processId()), RLIMIT_NOFILE, &ordinary, nullptr), 0);
        Tool("xdotool", {"windowminimize", QString::number(window)});
        QTRY_VERIFY_WITH_TIMEOUT(WmState(window).contains("_NET_WM_STATE_HIDDEN"), 10000);

        const QByteArray socketPath = QFile::encodeName(user.dir.filePath(
            "run/" + app::InstanceNameFor(app::DisplayKey("xcb", qEnvironmentVariable("DISPLAY"), QString()))));
        TConnectionFlood flood(socketPath, kFlood);
        QTRY_VERIFY_WITH_TIMEOUT(flood.Done(), 180000);
        const int connected = flood.Connected();
        flood.Close();
        QCOMPARE(connected, kFlood);

        LaunchAgainAndExpectItEnds(user);
        QTRY_VERIFY_WITH_TIMEOUT(!WmState(window).contains("_NET_WM_STATE_HIDDEN"), 10000);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(VisibleWindowsOf(first->processId()), QList<qulonglong>{window});
    }

    // Without a runtime folder the lock and socket go to a temporary folder of the user's own.
    // Someone else made its name first: the launches pass over it to the next name, private to
    // the user, and still meet there; nothing is written into what they passed over.
    void temporaryFolderTakenFirst_data()
    {
        QTest::addColumn<QString>("taken");
        QTest::newRow("folder of another user") << "foreign";
        QTest::newRow("link to another folder") << "link";
    }
    void temporaryFolderTakenFirst()
    {
        QFETCH(QString, taken);
        if (taken == "foreign" && geteuid() != 0)
            CANNOT_RUN("making a folder of another user needs root");
        User user;
        user.env.remove("XDG_RUNTIME_DIR");
        const QString tmp = user.dir.filePath("tmp");
        QVERIFY(QDir().mkpath(tmp));
        QCOMPARE(chmod(QFile::encodeName(tmp).constData(), 01777), 0);
        user.env.insert("TMPDIR", tmp);
        const QString name = tmp + "/glimora-" + QString::number(geteuid());
        QString passedOver = name;
        if (taken == "foreign") {
            QVERIFY(QDir().mkpath(name));
            QCOMPARE(chmod(QFile::encodeName(name).constData(), 0700), 0);
            QCOMPARE(chown(QFile::encodeName(name).constData(), 65534, 65534), 0);
        } else {
            passedOver = user.dir.filePath("elsewhere");
            QVERIFY(QDir().mkpath(passedOver));
            QCOMPARE(chmod(QFile::encodeName(passedOver).constData(), 0700), 0);
            QVERIFY(QFile::link(passedOver, name));
        }

        QProcess* first = Launch(user);
        const qulonglong window = WindowOf(first);
        QVERIFY(window);
        LaunchAgainAndExpectItEnds(user);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(VisibleWindowsOf(first->processId()), QList<qulonglong>{window});

        struct stat st {};
        QCOMPARE(lstat(QFile::encodeName(name + "-1").constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, geteuid());
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        const QString socketName = app::InstanceNameFor(app::DisplayKey("xcb", qEnvironmentVariable("DISPLAY"), QString()));
        QVERIFY(QDir(name + "-1").exists(socketName));
        QCOMPARE(QDir(passedOver).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System), QStringList());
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

// The test process needs no GUI application, since it looks at the display through xdotool and
// xprop. It can therefore start without a display and let initTestCase report that.
QTEST_GUILESS_MAIN(TestSingleInstanceX11)
#include "test_single_instance_x11.moc"
