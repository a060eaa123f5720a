/*
 * Checks three things without a window: how arguments become an action, a path and a rejected
 * option; how a path or file URI becomes an absolute path; and which picture types are shown. The
 * first two are tables of raw bytes, each row run through one parser call. The last part holds the
 * desktop entry and the metainfo to the same type list that the program uses, so a type added in
 * one place alone fails here.
 */
#include "app/CommandLine.h"
#include "platform/picture/PictureKind.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using app::CommandLine;
using Action = CommandLine::Action;

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // The action travels as int because that type needs no registration with Qt's meta type system
    // and prints plainly when a row fails.
    void options_data()
    {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("badOption");
        // Rows leave out path and bad when both must stay empty, and options compares them all the
        // same, so a stray value fails the row.
        const auto row = [](const char* name, QList<QByteArray> arguments, Action action, QByteArray path = {},
                             QByteArray bad = {}) {
            QTest::newRow(name) << arguments << int(action) << path << bad;
        };
        row("nothing", {}, Action::Run);
        row("a path", {"photo.jpg"}, Action::Run, "photo.jpg");
        row("the first path counts", {"a.jpg", "b.jpg"}, Action::Run, "a.jpg");
        row("help", {"--help"}, Action::Help);
        row("short help", {"-h"}, Action::Help);
        row("version", {"--version"}, Action::Version);
        // A path met before the option is still recorded, although the action is Help.
        row("help after a path", {"a.jpg", "--help"}, Action::Help, "a.jpg");
        // Parsing ends at the first option, so the unknown one behind it is not reported.
        row("first option decides", {"--version", "--bogus"}, Action::Version);
        row("unknown long", {"--bogus"}, Action::BadOption, {}, "--bogus");
        row("unknown short", {"-x", "--help"}, Action::BadOption, {}, "-x");
        // Options match as a whole word, and the rejected argument is reported with its value.
        row("help with a value", {"--help=1"}, Action::BadOption, {}, "--help=1");
        row("dash alone is a path", {"-"}, Action::Run, "-");
        row("after -- no options", {"--", "--help"}, Action::Run, "--help");
        // Only the first -- ends the options; the second is then the first path, and x is ignored
        // as a later one.
        row("-- twice", {"--", "--", "x"}, Action::Run, "--");
        // The byte E9 alone is not valid UTF-8. A detour through QString would replace it and the
        // file could no longer be opened, which is why paths stay QByteArray.
        row("bytes kept", {QByteArray("caf\xe9.jpg")}, Action::Run, QByteArray("caf\xe9.jpg"));
    }
    void options()
    {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(int, action);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, badOption);
        const CommandLine parsed = app::ParseCommandLine(arguments);
        QCOMPARE(int(parsed.action), action);
        QCOMPARE(parsed.path, path);
        QCOMPARE(parsed.badOption, badOption);
    }

    // An empty expected value means that the argument names no usable local file.
    void absolutePaths_data()
    {
        QTest::addColumn<QByteArray>("argument");
        QTest::addColumn<QByteArray>("launchFolder");
        QTest::addColumn<QByteArray>("absolute");
        QTest::newRow("absolute") << QByteArray("/p/a.jpg") << QByteArray("/home/u") << QByteArray("/p/a.jpg");
        QTest::newRow("relative") << QByteArray("sub/a.jpg") << QByteArray("/home/u") << QByteArray("/home/u/sub/a.jpg");
        // The root folder already ends in a slash, so a second one must not be added.
        QTest::newRow("relative in /") << QByteArray("a.jpg") << QByteArray("/") << QByteArray("/a.jpg");
        // Removing ".." as text could name another file when the folder before it is a symbolic
        // link, so the system is left to resolve it.
        QTest::newRow("dot dot kept") << QByteArray("../a.jpg") << QByteArray("/h/u") << QByteArray("/h/u/../a.jpg");
        QTest::newRow("not utf-8") << QByteArray("caf\xe9.jpg") << QByteArray("/h\xff") << QByteArray("/h\xff/caf\xe9.jpg");
        QTest::newRow("uri") << QByteArray("file:///p/a.jpg") << QByteArray("/h") << QByteArray("/p/a.jpg");
        QTest::newRow("uri blank") << QByteArray("file:///my%20pics/a%20b.jpg") << QByteArray("/h")
                                   << QByteArray("/my pics/a b.jpg");
        // Escapes decode to bytes, not characters: %E9 becomes one byte that is not UTF-8, while
        // %C3%A9 in the next row becomes the two bytes of a UTF-8 letter.
        QTest::newRow("uri escaped byte") << QByteArray("file:///caf%E9.jpg") << QByteArray("/h") << QByteArray("/caf\xe9.jpg");
        QTest::newRow("uri utf-8") << QByteArray("file:///caf%C3%A9.jpg") << QByteArray("/h")
                                   << QByteArray("/caf\xc3\xa9.jpg");
        QTest::newRow("uri localhost") << QByteArray("file://localhost/p/a.jpg") << QByteArray("/h") << QByteArray("/p/a.jpg");
        QTest::newRow("uri scheme case") << QByteArray("FILE:///p/a.jpg") << QByteArray("/h") << QByteArray("/p/a.jpg");
        QTest::newRow("uri without slashes") << QByteArray("file:/p/a.jpg") << QByteArray("/h") << QByteArray("/p/a.jpg");
        // An escaped # belongs to the name, while a bare one, as in the next row, starts a
        // fragment that is cut off.
        QTest::newRow("uri escaped hash") << QByteArray("file:///p/%23a.jpg") << QByteArray("/h") << QByteArray("/p/#a.jpg");
        QTest::newRow("uri fragment dropped") << QByteArray("file:///p/a.jpg#x") << QByteArray("/h") << QByteArray("/p/a.jpg");
        QTest::newRow("uri other host") << QByteArray("file://server/p/a.jpg") << QByteArray("/h") << QByteArray();
        // A decoded zero byte would end the name early in system calls, which would then see /p/a.
        QTest::newRow("uri escaped nul") << QByteArray("file:///p/a%00.jpg") << QByteArray("/h") << QByteArray();
        QTest::newRow("uri relative") << QByteArray("file:a.jpg") << QByteArray("/h") << QByteArray();
        // Joining an empty argument to the folder would give the folder itself, so the result
        // stays empty.
        QTest::newRow("empty") << QByteArray() << QByteArray("/h") << QByteArray();
        QTest::newRow("other scheme is a name") << QByteArray("http://x/a.jpg") << QByteArray("/h")
                                                << QByteArray("/h/http://x/a.jpg");
    }
    void absolutePaths()
    {
        QFETCH(QByteArray, argument);
        QFETCH(QByteArray, launchFolder);
        QFETCH(QByteArray, absolute);
        QCOMPARE(app::AbsoluteLaunchPath(argument, launchFolder), absolute);
    }

    // The desktop entry offers to open what the file list shows, and the metainfo says so: both
    // follow the one list of shown types.
    void desktopFilesOfferTheShownTypes()
    {
        QFile entry(QStringLiteral(GLIMORA_SOURCE_DIR "/data/org.glimora.Glimora.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // MultilineOption lets ^ and $ match at each line; without it the key would be found only
        // on the first line.
        const QRegularExpressionMatch mime = QRegularExpression(QStringLiteral("^MimeType=(.*)$"),
            QRegularExpression::MultilineOption)
                                                 .match(text);
        QVERIFY2(mime.hasMatch(), "the desktop entry declares no MimeType");
        // Desktop entry lists usually end in a semicolon, which would otherwise add an empty type.
        QStringList declared = mime.captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        QStringList shown = platform::ShownMimeTypes();
        // Two known types guard against both lists being empty and so equal.
        QVERIFY(shown.contains(QStringLiteral("image/jpeg")));
        QVERIFY(shown.contains(QStringLiteral("image/bmp")));
        // Order carries no meaning here, but a duplicate still fails the comparison.
        declared.sort();
        shown.sort();
        QCOMPARE(declared, shown);
        // %U and %F accept several files at once; the single-file forms %u and %f do not match.
        QVERIFY(QRegularExpression(QStringLiteral("^Exec=\\S+ %[UF]$"), QRegularExpression::MultilineOption)
                    .match(text)
                    .hasMatch());

        QFile metainfo(QStringLiteral(GLIMORA_SOURCE_DIR "/data/org.glimora.Glimora.metainfo.xml"));
        QVERIFY(metainfo.open(QIODevice::ReadOnly));
        QStringList provided;
        const QString xml = QString::fromUtf8(metainfo.readAll());
        for (const auto& match : QRegularExpression(QStringLiteral("<mediatype>([^<]*)</mediatype>")).globalMatch(xml))
            provided << match.captured(1);
        provided.sort();
        QCOMPARE(provided, shown);
    }

    void maskFollowsTheShownTypes()
    {
        QCOMPARE(platform::ShownPicturesMask(),
            QStringLiteral("*.jpg;*.jpeg;*.bmp;*.jpe;*.jfif;*.png;*.gif;*.webp;*.tif;*.tiff;*.heic;*.heif;*.avif;"
                           "*.jxl;*.dng;*.cr2;*.cr3;*.nef;*.arw;*.raf;*.orf;*.rw2;*.pef"));
        // Case does not matter, and a dot in a folder name must not be taken for the extension.
        for (const char* name : {"a.jpg", "a.JPEG", "b.Bmp", "/x.y/c.jpg", "d.PNG", "e.HeIc", "f.jfif", "g.Cr3"})
            QVERIFY2(platform::IsShownPicture(name), name);
        // The last extension must match in full, and a trailing slash leaves no file name.
        for (const char* name : {"a.jpgx", "a.ico", "a", "a.jpg/", ".bmp.txt"})
            QVERIFY2(!platform::IsShownPicture(name), name);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
