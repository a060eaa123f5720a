// Reading picture files: the header is checked on the first bytes before a file is read whole,
// the file's bytes and pixels stay within the memory limit, and files whose size reads as 0 are
// read to their end.

#include "platform/errors/ErrorReport.h"
#include "platform/picture/BitmapDecoder.h"
#include "platform/picture/Picture.h"
#include "platform/picture/LateRelease.h"
#include "platform/picture/PictureFile.h"
#include "platform/picture/PixelBuffer.h"
#include "platform/picture/QtImageGraphic.h"

#include "../support/JpegEncode.h"
#include "../support/MemoryLimit.h"
#include "bitmap_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jerror.h>

using fixture::MakeBitmap;
using fixture::LoadMessage;
using glimora_test::MemoryLimit;
using platform::TPicture;

namespace {

// An 8-bit run-length bitmap of the given size whose runs paint only its first rows.
QByteArray RunLengthBitmap(int width, int height)
{
    QByteArray palette(1024, '\0');
    QByteArray runs;
    for (int i = 0; i < 250; ++i)
        runs += QByteArray("\xFF\x01\x00\x00", 4); // 255 pixels of colour 1, end of line
    runs += QByteArray("\x00\x01", 2);
    return MakeBitmap(width, height, 8, 1, palette, runs);
}

// A JPEG whose header is preceded by application segments longer than the first read.
QByteArray JpegWithLongPreamble(const QByteArray& jpeg, int segments)
{
    QByteArray preamble;
    for (int i = 0; i < segments; ++i)
        preamble += QByteArray("\xFF\xE1\xFF\xFF", 4) + QByteArray(0xFFFF - 2, 'x');
    return jpeg.left(2) + preamble + jpeg.mid(2);
}

} // namespace

class TestPictureFile : public QObject {
    Q_OBJECT
private slots:
    void sparseFileThatIsNotAPictureFailsAtOnce();
    void headerBeyondTheFirstBytes();
    void beyondTheMemoryLimit_data();
    void beyondTheMemoryLimit();
    void sizeThatReadsAsZero_data();
    void sizeThatReadsAsZero();
    void bitmapsReadAsTheyCome_data();
    void bitmapsReadAsTheyCome();
    void heldOrSpecialFilesFailAtOnce();
    void readOnceIntoItsSize_data();
    void readOnceIntoItsSize();
    void bufferServesTheNextFileOfALikeSize();
    void identityTellsAChangedFile_data();
    void identityTellsAChangedFile();
};

// 8 GB of zeros named big.jpg: libjpeg rejects the first bytes; nothing more is read.
void TestPictureFile::sparseFileThatIsNotAPictureFailsAtOnce()
{
    const QTemporaryDir dir;
    for (const QString& name : {QStringLiteral("big.jpg"), QStringLiteral("big.bmp")}) {
        const QString path = dir.filePath(name);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(::ftruncate(file.handle(), qint64(8) << 30) == 0);
        }
        TPicture picture;
        QElapsedTimer clock;
        clock.start();
        const QString expected = name.endsWith(QLatin1String(".jpg")) ? QStringLiteral("JPEG error #%1").arg(JERR_NO_SOI)
                                                                      : QStringLiteral("Bitmap image is not valid");
        QCOMPARE(LoadMessage(picture, path), expected);
        QVERIFY2(clock.elapsed() < 5000, "the whole file was read");
        QVERIFY(!picture.Graphic());
    }
}

// A header that starts after 4 x 64 KB of application data is still found, and the picture loads.
void TestPictureFile::headerBeyondTheFirstBytes()
{
    const QTemporaryDir dir;
    const QByteArray jpeg = JpegWithLongPreamble(glimora_test::EncodeJpeg(glimora_test::PhotoLikeImage(40, 30), 90), 4);
    TPicture picture;
    QCOMPARE(LoadMessage(picture, fixture::WriteFile(dir, QStringLiteral("long.jpg"), jpeg)), QString());
    QCOMPARE(QSize(picture.Width(), picture.Height()), QSize(40, 30));
    picture.Complete();

    QByteArray cut = jpeg.left(3 * 0xFFFF); // ends inside the preamble: the whole file is judged
    QCOMPARE(LoadMessage(picture, fixture::WriteFile(dir, QStringLiteral("cut.jpg"), cut)),
        QStringLiteral("JPEG error #%1").arg(JERR_NO_IMAGE));
    QCOMPARE(picture.Width(), 40);
}

