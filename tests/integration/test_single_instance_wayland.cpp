// The real program on Wayland: it runs natively on a compositor and draws its window there, a
// later launch on the same compositor ends at once, and a launch on another compositor runs an
// instance of its own. Each test starts its own headless westons (pixman renderer, so the output
// holds real pixels) in a runtime folder of its own, under socket names of its own, and stops
// them afterwards; it never talks to a compositor it did not start.
//
// What the compositor shows is read through weston's own debug tools, which `--debug` enables
// for the compositors started here only: the scene graph names each window with the process that
// owns it and the part of it that is opaque (the client area, without Qt's decorations), and the
// screenshooter copies the output's pixels.
#include "app/SingleInstance.h"

#include "../support/CannotRun.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

namespace {

// A window on a compositor, as its scene graph shows it.
struct View {
    qint64 pid = 0;
    QRect opaque; // in output coordinates
};

// The environment of one user's session: a home and a private runtime folder, which also holds
// the sockets of the compositors the test starts.
struct Session {
    QTemporaryDir dir;
    QString home = dir.filePath("home");
    QString runtime = dir.filePath("run");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    Session()
    {
        QDir().mkpath(home);
        QDir().mkpath(runtime);
        chmod(QFile::encodeName(runtime).constData(), 0700);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_SESSION_TYPE",
                 "QT_QPA_PLATFORM", "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
            env.remove(name);
        env.insert("HOME", home);
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
    }
    QProcessEnvironment On(const QString& socket) const
    {
        QProcessEnvironment e = env;
        e.insert("WAYLAND_DISPLAY", socket);
        return e;
    }
};

// Runs a weston tool against the compositor on socket; its standard output.
QByteArray Tool(const Session& session, const QString& socket, const QString& program, const QStringList& args,
    const QString& folder = QString())
{
    QProcess p;
    p.setProcessEnvironment(session.On(socket));
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, args);
    if (!p.waitForFinished(10000))
        p.kill();
    p.waitForFinished(1000);
    return p.readAllStandardOutput();
}

// The program's windows on the compositor: each top-level "Glimora" window with its owner.
QList<View> Windows(const Session& session, const QString& socket)
{
    const QString graph = QString::fromUtf8(Tool(session, socket, "weston-debug", {"scene-graph"}));
    static const QRegularExpression window(
        "role xdg_toplevel, PID (\\d+),[^\\n]*top-level window 'Glimora'[^\\n]*\\n"
        "(?:[^\\n]*\\n)*?\\s*\\[opaque: \\((-?\\d+), (-?\\d+)\\) -> \\((-?\\d+), (-?\\d+)\\)\\]");
    QList<View> views;
    for (auto it = window.globalMatch(graph); it.hasNext();) {
        const auto m = it.next();
        const QPoint topLeft(m.captured(2).toInt(), m.captured(3).toInt());
        const QPoint end(m.captured(4).toInt(), m.captured(5).toInt());
        views << View{m.captured(1).toLongLong(), QRect(topLeft, end - QPoint(1, 1))};
    }
    return views;
}

QList<qint64> Owners(const QList<View>& views)
{
    QList<qint64> pids;
    for (const View& v : views)
        pids << v.pid;
    return pids;
}

// What the compositor's output shows now.
QImage Screenshot(const Session& session, const QString& socket)
{
    QTemporaryDir folder;
    Tool(session, socket, "weston-screenshooter", {}, folder.path());
    const QStringList shots = QDir(folder.path()).entryList({"*.png"}, QDir::Files);
    return shots.isEmpty() ? QImage() : QImage(folder.filePath(shots.first())).convertToFormat(QImage::Format_RGB32);
}

// Whether the program has drawn its window into area: unlike the desktop's patterned background
// seen there before (nearly every pixel differs), with drawn detail (text, icons: many colours)
// and its flat picture panel (one colour covers a large part).
bool Drawn(const QImage& before, const QImage& now, const QRect& area, QString& why)
{
    if (now.isNull() || !now.rect().contains(area) || area.isEmpty()) {
        why = "no screenshot of the window";
        return false;
    }
    qsizetype changed = 0;
    std::unordered_map<QRgb, qsizetype> colours;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = now.pixel(x, y);
            ++colours[pixel];
            changed += pixel != before.pixel(x, y);
        }
    qsizetype commonest = 0;
    for (const auto& [colour, count] : colours)
        commonest = std::max(commonest, count);
    const qsizetype all = qsizetype(area.width()) * area.height();
    why = QString("%1% of the window's pixels changed, %2 colours, the commonest covering %3%")
              .arg(changed * 100 / all)
              .arg(colours.size())
              .arg(commonest * 100 / all);
    return changed * 10 >= all * 9 && colours.size() >= 16 && commonest * 4 >= all;
}

} // namespace

