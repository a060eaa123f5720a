/*
 * Checks file name matching with * and ?, ignoring case, where the pattern has to cover the whole
 * name. Each row of matches_data gives a pattern, a name and the expected answer; matches turns
 * both texts into UTF-8 and asks Wildcard.
 */
#include "platform/files/Wildcard.h"

#include <QtTest>

class TestWildcard : public QObject {
    Q_OBJECT
private slots:
    void matches_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        QTest::newRow("suffix any case") << "*.jpg"
                                         << "photo.JPG" << true;
        QTest::newRow("pattern in capitals") << "*.JPG"
                                             << "x.jpg" << true;
        QTest::newRow("longer extension") << "*.jpg"
                                          << "photo.jpeg" << false;
        // The end of the name must match too: the x left over after ".jpg" is enough to refuse it.
        QTest::newRow("no 8.3 alias") << "*.jpg"
                                      << "photo.jpgx" << false;
        QTest::newRow("extension only") << "*.jpg"
                                        << ".jpg" << true;
        QTest::newRow("too short") << "*.jpg"
                                   << "jpg" << false;
        QTest::newRow("question mark") << "p?oto.*"
                                       << "PHOTO.x" << true;
        QTest::newRow("question mark needs one") << "photo?"
                                                 << "photo" << false;
        // é takes two bytes in UTF-8, so a match that went byte by byte would fail here and
        // wrongly accept the next row.
        QTest::newRow("question mark takes a whole character") << "?.jpg"
                                                               << "é.jpg" << true;
        QTest::newRow("two marks, one character") << "??.jpg"
                                                  << "é.jpg" << false;
        // The second star cannot stop at the first c, since "bYc" would be left over; it has to go
        // on and take "cbY".
        QTest::newRow("backtracking") << "a*b*c"
                                      << "aXbcbYc" << true;
        QTest::newRow("backtracking fails") << "a*b*c"
                                            << "aXbcbY" << false;
        QTest::newRow("star matches empty") << "*"
                                            << "" << true;
        QTest::newRow("exact") << "Scan.bmp"
                               << "scan.BMP" << true;
        QTest::newRow("non-ASCII letters fold") << "é*.jpg"
                                                << "É1.JPG" << true;
        QTest::newRow("non-ASCII differs") << "é*.jpg"
                                           << "e1.jpg" << false;
    }
    void matches()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, name);
        QFETCH(bool, matches);
        // These arrays own the bytes that Wildcard and Matches get as pointer and length, so they
        // must stay alive through the comparison.
        const QByteArray p = pattern.toUtf8();
        const QByteArray n = name.toUtf8();
        QCOMPARE(platform::Wildcard({p.data(), size_t(p.size())}).Matches({n.data(), size_t(n.size())}), matches);
    }
};

QTEST_GUILESS_MAIN(TestWildcard)
#include "test_wildcard.moc"
