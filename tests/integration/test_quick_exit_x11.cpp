// The real program on an X display: closing its window ends the process at once even while a
// worker thread is stuck in a read that nothing can interrupt, and the next launch shows its
// window. The stuck read comes from a small library preloaded into the program (stall_reads.c):
// reads of one file block for good, as on a hung network mount, while the program itself is the
// one that ships.
#include "../support/CannotRun.h"
#include "../support/JpegEncode.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

QString VisibleWindowOf(qint64 pid)
{
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid), "--name", "^Glimora$"});
    search.waitForFinished(10000);
    return QString::fromLatin1(search.readAllStandardOutput()).section('\n', 0, 0).trimmed();
}

} // namespace

class TestQuickExitX11 : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QProcessEnvironment env_ = QProcessEnvironment::systemEnvironment();

    // A launch whose home folder, and so its start folder, holds the pictures.
    void Launch(QProcess& p, const QProcessEnvironment& env)
    {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(GLIMORA_BINARY, QStringList{});
        QVERIFY(p.waitForStarted(10000));
    }

    QString WindowOf(const QProcess& p)
    {
        QString window;
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!(window = VisibleWindowOf(p.processId())).isEmpty(), 60000); }();
        return window;
    }

private slots:
    void initTestCase()
    {
        NEED_DISPLAY_AND_TOOLS("xdotool", "wmctrl");
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkpath("home") && QDir(dir_.path()).mkpath("run"));
        QCOMPARE(::chmod(QFile::encodeName(dir_.filePath("run")).constData(), 0700), 0);
        env_.insert("HOME", dir_.filePath("home"));
        env_.insert("XDG_RUNTIME_DIR", dir_.filePath("run"));
        env_.insert("QT_QPA_PLATFORM", "xcb");
        // The first row of the list is decoded ahead of its selection: its read is the stuck one.
        QImage flat(64, 48, QImage::Format_RGB888);
        flat.fill(Qt::darkCyan);
        QFile picture(dir_.filePath("home/stall.jpg"));
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.write(glimora_test::EncodeJpeg(flat, 90));
    }

    void closingEndsTheProcessWhateverAWorkerWaitsFor()
    {
        const QString notice = dir_.filePath("stalled");
        QProcessEnvironment stalling = env_;
        stalling.insert("LD_PRELOAD", STALL_READS_LIBRARY);
        stalling.insert("STALL_READS_NAME", "stall.jpg");
        stalling.insert("STALL_READS_NOTICE", notice);
        // A sanitizer build's runtime wants to be the first library; the preloaded one is not.
        stalling.insert("ASAN_OPTIONS", stalling.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        QProcess stuck;
        Launch(stuck, stalling);
        const QString window = WindowOf(stuck);
        QVERIFY(!window.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(notice), 30000);

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(QProcess::execute("wmctrl", {"-i", "-c", window}), 0);
        // Bounded well below forever but loosely, for a busy machine: the program's own bound
        // is half a second after the window has gone.
        const bool ended = stuck.waitForFinished(3000);
        qInfo("the process ended %lld ms after the close request", qlonglong(clock.elapsed()));
        if (!ended) {
            stuck.kill();
            stuck.waitForFinished(5000);
        }
        QVERIFY2(ended, "the process outlived its window");
        QCOMPARE(stuck.exitStatus(), QProcess::NormalExit);
        QCOMPARE(stuck.exitCode(), 0);

        // The lock is free: the next launch is the instance and shows its window.
        QProcess next;
        Launch(next, env_);
        QVERIFY(!WindowOf(next).isEmpty());
        QCOMPARE(next.state(), QProcess::Running);
        QCOMPARE(QProcess::execute("wmctrl", {"-i", "-c", VisibleWindowOf(next.processId())}), 0);
        QVERIFY(next.waitForFinished(10000));
        QCOMPARE(next.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestQuickExitX11)
#include "test_quick_exit_x11.moc"