class TestSingleInstanceWayland : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<QProcess>> programs_;
    std::vector<std::unique_ptr<QProcess>> compositors_;

    QProcess* Launch(const Session& session, const QString& socket, const QProcessEnvironment& extra = {},
        const QStringList& arguments = {})
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = session.On(socket);
        env.insert(extra);
        p->setProcessEnvironment(env);
        p->start(GLIMORA_BINARY, arguments);
        programs_.push_back(std::move(p));
        return programs_.back().get();
    }

    // A headless weston of our own on socket (a name in the session's runtime folder), up once
    // the socket is there; false, with its log shown, when it does not start.
    bool StartCompositor(const Session& session, const QString& socket)
    {
        const QString log = session.dir.filePath(socket + ".log");
        auto w = std::make_unique<QProcess>();
        w->setProcessEnvironment(session.env);
        w->setProcessChannelMode(QProcess::MergedChannels);
        w->setStandardOutputFile(log);
        w->start("weston", {"--backend=headless-backend.so", "--use-pixman", "--socket=" + socket, "--no-config", "--debug", "--width=1024", "--height=768", "--idle-time=0"});
        QProcess* weston = w.get();
        compositors_.push_back(std::move(w));
        const QString path = session.runtime + "/" + socket;
        QDeadlineTimer deadline(30000);
        while (!QFileInfo::exists(path) && weston->state() != QProcess::NotRunning && !deadline.hasExpired())
            weston->waitForFinished(50); // returns as soon as it ends, else after 50 ms
        if (QFileInfo::exists(path) && weston->state() == QProcess::Running)
            return true;
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        qWarning("weston's log:\n%s", f.readAll().constData());
        return false;
    }

    // The instance's window, once the compositor shows it drawn; the screenshot `before` shows the
    // output as it was before the launch.
    View DrawnWindowOf(const Session& session, const QString& socket, QProcess* p, const QImage& before)
    {
        View view;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(Owners(Windows(session, socket)).contains(p->processId()), 60000);
        }();
        for (const View& v : Windows(session, socket))
            if (v.pid == p->processId())
                view = v;
        QString why;
        [&] { QTRY_VERIFY2_WITH_TIMEOUT(Drawn(before, Screenshot(session, socket), view.opaque, why), qPrintable(why), 30000); }();
        return view;
    }

    // A later launch: it ends with exit code 0, says nothing and shows no window.
    void LaunchAgainAndExpectItEnds(const Session& session, const QString& socket, const QProcessEnvironment& extra = {},
        const QStringList& arguments = {})
    {
        const QList<qint64> before = Owners(Windows(session, socket));
        QProcess* p = Launch(session, socket, extra, arguments);
        QVERIFY2(p->waitForFinished(15000), "a later launch did not end");
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        QCOMPARE(p->readAllStandardError(), QByteArray());
        QCOMPARE(Owners(Windows(session, socket)), before);
    }

