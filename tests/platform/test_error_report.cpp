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
        QTest::newRow("plain") << "/usr/bin/glimora" << "glimora";
        QTest::newRow("capitals") << "/opt/GLIMORA.EXE" << "Glimora";
        QTest::newRow("first dot") << "/x/My.Viewer.bin" << "My";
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
        QTest::newRow("letter") << "There is no default printer currently selected"
                                << "There is no default printer currently selected.";
        QTest::newRow("paren") << "Unknown picture file extension (.tif)" << "Unknown picture file extension (.tif)";
        QTest::newRow("digit") << "JPEG error #53" << "JPEG error #53.";
        QTest::newRow("stop") << "Done." << "Done.";
        QTest::newRow("empty") << "" << "";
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
        platform::Guarded([] { throw platform::Exception(QStringLiteral("Printing in progress")); });
        platform::Guarded([] { throw platform::EAbort(); });
        platform::Guarded([] { throw std::bad_alloc(); });
        QCOMPARE(seen, QStringList({"glimora|Printing in progress.", "glimora|Out of memory."}));
        platform::SetErrorSink({});
    }
};

QTEST_GUILESS_MAIN(TestErrorReport)
#include "test_error_report.moc"
