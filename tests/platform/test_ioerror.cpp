/*
 * Checks the message given for an errno value, and that raising the same value throws an exception
 * with that message and the kind ReadError.
 */
#include "platform/errors/ErrorReport.h"
#include "platform/files/IoError.h"

#include <QtTest>

#include <cerrno>

class TestIoError : public QObject {
    Q_OBJECT
private slots:
    void text_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<QString>("text");
        QTest::newRow("EACCES") << EACCES << "File access denied";
        QTest::newRow("EPERM") << EPERM << "File access denied";
        QTest::newRow("ENOENT") << ENOENT << "Path not found";
        QTest::newRow("ENOTDIR") << ENOTDIR << "Path not found";
        QTest::newRow("EMFILE") << EMFILE << "Too many open files";
        QTest::newRow("ENFILE") << ENFILE << "Too many open files";
        // Codes without a wording of their own show their number, built from the macro because
        // errno values differ between platforms.
        QTest::newRow("EIO") << EIO << QStringLiteral("I/O error %1").arg(EIO);
        QTest::newRow("ELOOP") << ELOOP << QStringLiteral("I/O error %1").arg(ELOOP);
    }
    void text()
    {
        QFETCH(int, err);
        QFETCH(QString, text);
        QCOMPARE(platform::IoErrorText(err), text);
        try {
            platform::RaiseIoError(err);
            // Reached when RaiseIoError returns instead of throwing; without it that case would
            // pass unnoticed.
            QFAIL("no exception");
        } catch (const platform::Exception& error) {
            QCOMPARE(error.Message(), text);
            QCOMPARE(error.Kind(), platform::ErrorKind::ReadError);
        }
    }
};

QTEST_GUILESS_MAIN(TestIoError)
#include "test_ioerror.moc"
