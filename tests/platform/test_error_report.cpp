/*
 * Checks how errors are worded, reported and carried from one place to another. An exception
 * thrown inside Guarded ends up as a caption and a text in a sink, while Failure holds a caught
 * exception as a value that can be thrown again later. The title and the sinks are shared by the
 * whole process, so tests that install a sink take it out again at the end.
 */
#include "platform/errors/ErrorReport.h"

#include <QtTest>

#include <new>

class TestErrorReport : public QObject {
    Q_OBJECT
private slots:
    void title_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/usr/bin/glimora"
                               << "glimora";
        // The first letter stays and the other capitals turn small; the row above shows that a
        // small first letter is not raised.
        QTest::newRow("capitals") << "/opt/GLIMORA.EXE"
                                  << "Glimora";
        // The name is cut at the first dot, not the last, so "Viewer" goes too.
        QTest::newRow("first dot") << "/x/My.Viewer.bin"
                                   << "My";
    }
    void title()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(platform::ApplicationTitleFromPath(path), title);
    }

    void fullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // A stop is added after a letter or a digit. A closing parenthesis or an existing stop
        // ends the text as it is, and an empty message stays empty instead of becoming a lone
        // stop.
        QTest::newRow("letter") << "There is no default printer currently selected"
                                << "There is no default printer currently selected.";
        QTest::newRow("paren") << "Unknown picture file extension (.tif)"
                               << "Unknown picture file extension (.tif)";
        QTest::newRow("digit") << "JPEG error #53"
                               << "JPEG error #53.";
        QTest::newRow("stop") << "Done."
                              << "Done.";
        QTest::newRow("empty") << ""
                               << "";
    }
    void fullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(platform::ReportText(message), shown);
    }

    void guardedReportsAndGoesOn()
    {
        QStringList seen;
        platform::SetApplicationTitle(QStringLiteral("glimora"));
        platform::SetErrorSink([&](const QString& caption, const QString& text) { seen << caption + "|" + text; });
        // An exception that got out of Guarded would end this test, so reaching the next statement
        // is part of the check.
        platform::Guarded([] { throw platform::Exception(QStringLiteral("Printing in progress")); });
        platform::Guarded([] { throw platform::EAbort(); });
        platform::Guarded([] { throw std::bad_alloc(); });
        // Three throws but two reports: EAbort ends the work silently. The bad_alloc has its own
        // wording replaced by "Out of memory", and both texts gain a full stop.
        QCOMPARE(seen, QStringList({"glimora|Printing in progress.", "glimora|Out of memory."}));
        platform::SetErrorSink({});
    }

    // A failure crosses a thread as a value and is thrown again as what it was.
    void failureKeepsKindAndText_data()
    {
        // Selects the throw in the test's switch: 0 to 3 are its cases and 4 falls to default.
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("ours") << 0 << int(platform::ErrorKind::CannotOpen) << QStringLiteral("Cannot open file a.jpg");
        QTest::newRow("out of memory") << 1 << int(platform::ErrorKind::OutOfMemory) << QStringLiteral("Out of memory");
        QTest::newRow("bad_alloc") << 2 << int(platform::ErrorKind::OutOfMemory) << QStringLiteral("Out of memory");
        QTest::newRow("abort") << 3 << int(platform::ErrorKind::Aborted) << QStringLiteral("Operation aborted");
        // An exception from outside the platform code becomes General and keeps its what() text.
        QTest::newRow("foreign") << 4 << int(platform::ErrorKind::General) << QStringLiteral("odd");
    }
    void failureKeepsKindAndText()
    {
        QFETCH(int, which);
        QFETCH(int, kind);
        QFETCH(QString, message);
        platform::Failure failure;
        try {
            // Only case 0 throws the message from the row. The others bring their own text, so for
            // them the column is purely the expected result and must match, as with "odd".
            switch (which) {
            case 0: throw platform::Exception(message, platform::ErrorKind::CannotOpen);
            case 1: throw platform::EOutOfMemory();
            case 2: throw std::bad_alloc();
            case 3: throw platform::EAbort();
            default: throw std::runtime_error("odd");
            }
        } catch (const std::exception& error) {
            // The exception arrives as a plain std::exception, so Of has to work out the kind from
            // the object itself.
            failure = platform::Failure::Of(error);
        }
        QVERIFY(failure);
        QCOMPARE(int(failure.kind), kind);
        QCOMPARE(failure.message, message);
        try {
            failure.Throw();
        } catch (const platform::Exception& again) {
            QCOMPARE(int(again.Kind()), kind);
            QCOMPARE(again.Message(), message);
            // Tested in both directions: an Aborted failure must come back as EAbort, so that
            // handlers catching that type still see it, and no other kind may.
            QCOMPARE(dynamic_cast<const platform::EAbort*>(&again) != nullptr, kind == int(platform::ErrorKind::Aborted));
        }
        // A failure made without an error tests as false, which lets the type also stand for
        // "nothing went wrong".
        QVERIFY(!platform::Failure{});
    }

    // The detail crosses with the failure as a field of its own, the message left as it is, and
    // reaches the default report beside the message.
    void detailTravelsWithTheFailure_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("bad picture") << int(platform::ErrorKind::BadPicture) << QStringLiteral("JPEG error #53");
        QTest::newRow("out of memory") << int(platform::ErrorKind::OutOfMemory) << QStringLiteral("Out of memory");
    }
    void detailTravelsWithTheFailure()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        const QString detail = QStringLiteral("big.jpg: odd");
        platform::Failure failure;
        try {
            // EOutOfMemory takes a detail but no message, so the row's message has to equal the
            // text it sets itself.
            if (kind == int(platform::ErrorKind::OutOfMemory))
                throw platform::EOutOfMemory(detail);
            throw platform::Exception(message, platform::ErrorKind(kind), detail);
        } catch (const std::exception& error) {
            failure = platform::Failure::Of(error);
        }
        QCOMPARE(failure.message, message);
        QCOMPARE(failure.detail, detail);
        QStringList seen;
        // Unlike the sink set by SetErrorSink, this one receives the detail as a third argument.
        platform::SetDefaultErrorSink([&](const QString&, const QString& text, const QString& shownDetail) {
            seen << text + "|" + shownDetail;
        });
        platform::Guarded([&] { failure.Throw(); });
        platform::SetDefaultErrorSink({});
        // The stored message has no added stop, the shown one does: "JPEG error #53" is reported
        // as "JPEG error #53." with "big.jpg: odd" beside it, unchanged.
        QCOMPARE(seen, QStringList{platform::ReportText(message) + "|" + detail});
    }

    void fileDetail_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("detail");
        // The reason now follows a file name and a colon, so its capital is lowered: "Not" becomes
        // "not".
        QTest::newRow("sentence") << "Not a JPEG file: starts with 0x54 0x68"
                                  << "notes.jpg: not a JPEG file: starts with 0x54 0x68";
        // "JPEG" is a word in capitals, not a sentence start, and must not become "jPEG".
        QTest::newRow("word in capitals") << "JPEG datastream contains no image"
                                          << "notes.jpg: JPEG datastream contains no image";
        // Without a reason the name stands alone, with no colon after it.
        QTest::newRow("none") << ""
                              << "notes.jpg";
    }
    void fileDetail()
    {
        QFETCH(QString, reason);
        QFETCH(QString, detail);
        QCOMPARE(platform::FileDetail(QStringLiteral("notes.jpg"), reason), detail);
    }
};

// Nothing here opens a window, so a QCoreApplication is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestErrorReport)
#include "test_error_report.moc"