void TestPictureFile::beyondTheMemoryLimit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("message");

    // 1 KB declaring 16384 x 16384 pixels (1 GB).
    const QByteArray runLength = RunLengthBitmap(16384, 16384);
    QTest::newRow("run-length bitmap of 1 GB pixels") << "rle.bmp" << runLength << qint64(256) << "Out of memory";
    QTest::newRow("run-length bitmap within the limit") << "rle.bmp" << RunLengthBitmap(300, 200) << qint64(256) << QString();
    const QByteArray big24 = MakeBitmap(1024, 512, 24, 0, {}, QByteArray(1024 * 3 * 512, '\x40'));
    QTest::newRow("file and pixels beyond the limit") << "big.bmp" << big24 << qint64(3) << "Out of memory";
    QTest::newRow("file and pixels within the limit") << "big.bmp" << big24 << qint64(4) << QString();
    const QByteArray jpeg = JpegWithLongPreamble(glimora_test::EncodeJpeg(glimora_test::PhotoLikeImage(40, 30), 90), 48);
    QTest::newRow("JPEG file beyond the limit") << "long.jpg" << jpeg << qint64(2) << "Out of memory";
    QTest::newRow("JPEG file within the limit") << "long.jpg" << jpeg << qint64(4) << QString();
}

// The limit (in MB here) covers the file's bytes and the bitmap's pixels together.
void TestPictureFile::beyondTheMemoryLimit()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, limit);
    QFETCH(QString, message);
    const QTemporaryDir dir;
    const QString path = fixture::WriteFile(dir, name, bytes);
    const MemoryLimit lowered(limit << 20);
    TPicture picture;
    QCOMPARE(LoadMessage(picture, path), message);
    QCOMPARE(picture.Graphic() != nullptr, message.isEmpty());
}

void TestPictureFile::sizeThatReadsAsZero_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("bmp") << "status.bmp"
                         << "Bitmap image is not valid";
    QTest::newRow("jpg") << "status.jpg" << QStringLiteral("JPEG error #%1").arg(JERR_NO_SOI);
}

// A link to a procfs file (size 0, content "Name: ...") is read, not taken as an empty picture.
void TestPictureFile::sizeThatReadsAsZero()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    QCOMPARE(QFileInfo(QStringLiteral("/proc/self/status")).size(), 0);
    const QTemporaryDir dir;
    const QString link = dir.filePath(name);
    QVERIFY(QFile::link(QStringLiteral("/proc/self/status"), link));
    TPicture picture;
    QCOMPARE(LoadMessage(picture, link), message);
}

void TestPictureFile::bitmapsReadAsTheyCome_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    QByteArray rgb(2104 * 500, '\0'); // 701 x 500 at 24 bits, rows padded to 2104 bytes
    for (qsizetype i = 0; i < rgb.size(); ++i)
        rgb[i] = char(i * 7 + i / 4096);
    const QByteArray big24 = MakeBitmap(701, 500, 24, 0, {}, rgb);
    QTest::newRow("24-bit, several buffers' worth") << big24 << QString();
    QTest::newRow("24-bit, top-down") << MakeBitmap(701, -500, 24, 0, {}, big24.mid(54)) << QString();
    QTest::newRow("24-bit, last row without its padding") << big24.left(big24.size() - 1) << QString();
    QTest::newRow("24-bit, cut short in the pixels") << big24.left(big24.size() - 4) << "Stream read error";
    // Big enough to be read in two halves at once.
    QByteArray rgb4(4204 * 1000, '\0'); // 1401 x 1000 at 24 bits
    for (qsizetype i = 0; i < rgb4.size(); ++i)
        rgb4[i] = char(i * 5 + i / 3001);
    const QByteArray halves = MakeBitmap(1401, 1000, 24, 0, {}, rgb4);
    QTest::newRow("24-bit, two halves") << halves << QString();
    QTest::newRow("24-bit, two halves, top-down") << MakeBitmap(1401, -1000, 24, 0, {}, rgb4) << QString();
    QTest::newRow("24-bit, two halves, odd height") << MakeBitmap(1401, 999, 24, 0, {}, rgb4.left(4204 * 999))
                                                    << QString();
    QByteArray palette(1024, '\0');
    for (int i = 0; i < 1024; ++i)
        palette[i] = char(i * 13);
    QTest::newRow("8-bit, pixels after a 200 KB gap")
        << MakeBitmap(300, 200, 8, 0, palette + QByteArray(200000, '\x7F'), rgb.left(300 * 200)) << QString();
    QTest::newRow("32-bit with masks")
        << MakeBitmap(64, 1000, 32, 3, QByteArray("\0\0\xFF\0\0\xFF\0\0\xFF\0\0\0", 12), rgb.left(64 * 4 * 1000))
        << QString();
}

