// The decoder's confinement, seen from inside by a probe started through the same setup.

#include "../support/CannotRun.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

class TestConfine : public QObject {
    Q_OBJECT

    QTemporaryDir home_{QDir::homePath() + QStringLiteral("/probe-XXXXXX")};

    // The probe's lines and how it ended.
    struct Run {
        QStringList lines;
        int exitCode = -1;
    };
    Run Probe(const QString& mode)
    {
        QProcess probe;
        QStringList arguments{QString::number(::getpid()), home_.filePath(QStringLiteral("secret"))};
        if (!mode.isEmpty())
            arguments << mode;
        probe.start(QStringLiteral(CONFINE_PROBE), arguments);
        if (!probe.waitForFinished(30000))
            return {};
        return {QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts), probe.exitCode()};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        QFile secret(home_.filePath(QStringLiteral("secret")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        QVERIFY(secret.write("mine") == 4);
    }

    // Each attempt is refused, with every layer and where the system refuses namespaces.
    void refused_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("layers");
        QTest::newRow("all layers") << QString() << "layers 1 1 1";
        QTest::newRow("no namespaces") << "no-namespaces"
                                       << "layers 0 1 1";
    }
    void refused()
    {
        QFETCH(QString, mode);
        QFETCH(QString, layers);
        const Run run = Probe(mode);
        QCOMPARE(run.exitCode, 0);
        if (mode.isEmpty() && run.lines.value(0) == QLatin1String("layers 0 1 1"))
            CANNOT_RUN("this system refuses new user namespaces");
        QCOMPARE(run.lines.value(0), layers);
        const QStringList expected{"open-passwd EPERM", "open-home EPERM", "openat-root EPERM",
            "socket-inet EPERM", "socket-unix EPERM", "execve EPERM", "ptrace EPERM"};
        QCOMPARE(run.lines.mid(1), expected);
    }

    // A call on neither list (here a process of its own) kills the process, which its waiter
    // outside reports as the signal.
    void otherCallsKill()
    {
        const Run run = Probe(QStringLiteral("forbidden-call"));
        if (run.lines == QStringList{"layers 0 1 1"})
            CANNOT_RUN("this system refuses new user namespaces");
        QCOMPARE(run.lines, QStringList{"layers 1 1 1"});
        QCOMPARE(run.exitCode, 128 + SIGSYS);
    }
};

QTEST_GUILESS_MAIN(TestConfine)
#include "test_confine.moc"
