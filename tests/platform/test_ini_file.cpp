/*
 * Checks how a string value is found in INI text and stripped of blanks and quotes, and that
 * reading leaves the disk alone. The parsing rules are tested on bytes in memory through
 * ReadStringFromText, one table row per run. The last test goes through TIniFile objects and a
 * real path in a temporary directory. The rows rest on one distinction: a key that is not found
 * gives the default, while a key with nothing after its equals sign gives an empty string.
 */
#include "platform/settings/IniFile.h"

#include <QTemporaryDir>
#include <QtTest>

// Reads section "Photo Options", key "SavePhotoPath", default "D:\Tavrisk" from INI text.
class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    void readingRules_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");
        const QString def = QStringLiteral("D:\\Tavrisk");

        QTest::newRow("plain") << QByteArray("[Photo Options]\nSavePhotoPath=/srv/photos\n") << "/srv/photos";
        QTest::newRow("names in other case")
            << QByteArray("[photo OPTIONS]\nsavephotopath=/srv/photos\n") << "/srv/photos";
        QTest::newRow("blanks around names and value")
            << QByteArray("  [ Photo Options ]  \n\t SavePhotoPath \t=  /srv/my photos \t\n") << "/srv/my photos";
        QTest::newRow("CRLF and BOM")
            << QByteArray("\xEF\xBB\xBF[Photo Options]\r\nSavePhotoPath=/srv/photos\r\n") << "/srv/photos";
        // Blanks are trimmed outside the quotes but kept inside them, so quoting is the way to
        // store a value with blanks at its ends.
        QTest::newRow("double quotes") << QByteArray("[Photo Options]\nSavePhotoPath=\" /srv/x \"\n") << " /srv/x ";
        QTest::newRow("single quotes") << QByteArray("[Photo Options]\nSavePhotoPath='/srv/x'\n") << "/srv/x";
        QTest::newRow("unmatched quotes kept")
            << QByteArray("[Photo Options]\nSavePhotoPath=\"/srv/x'\n") << "\"/srv/x'";
        QTest::newRow("only one pair removed")
            << QByteArray("[Photo Options]\nSavePhotoPath=\"\"/srv/x\"\"\n") << "\"/srv/x\"";
        // One character cannot be both the opening and the closing quote, so it stays.
        QTest::newRow("lone quote") << QByteArray("[Photo Options]\nSavePhotoPath=\"\n") << "\"";
        // The first equals sign ends the key; later ones belong to the value.
        QTest::newRow("equals sign in value")
            << QByteArray("[Photo Options]\nSavePhotoPath=a=b\n") << "a=b";
        QTest::newRow("UTF-8 value")
            << QByteArray("[Photo Options]\nSavePhotoPath=/srv/Фото\n") << QStringLiteral("/srv/Фото");
        QTest::newRow("empty value is not the default") << QByteArray("[Photo Options]\nSavePhotoPath=\n") << "";
        QTest::newRow("blank value is not the default")
            << QByteArray("[Photo Options]\nSavePhotoPath=   \t\n") << "";
        QTest::newRow("empty quotes") << QByteArray("[Photo Options]\nSavePhotoPath=\"\"\n") << "";
        QTest::newRow("no such section") << QByteArray("[Other]\nSavePhotoPath=/srv/x\n") << def;
        QTest::newRow("no such key") << QByteArray("[Photo Options]\nSavePath=/srv/x\n") << def;
        QTest::newRow("key only in another section")
            << QByteArray("[Photo Options]\nA=1\n[Other]\nSavePhotoPath=/srv/x\n") << def;
        QTest::newRow("key before any section") << QByteArray("SavePhotoPath=/srv/x\n[Photo Options]\n") << def;
        // Without an equals sign the line does not count as the key, unlike the empty values
        // above.
        QTest::newRow("key without equals sign") << QByteArray("[Photo Options]\nSavePhotoPath\n") << def;
        QTest::newRow("commented out") << QByteArray("[Photo Options]\n;SavePhotoPath=/srv/x\n") << def;
        QTest::newRow("first key wins")
            << QByteArray("[Photo Options]\nSavePhotoPath=/one\nSavePhotoPath=/two\n") << "/one";
        // The same key stands before, inside and after the wanted section, so a search that
        // ignores either end of the section returns /a or /c.
        QTest::newRow("section among others")
            << QByteArray("[A]\nSavePhotoPath=/a\n[Photo Options]\nX=1\nSavePhotoPath=/b\n[C]\nSavePhotoPath=/c\n")
            << "/b";
        QTest::newRow("empty text") << QByteArray() << def;
    }
    void readingRules()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        const QString value = platform::TIniFile::ReadStringFromText(
            text, QStringLiteral("Photo Options"), QStringLiteral("SavePhotoPath"), QStringLiteral("D:\\Tavrisk"));
        QCOMPARE(value, expected);
    }

    // A value holds at most 2047 UTF-16 units, and the quotes are removed before the cut. Cutting
    // the quoted row first would lose its closing quote and leave the opening one in the result.
    void longValueIsCut_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        const QString a2047(2047, QLatin1Char('a'));
        QTest::newRow("2047 kept") << a2047 << a2047;
        QTest::newRow("2048 cut") << a2047 + "b" << a2047;
        QTest::newRow("quoted 2049 cut after unquoting") << "\"" + a2047 + "bc\"" << a2047;
        // A character outside the basic plane is not split in half at the cut.
        QTest::newRow("surrogate pair at the cut")
            << QString(2046, QLatin1Char('a')) + QStringLiteral("\U0001F600") << QString(2046, QLatin1Char('a'));
    }
    // The limit applies to the decoded string, not to the UTF-8 bytes. In the surrogate row 2046 +
    // 2 = 2048 units are one too many, and as the pair goes as a whole, 2046 remain rather than
    // 2047.
    void longValueIsCut()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        const QByteArray text = "[S]\nK=" + value.toUtf8() + "\n";
        QCOMPARE(platform::TIniFile::ReadStringFromText(text, "S", "K", "def"), expected);
    }

    void fileIsReadNeverWritten()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("SysSet.ext");

        // Neither creating the object nor reading from a missing file may fail or create the file.
        const platform::TIniFile missing(path);
        QCOMPARE(missing.ReadString("Photo Options", "SavePhotoPath", "D:\\Tavrisk"), QString("D:\\Tavrisk"));
        QVERIFY(!QFileInfo::exists(path));

        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Photo Options]\nSavePhotoPath = '/srv/photos'\n");
        // Closing flushes the text to disk, so the time taken next is that of the last write made
        // here.
        file.close();
        const QDateTime written = QFileInfo(path).lastModified();
        const platform::TIniFile ini(path);
        QCOMPARE(ini.ReadString("PHOTO OPTIONS", "savePhotoPath", "x"), QString("/srv/photos"));
        QCOMPARE(ini.ReadString("Photo Options", "Other", "x"), QString("x"));
        QCOMPARE(QFileInfo(path).lastModified(), written);
        // The listing also catches a lock, backup or temporary file left beside the INI file,
        // which the unchanged time would not show.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"SysSet.ext"});
    }
};

// No widgets are used, so a main with a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestIniFile)
#include "test_ini_file.moc"