// Uncompressed bitmaps go from the file into their pixels as they are read: the same pixels and
// messages as a decode of the whole file's bytes.
void TestPictureFile::bitmapsReadAsTheyCome()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QTemporaryDir dir;
    TPicture picture;
    QCOMPARE(LoadMessage(picture, fixture::WriteFile(dir, QStringLiteral("a.bmp"), bytes)), message);
    if (!message.isEmpty())
        return;
    const auto* graphic = dynamic_cast<platform::TQtImageGraphic*>(picture.Graphic());
    QVERIFY(graphic);
    const QImage whole = platform::DecodeBitmap(bytes);
    QCOMPARE(graphic->Image().format(), whole.format());
    QCOMPARE(graphic->Image(), whole);
}

// What no load may wait for: another program's lease on the file (the open would wait until
// the system breaks it) and a FIFO (its open would wait for a writer). Both fail at once with
// the message of any file that cannot be opened; a file given up by its lease holder loads.
void TestPictureFile::heldOrSpecialFilesFailAtOnce()
{
    const QTemporaryDir dir;
    const QString path = fixture::WriteFile(dir, QStringLiteral("leased.bmp"), fixture::CoordinateBitmap(3, 2));
    std::signal(SIGIO, SIG_IGN); // the lease's break notice
    const int lease = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(lease >= 0);
    if (::fcntl(lease, F_SETLEASE, F_WRLCK) != 0) {
        ::close(lease);
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL("file leases are not available");
        QSKIP("file leases are not available");
    }
    const QString fifo = dir.filePath(QStringLiteral("fifo.jpg"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    TPicture picture;
    QCOMPARE(LoadMessage(picture, path), QStringLiteral("Cannot open file leased.bmp"));
    QCOMPARE(LoadMessage(picture, fifo), QStringLiteral("Cannot open file fifo.jpg"));
    QVERIFY_THROWS_EXCEPTION(platform::Exception,
        platform::ReadPictureFile(QFile::encodeName(fifo), [](const QByteArray&, bool) { return std::optional<std::size_t>(0); }));
    QVERIFY(!picture.Graphic());

    ::close(lease);
    QCOMPARE(LoadMessage(picture, path), QString());
    QCOMPARE(QSize(picture.Width(), picture.Height()), QSize(3, 2));
}

void TestPictureFile::readOnceIntoItsSize_data()
{
    QTest::addColumn<qint64>("header"); // bytes the probe wants before it decides
    QTest::newRow("header in the first bytes") << qint64(100);
    QTest::newRow("header 3 MB in") << qint64(3 << 20);
}

// A file of known size is read into one buffer of exactly that size, not into one grown
// towards it (each step a copy, the last overshooting).
void TestPictureFile::readOnceIntoItsSize()
{
    QFETCH(qint64, header);
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bmp"));
    const qint64 size = (qint64(40) << 20) + 123;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(::ftruncate(file.handle(), size) == 0);
        file.seek(size - 1);
        file.write("z");
    }
    const QByteArray bytes = platform::ReadPictureFile(QFile::encodeName(path), [&](const QByteArray& prefix, bool whole) {
        return prefix.size() >= header || whole ? std::optional<std::size_t>(0) : std::nullopt;
    });
    QCOMPARE(bytes.size(), size);
    QCOMPARE(bytes.back(), 'z');
    QVERIFY(bytes.capacity() >= size);
    QVERIFY(bytes.capacity() - size < (qint64(1) << 20)); // rounded up at most, never doubled
}

// The buffer of a big file let go is kept and read into again for the next file of a like
// size (fresh pages cost more to touch than the read); one of another size gets its own.
void TestPictureFile::bufferServesTheNextFileOfALikeSize()
{
    const QTemporaryDir dir;
    const auto contents = [](qsizetype size, char seed) {
        QByteArray bytes(size, '\0');
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char(seed + i * 7 + i / 4099);
        return bytes;
    };
    const QByteArray first = contents((qsizetype(4) << 20) + 1000, 'a');
    const QByteArray slightlyBigger = contents((qsizetype(4) << 20) + 300000, 'b');
    const QByteArray twiceAsBig = contents(qsizetype(8) << 20, 'c');
    const auto read = [&](const QString& name, const QByteArray& bytes) {
        return platform::ReadPictureFile(QFile::encodeName(fixture::WriteFile(dir, name, bytes)),
            [](const QByteArray&, bool) { return std::optional<std::size_t>(0); });
    };
    const void* buffer;
    {
        const QByteArray held = read(QStringLiteral("a.bmp"), first);
        QCOMPARE(held, first);
        buffer = held.constData();
    }
    platform::BytesInUse(); // the first file's bytes become the spare; the spare before goes
    platform::WaitForReleases();
    const std::size_t withSpare = platform::BytesInUse();
    const QByteArray next = read(QStringLiteral("b.bmp"), slightlyBigger);
    QCOMPARE(static_cast<const void*>(next.constData()), buffer);
    QCOMPARE(next, slightlyBigger); // the first bytes read before it was taken included
    QCOMPARE(platform::BytesInUse(), withSpare); // counted once, as the file's now
    const QByteArray other = read(QStringLiteral("c.bmp"), twiceAsBig);
    QVERIFY(static_cast<const void*>(other.constData()) != buffer);
    QCOMPARE(other, twiceAsBig);
    QCOMPARE(platform::BytesInUse(), withSpare + std::size_t(other.capacity()));
}

void TestPictureFile::identityTellsAChangedFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("same");
    QTest::newRow("unchanged") << "none" << true;
    QTest::newRow("rewritten in place, same size") << "rewrite" << false;
    QTest::newRow("rewritten with the same bytes") << "same bytes" << false;
    QTest::newRow("replaced by a rename") << "rename" << false;
    QTest::newRow("its time set back as it was") << "times" << false;
}

