// The one order "without regard to case" of both navigation lists.

#include "platform/files/NameOrder.h"

#include <QtTest>

#include <string_view>

using platform::CompareWithoutCase;

// Each row gives two byte strings where the first must sort strictly before the second; the test
// checks both directions and equality with itself.
class TestNameOrder : public QObject {
    Q_OBJECT
private slots:
    void ordersByFoldedCharactersThenBytes_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second"); // sorts after first
        QTest::newRow("case ignored") << QByteArray("apple") << QByteArray("Banana");
        QTest::newRow("equal but for case: bytes") << QByteArray("A") << QByteArray("a");
        QTest::newRow("prefix first") << QByteArray("Ab") << QByteArray("abc");
        // The underscore is 0x5F, between the capitals and the small letters, so this row holds
        // only if A is folded down to a (0x61); folded up, A (0x41) would come first.
        QTest::newRow("underscore before letters") << QByteArray("_x") << QByteArray("Ax");
        // Plain UTF-8 bytes would put É (C3 89) before é (C3 A9) and fail this row. With both
        // folded alike, a against b decides here and in the next row.
        QTest::newRow("accented small then capital") << QByteArray("éa") << QByteArray("Éb");
        QTest::newRow("accented capital then small") << QByteArray("Éa") << QByteArray("éb");
        QTest::newRow("ASCII before accented") << QByteArray("z") << QByteArray("Éa");
        QTest::newRow("Cyrillic case ignored") << QByteArray("Дом") << QByteArray("дуб");
        QTest::newRow("not UTF-8: by bytes") << QByteArray("a\xFE") << QByteArray("a\xFF");
        QTest::newRow("not UTF-8 as U+FFFD") << QByteArray("a\xEF\xBF\xBD") << QByteArray("a\xFF");
        QTest::newRow("cut sequence as U+FFFD") << QByteArray("X\xC3\xA9") << QByteArray("x\xC3");
    }
    void ordersByFoldedCharactersThenBytes()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        const std::string_view a(first.constData(), size_t(first.size()));
        const std::string_view b(second.constData(), size_t(second.size()));
        QCOMPARE(CompareWithoutCase(a, b), -1);
        QCOMPARE(CompareWithoutCase(b, a), 1);
        QCOMPARE(CompareWithoutCase(a, a), 0);
        // Where both are text and Qt's comparison without case tells them apart, it agrees.
        const QString ta = QString::fromUtf8(first);
        const QString tb = QString::fromUtf8(second);
        // A byte that is not UTF-8 decodes to U+FFFD and encodes back as EF BF BD, so a row with a
        // lone FF skips this check; A against a skips it because Qt returns 0.
        if (ta.toUtf8() == first && tb.toUtf8() == second && ta.compare(tb, Qt::CaseInsensitive) != 0)
            QVERIFY(ta.compare(tb, Qt::CaseInsensitive) < 0);
    }
};

QTEST_GUILESS_MAIN(TestNameOrder)
#include "test_nameorder.moc"