private slots:
    void initTestCase()
    {
        for (const char* tool : {"weston", "weston-debug", "weston-screenshooter"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                CANNOT_RUN(qPrintable(QString("%1 is missing: scripts/deps installs weston").arg(tool)));
    }

    void cleanup()
    {
        for (auto& p : programs_)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        programs_.clear();
        // A compositor ends its own helper clients (the desktop shell) when asked to end.
        for (auto& w : compositors_)
            if (w->state() != QProcess::NotRunning) {
                w->terminate();
                if (!w->waitForFinished(10000)) {
                    w->kill();
                    w->waitForFinished(5000);
                }
            }
        compositors_.clear();
    }

    // Natively on Wayland, whether the platform is named or left to Qt's choice for a Wayland
    // session; the window shows drawn.
    void startsAndDraws_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("named") << QString("wayland");
        QTest::newRow("default") << QString();
    }
    void startsAndDraws()
    {
        QFETCH(QString, platform);
        Session session;
        QVERIFY2(StartCompositor(session, "glimora-test-a"), "weston did not start");
        const QImage before = Screenshot(session, "glimora-test-a");
        QVERIFY2(!before.isNull(), "weston-screenshooter took no screenshot");

        QProcessEnvironment extra;
        if (!platform.isEmpty()) {
            extra.insert("QT_QPA_PLATFORM", platform);
        } else {
            // A Wayland session with an X display beside it (XWayland), here one that is not
            // there: a program that took X11 would not start.
            extra.insert("XDG_SESSION_TYPE", "wayland");
            extra.insert("DISPLAY", ":65534");
        }
        QProcess* first = Launch(session, "glimora-test-a", extra);
        const View view = DrawnWindowOf(session, "glimora-test-a", first, before);
        QVERIFY(!view.opaque.isEmpty());
        QCOMPARE(first->state(), QProcess::Running);
        // It holds the instance of that compositor's display.
        QVERIFY(QFileInfo::exists(session.runtime + "/" + app::InstanceNameFor("wayland/glimora-test-a")));
    }

    // A later launch on the same compositor ends at once, whether or not its launcher gave it an
    // activation token, and the instance goes on with its one window.
    void laterLaunchOnTheSameCompositorEnds()
    {
        Session session;
        QVERIFY2(StartCompositor(session, "glimora-test-a"), "weston did not start");
        const QImage before = Screenshot(session, "glimora-test-a");
        QProcess* first = Launch(session, "glimora-test-a");
        DrawnWindowOf(session, "glimora-test-a", first, before);

        LaunchAgainAndExpectItEnds(session, "glimora-test-a");
        QProcessEnvironment token;
        token.insert("XDG_ACTIVATION_TOKEN", "glimora-test-token");
        LaunchAgainAndExpectItEnds(session, "glimora-test-a", token);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(Owners(Windows(session, "glimora-test-a")), QList<qint64>{first->processId()});
    }

    // A picture handed to the running instance: its window shows it, the launch ends.
    void laterLaunchHandsOverItsPicture()
    {
        Session session;
        QVERIFY2(StartCompositor(session, "glimora-test-a"), "weston did not start");
        const QImage before = Screenshot(session, "glimora-test-a");
        QProcess* first = Launch(session, "glimora-test-a");
        const View view = DrawnWindowOf(session, "glimora-test-a", first, before);

        const QString picture = session.dir.filePath("solid.bmp");
        QImage solid(200, 150, QImage::Format_RGB32);
        solid.fill(QColor(0xff, 0x00, 0xff));
        QVERIFY(solid.save(picture, "BMP"));
        QProcessEnvironment token;
        token.insert("XDG_ACTIVATION_TOKEN", "glimora-test-token");
        LaunchAgainAndExpectItEnds(session, "glimora-test-a", token, {picture});
        const auto shown = [&] {
            const QImage now = Screenshot(session, "glimora-test-a");
            qsizetype magenta = 0;
            for (int y = view.opaque.top(); y <= view.opaque.bottom() && y < now.height(); ++y)
                for (int x = view.opaque.left(); x <= view.opaque.right() && x < now.width(); ++x)
                    magenta += now.pixel(x, y) == qRgb(0xff, 0x00, 0xff);
            return magenta;
        };
        QTRY_COMPARE_WITH_TIMEOUT(shown(), qsizetype(200 * 150), 30000);
        QCOMPARE(Owners(Windows(session, "glimora-test-a")), QList<qint64>{first->processId()});
    }

    // One user on two compositors: an instance on each; a later launch ends on the one it names.
    void eachCompositorHasItsOwnInstance()
    {
        Session session;
        QVERIFY2(StartCompositor(session, "glimora-test-a"), "weston did not start");
        QVERIFY2(StartCompositor(session, "glimora-test-b"), "the second weston did not start");
        const QImage beforeA = Screenshot(session, "glimora-test-a"), beforeB = Screenshot(session, "glimora-test-b");
        QProcess* onA = Launch(session, "glimora-test-a");
        QProcess* onB = Launch(session, "glimora-test-b");
        DrawnWindowOf(session, "glimora-test-a", onA, beforeA);
        DrawnWindowOf(session, "glimora-test-b", onB, beforeB);
        QCOMPARE(Owners(Windows(session, "glimora-test-a")), QList<qint64>{onA->processId()});
        QCOMPARE(Owners(Windows(session, "glimora-test-b")), QList<qint64>{onB->processId()});

        LaunchAgainAndExpectItEnds(session, "glimora-test-b");
        LaunchAgainAndExpectItEnds(session, "glimora-test-a");
        QCOMPARE(onA->state(), QProcess::Running);
        QCOMPARE(onB->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstanceWayland)
#include "test_single_instance_wayland.moc"