// Whether a file opened again is the one opened before, with the bytes read then.
void TestPictureFile::identityTellsAChangedFile()
{
    QFETCH(QString, change);
    QFETCH(bool, same);
    const QTemporaryDir dir;
    const QByteArray bytes(100000, 'a');
    QByteArray other = bytes;
    other[50000] = 'b';
    const QString name = fixture::WriteFile(dir, QStringLiteral("a.bmp"), bytes);
    const QByteArray path = QFile::encodeName(name);
    // Until the file system's clock has moved on, another change could leave the same stamps.
    QTRY_VERIFY(platform::PictureFile(path).Identity().settled);
    const platform::FileIdentity before = platform::PictureFile(path).Identity();
    QVERIFY(before.Vouches(before));
    struct stat info {};
    QCOMPARE(::stat(path.constData(), &info), 0);
    if (change == QLatin1String("rewrite")) {
        fixture::WriteFile(dir, QStringLiteral("a.bmp"), other);
    } else if (change == QLatin1String("same bytes")) {
        fixture::WriteFile(dir, QStringLiteral("a.bmp"), bytes);
    } else if (change == QLatin1String("rename")) {
        fixture::WriteFile(dir, QStringLiteral("b.bmp"), other);
        QCOMPARE(::rename(QFile::encodeName(dir.filePath(QStringLiteral("b.bmp"))).constData(), path.constData()), 0);
    } else if (change == QLatin1String("times")) {
        fixture::WriteFile(dir, QStringLiteral("a.bmp"), other);
        const timespec times[2] = {info.st_atim, info.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    }
    QTRY_VERIFY(platform::PictureFile(path).Identity().settled);
    const platform::FileIdentity after = platform::PictureFile(path).Identity();
    QCOMPARE(after.size, before.size);
    QCOMPARE(before.Vouches(after), same);
    QCOMPARE(after.Vouches(before), same);
}

QTEST_MAIN(TestPictureFile)
#include "test_picture_file.moc"
