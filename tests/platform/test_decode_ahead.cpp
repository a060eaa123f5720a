// Decode-ahead: a load takes a neighbour's decode only when the file is still the one read ahead
// (same device, inode, size and times), and then reads nothing; failures ahead stay silent until the picture is selected, and then read as
// without decode-ahead; new neighbours cancel the old work; the memory budget refuses work.

#include "platform/picture/DecodeAhead.h"
#include "platform/errors/ErrorReport.h"
#include "platform/picture/ColourProfile.h"
#include "platform/picture/JpegImage.h"
#include "platform/picture/PictureFile.h"
#include "platform/picture/PixelBuffer.h"
#include "platform/picture/Scheduler.h"

#include "../support/IccFixture.h"
#include "../support/JpegEncode.h"
#include "../support/Render.h"
#include "bitmap_fixture.h"
#include "fake_cgroups.h"

#include <QBuffer>
#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::TDecodeAhead;
using platform::TPicture;

namespace {

QByteArray N(const QString& path) { return QFile::encodeName(path); }

QList<QByteArray> N(const QStringList& paths)
{
    QList<QByteArray> native;
    for (const QString& path : paths)
        native << N(path);
    return native;
}

platform::FileIdentity Identity(const QByteArray& path) { return platform::PictureFile(path).Identity(); }

// Until the file system's clock has moved on past a file's last change, its identity vouches for
// nothing (another change could leave the same stamps): a file written by a test waits for that.
void Settle(const QByteArray& path)
{
    if (!QTest::qWaitFor([&] { return Identity(path).settled; }, 10000))
        qFatal("the clock does not move past %s", path.constData());
}

QByteArray SolidJpeg(QColor colour, int width = 64, int height = 48)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    return glimora_test::EncodeJpeg(image, 95);
}

QByteArray SolidBitmap(QColor colour, int width = 64, int height = 48)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return buffer.data();
}

QImage Render(const TPicture& picture)
{
    return glimora_test::RenderStretched(picture, QSize(64, 48));
}

// Holds a write lease on a file of the test's own (opened nowhere else), as another program
// writing it would; opens that do not wait fail until it is released.
class Lease {
public:
    explicit Lease(const QString& path)
    {
        std::signal(SIGIO, SIG_IGN); // the lease's break notice
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd_ >= 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Lease()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct Outcome {
    QString thrown; // by the load
    QStringList reported; // once the picture has been drawn and its decode has ended
    QImage pixels;
};

} // namespace

class TestDecodeAhead : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QStringList reports_;

    QString Write(const QString& name, const QByteArray& bytes)
    {
        return QFile::decodeName(WriteNative(N(name), bytes));
    }

    QByteArray WriteNative(const QByteArray& name, const QByteArray& bytes)
    {
        const QByteArray path = N(dir_.path()) + '/' + name;
        QFile file(QFile::decodeName(path));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", path.constData());
        file.close();
        Settle(path);
        return path;
    }

    // Loads path (through ahead when given), draws it until its decode ends, and notes what the
    // user would see.
    Outcome Select(const QString& path, TDecodeAhead* ahead) { return Select(N(path), ahead); }

    Outcome Select(const QByteArray& path, TDecodeAhead* ahead)
    {
        reports_.clear();
        Outcome outcome;
        TPicture picture;
        picture.SetDecodeAhead(ahead);
        try {
            picture.LoadFromFile(path);
        } catch (const platform::Exception& error) {
            outcome.thrown = error.Message();
            return outcome;
        }
        outcome.pixels = Render(picture);
        if (auto* jpeg = dynamic_cast<platform::TJPEGImage*>(picture.Graphic())) {
            // The decode's end reaches the picture (which reports a failure) as a progress.
            QSignalSpy progress(&picture, &TPicture::Progress);
            if (!QTest::qWaitFor([&] { return !jpeg->Decoding() && !progress.isEmpty(); }, 30000))
                outcome.reported << QStringLiteral("(still decoding)");
        }
        outcome.pixels = Render(picture);
        outcome.reported = reports_;
        return outcome;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        platform::SetErrorSink([this](const QString&, const QString& text) { reports_ << text; });
    }

    void servesOnlyTheSameFile_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after"); // null: left alone
        QTest::addColumn<bool>("replace"); // by a rename: another inode
        QTest::addColumn<bool>("served");
        const QByteArray red = SolidJpeg(Qt::red), blue = SolidJpeg(Qt::blue);
        const QByteArray bitmap = SolidBitmap(QColor(200, 0, 0)), nextBitmap = SolidBitmap(QColor(201, 0, 0));
        QTest::newRow("JPEG unchanged") << QByteArray("photo.jpg") << red << QByteArray() << false << true;
        QTest::newRow("bitmap unchanged") << QByteArray("photo.bmp") << bitmap << QByteArray() << false << true;
        QTest::newRow("name not UTF-8") << QByteArray("caf\xe9-\xff.jpg") << red << QByteArray() << false << true;
        QTest::newRow("JPEG rewritten") << QByteArray("new.jpg") << red << blue << false << false;
        QTest::newRow("bitmap rewritten, same size, one byte") << QByteArray("byte.bmp") << bitmap << nextBitmap
                                                               << false << false;
        QTest::newRow("rewritten with the same bytes") << QByteArray("again.bmp") << bitmap << bitmap << false
                                                       << false;
        QTest::newRow("replaced, same size") << QByteArray("moved.bmp") << bitmap << nextBitmap << true << false;
    }

    // A file changed after its decode ahead shows its new content, decoded afresh; an unchanged
    // one is served by the decode ahead.
    void servesOnlyTheSameFile()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(bool, replace);
        QFETCH(bool, served);
        const QByteArray path = WriteNative(name, before);
        TDecodeAhead ahead;
        ahead.SetNeighbours({path});
        QVERIFY(ahead.WaitIdle(30000));
        QCOMPARE(ahead.Finished(), 1);
        if (replace) {
            const QByteArray other = WriteNative("other-" + name, after);
            QCOMPARE(::rename(other.constData(), path.constData()), 0);
            Settle(path); // a rename changes the file's status too
        } else if (!after.isNull()) {
            WriteNative(name, after);
        }

        const Outcome shown = Select(path, &ahead);
        QCOMPARE(ahead.Served(), served ? 1 : 0);
        const Outcome fresh = Select(path, nullptr);
        QVERIFY(shown.thrown.isEmpty());
        QCOMPARE(shown.pixels, fresh.pixels);

        // Left alone since, the decode ahead is the one taken (once).
        ahead.SetNeighbours({path});
        QVERIFY(ahead.WaitIdle(30000));
        QVERIFY(ahead.Take(path, Identity(path)));
        QVERIFY(!ahead.Take(path, Identity(path)));
    }

    void neighboursTakeTheScreensColours_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        const QImage patches = glimora_test::Patches({qRgb(189, 35, 35), qRgb(40, 160, 60)});
        QTest::newRow("JPEG") << "adobe.jpg" << glimora_test::EncodeJpegWithProfile(patches, glimora_test::AdobeRgbProfile());
        QTest::newRow("bitmap") << "adobe.bmp"
                                << glimora_test::BitmapV5(patches, glimora_test::kBitmapEmbedded, glimora_test::AdobeRgbProfile());
    }

    // A neighbour is converted to the display's colours as a fresh load would be; once they
    // change, its decode ahead is not taken.
    void neighboursTakeTheScreensColours()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString path = Write(name, bytes);
        const QByteArray native = N(path);
        const Outcome srgb = Select(path, nullptr);
        platform::colour::SetDisplayProfile(glimora_test::DisplayP3Profile());
        TDecodeAhead ahead;
        ahead.SetNeighbours({native});
        QVERIFY(ahead.WaitIdle(30000));
        const Outcome shown = Select(path, &ahead);
        QVERIFY(!ahead.Take(native, Identity(native))); // the load took it
        const Outcome fresh = Select(path, nullptr);
        QCOMPARE(shown.pixels, fresh.pixels);
        QVERIFY(shown.pixels != srgb.pixels);

        ahead.SetNeighbours({native});
        QVERIFY(ahead.WaitIdle(30000));
        platform::colour::SetDisplayProfile({});
        QVERIFY(!ahead.Take(native, Identity(native)));
        QCOMPARE(Select(path, &ahead).pixels, srgb.pixels);
    }

    void aJpegTakenAheadIsDecodedAlready()
    {
        const QString path = Write(QStringLiteral("ready.jpg"), SolidJpeg(Qt::green, 640, 480));
        TDecodeAhead ahead;
        ahead.SetNeighbours({N(path)});
        QVERIFY(ahead.WaitIdle(30000));
        TPicture picture;
        picture.SetDecodeAhead(&ahead);
        picture.LoadFromFile(path);
        auto* jpeg = dynamic_cast<platform::TJPEGImage*>(picture.Graphic());
        QVERIFY(jpeg);
        QCOMPARE(jpeg->RowsDecoded(), 480);
        QCOMPARE(Render(picture).pixelColor(32, 47), Render(picture).pixelColor(0, 0));
    }

    void failureAheadShowsOnlyOnSelection_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray valid = SolidJpeg(Qt::red);
        QByteArray badTables = valid; // the scan names Huffman tables never defined
        badTables[glimora_test::ScanHeaderOffset(valid) + 6] = 0x33;
        QTest::newRow("JPEG failing in its rows") << "rows.jpg" << badTables;
        QTest::newRow("JPEG failing in its header") << "header.jpg" << valid.left(40);
        QTest::newRow("JPEG too large for memory") << "huge.jpg" << glimora_test::WithDeclaredSize(valid, 60000, 60000);
        QTest::newRow("bitmap not valid") << "bad.bmp" << QByteArray("BMxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
        QTest::newRow("bitmap cut short") << "short.bmp" << SolidBitmap(Qt::red).left(200);
        QTest::newRow("a folder named like a picture") << "folder.jpg" << QByteArray();
    }

    void failureAheadShowsOnlyOnSelection()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString path = bytes.isNull() ? dir_.filePath(name) : Write(name, bytes);
        if (bytes.isNull())
            QVERIFY(QDir(dir_.path()).mkpath(name));
        TDecodeAhead ahead;
        reports_.clear();
        ahead.SetNeighbours({N(path)});
        QVERIFY(ahead.WaitIdle(30000));
        QCoreApplication::processEvents();
        QVERIFY(reports_.isEmpty());

        const Outcome shown = Select(path, &ahead);
        const Outcome fresh = Select(path, nullptr);
        QVERIFY(!shown.thrown.isEmpty() || !shown.reported.isEmpty());
        QCOMPARE(shown.thrown, fresh.thrown);
        QCOMPARE(shown.reported, fresh.reported);
        QCOMPARE(shown.pixels, fresh.pixels);
    }

    // New neighbours cancel the work on the old ones at once (running, queued, or still
    // waiting for the moves to settle); the kept one goes on.
    void newNeighboursCancelTheOldWork_data()
    {
        QTest::addColumn<bool>("started");
        QTest::newRow("work started") << true;
        QTest::newRow("a burst of moves") << false;
    }

    void newNeighboursCancelTheOldWork()
    {
        QFETCH(bool, started);
        const QByteArray big = glimora_test::EncodeJpeg(glimora_test::PhotoLikeImage(3000, 2000), 90, true);
        QStringList paths;
        for (int i = 0; i < 4; ++i)
            paths << Write(QStringLiteral("burst%1.jpg").arg(i), big);
        TDecodeAhead ahead;
        ahead.SetNeighbours(N({paths[0], paths[1]}));
        if (started)
            QVERIFY(!ahead.WaitIdle(0));
        ahead.SetNeighbours(N({paths[1], paths[2]}));
        ahead.SetNeighbours(N({paths[2], paths[3]}));
        QVERIFY(ahead.WaitIdle(60000));
        QCOMPARE(ahead.Cancelled(), 2);
        QCOMPARE(ahead.Finished(), 2);
        QVERIFY(!ahead.Take(N(paths[0]), Identity(N(paths[0]))));
        QVERIFY(!ahead.Take(N(paths[1]), Identity(N(paths[1]))));
        QVERIFY(ahead.Take(N(paths[3]), Identity(N(paths[3]))));
        QVERIFY(ahead.Take(N(paths[2]), Identity(N(paths[2]))));
    }

    void atMostTwoPictures()
    {
        const QByteArray bytes = SolidJpeg(Qt::yellow);
        QStringList paths;
        for (int i = 0; i < 3; ++i)
            paths << Write(QStringLiteral("three%1.jpg").arg(i), bytes);
        TDecodeAhead ahead;
        ahead.SetNeighbours(N(paths));
        QVERIFY(ahead.WaitIdle(30000));
        QCOMPARE(ahead.Finished(), 2);
        QVERIFY(!ahead.Take(N(paths[2]), Identity(N(paths[2]))));
    }

    void budget_data()
    {
        QTest::addColumn<qulonglong>("inUse");
        QTest::addColumn<qulonglong>("wanted");
        QTest::addColumn<qulonglong>("available");
        QTest::addColumn<bool>("fits");
        QTest::newRow("well within") << 0ull << 100ull << 1000ull << true;
        QTest::newRow("exactly a quarter") << 150ull << 100ull << 1000ull << true;
        QTest::newRow("one byte over") << 151ull << 100ull << 1000ull << false;
        QTest::newRow("already over") << 300ull << 0ull << 1000ull << false;
        QTest::newRow("unknown memory") << 0ull << 1ull << 0ull << false;
        QTest::newRow("no wrap-around") << 100ull << ~0ull << 1000ull << false;
    }

    void budget()
    {
        QFETCH(qulonglong, inUse);
        QFETCH(qulonglong, wanted);
        QFETCH(qulonglong, available);
        QFETCH(bool, fits);
        QCOMPARE(platform::FitsDecodeAheadBudget(inUse, wanted, available), fits);
    }

    // Over a quarter of the available memory nothing is decoded ahead; the load still shows the
    // picture, decoded afresh.
    // Work ahead decodes at the scale the screen's need gives (its budget counts those pixels),
    // and a selection takes it only while that scale covers what the screen needs then.
    void decodedAtTheScreensScale()
    {
        const QByteArray file = SolidJpeg(Qt::magenta, 1600, 1200);
        const QString path = Write(QStringLiteral("scaled.jpg"), file);
        const auto fitIn = [](QSize box) {
            return [box](QSize natural) { return natural.scaled(box, Qt::KeepAspectRatio).boundedTo(natural); };
        };
        TDecodeAhead ahead;
        ahead.SetScreenNeed(fitIn(QSize(400, 300)));
        // The budget allows the file's bytes and the scaled pixels (400 x 300), not the whole
        // picture's.
        ahead.SetAvailableMemory([&] {
            return 4 * (platform::PixelMemoryInUse() + std::size_t(file.size()) + 400 * 300 * 4);
        });
        ahead.SetNeighbours({N(path)});
        QVERIFY(ahead.WaitIdle(30000));
        QCOMPARE(ahead.Refused(), 0);
        TPicture picture;
        picture.SetScreenNeed(fitIn(QSize(400, 300)));
        picture.SetDecodeAhead(&ahead);
        picture.LoadFromFile(path);
        auto* jpeg = dynamic_cast<platform::TJPEGImage*>(picture.Graphic());
        QVERIFY(jpeg);
        QCOMPARE(jpeg->RowsDecoded(), 300); // taken finished, at 2/8
        QCOMPARE(jpeg->DecodedSize(), QSize(400, 300));

        ahead.SetNeighbours({N(path)});
        QVERIFY(ahead.WaitIdle(30000));
        QVERIFY(!ahead.Take(N(path), Identity(N(path)), fitIn(QSize(401, 301)))); // the screen needs more now
        ahead.SetNeighbours({N(path)});
        QVERIFY(ahead.WaitIdle(30000));
        QVERIFY(ahead.Take(N(path), Identity(N(path)), fitIn(QSize(300, 200))));
    }

    void budgetRefusesWork_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("JPEG") << "budget.jpg" << SolidJpeg(Qt::cyan, 1000, 1000);
        QTest::newRow("bitmap") << "budget.bmp" << SolidBitmap(Qt::cyan, 1000, 1000);
    }

    // The file's bytes count as much as the pixels.
    void budgetRefusesWork()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString path = Write(name, bytes);
        const std::size_t pixels = 1000 * 1000 * 4 + std::size_t(bytes.size());
        TDecodeAhead ahead;
        ahead.SetAvailableMemory([&] { return 4 * (platform::PixelMemoryInUse() + pixels) - 4; });
        ahead.SetNeighbours({N(path)});
        QVERIFY(ahead.WaitIdle(30000));
        QCOMPARE(ahead.Refused(), 1);
        QVERIFY(!ahead.Take(N(path), Identity(N(path))));

        ahead.SetAvailableMemory([&] { return 4 * (platform::PixelMemoryInUse() + pixels); });
        ahead.SetNeighbours({N(path)});
        QVERIFY(ahead.WaitIdle(30000));
        QCOMPARE(ahead.Refused(), 1);
        QVERIFY(ahead.Take(N(path), Identity(N(path))));
    }

    // A file too big for the budget is not even read; its picture, small as it is, loads when
    // selected.
    void bigFileIsRefusedBeforeItIsRead()
    {
        const QByteArray jpeg = SolidJpeg(Qt::magenta);
        QByteArray padded = jpeg.left(2) + QByteArray("\xFF\xE1\xFF\xFF", 4) + QByteArray(0xFFFF - 2, 'x') + jpeg.mid(2);
        const QString path = Write(QStringLiteral("padded.jpg"), padded);
        TDecodeAhead ahead;
        ahead.SetAvailableMemory([&] { return 4 * (platform::PixelMemoryInUse() + std::size_t(padded.size())) - 4; });
        ahead.SetNeighbours({N(path)});
        QVERIFY(ahead.WaitIdle(30000));
        QCOMPARE(ahead.Refused(), 1);
        QVERIFY(Select(path, &ahead).thrown.isEmpty());
    }

    // Neighbours no read may wait for: one under another program's lease and a FIFO. The work
    // ahead passes them by at once, the other neighbour is ready, and selecting either gives the
    // message of a file that cannot be opened.
    void heldOrSpecialNeighboursBlockNothing()
    {
        const QByteArray bytes = SolidJpeg(Qt::darkGreen);
        const QString leased = Write(QStringLiteral("leased.jpg"), bytes);
        const QString ready = Write(QStringLiteral("beside.jpg"), bytes);
        const QString fifo = dir_.filePath(QStringLiteral("fifo.bmp"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const Lease lease(leased);
        if (!lease.Held()) {
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                QFAIL("file leases are not available");
            QSKIP("file leases are not available");
        }
        for (const QString& held : {leased, fifo}) {
            TDecodeAhead ahead;
            ahead.SetNeighbours(N({held, ready}));
            // Far below the system's lease break time, and a FIFO's writer never comes.
            QVERIFY(ahead.WaitIdle(20000));
            QCOMPARE(ahead.Finished(), 2);
            QVERIFY(ahead.Take(N(ready), Identity(N(ready))));
            QCOMPARE(Select(held, &ahead).thrown, QStringLiteral("Cannot open file %1").arg(QFileInfo(held).fileName()));
        }
        QVERIFY(::unlink(QFile::encodeName(fifo).constData()) == 0);
    }

    // A process whose cgroup allows 600 MB (50 MB of it taken) selects three 96-megapixel JPEGs
    // (384 MB of pixels each; the files are small): each fails with "Out of memory" rather than
    // taking memory the cgroup does not have, and nothing is decoded ahead beyond a quarter of it.
    void cgroupLimitHolds()
    {
        const qint64 limit = qint64(600) << 20, used = qint64(50) << 20;
        const FakeCgroups cgroups(limit, used);
        QVERIFY(platform::AvailableMemory() <= std::size_t(limit - used));
        QVERIFY(platform::PixelBufferLimit() <= std::size_t(limit - used) / 2);
        const QByteArray huge = glimora_test::WithDeclaredSize(SolidJpeg(Qt::gray), 12000, 8000);
        QStringList paths;
        for (int i = 0; i < 3; ++i)
            paths << Write(QStringLiteral("96mp-%1.jpg").arg(i), huge);
        const std::size_t before = platform::PixelMemoryInUse();

        TDecodeAhead ahead;
        ahead.SetNeighbours(N(paths));
        QVERIFY(ahead.WaitIdle(30000));
        QCOMPARE(ahead.Refused(), 2);
        QVERIFY(platform::PixelMemoryInUse() <= before);
        for (const QString& path : paths) {
            TPicture picture;
            picture.SetDecodeAhead(&ahead);
            picture.LoadFromFile(path);
            QCOMPARE(QSize(picture.Width(), picture.Height()), QSize(12000, 8000));
            QString message;
            try {
                picture.Complete();
            } catch (const platform::Exception& error) {
                message = error.Message();
            }
            QCOMPARE(message, QStringLiteral("Out of memory"));
            QVERIFY(platform::PixelMemoryInUse() <= std::size_t(limit - used));
        }
    }

    void spareIsPreparedAndCounted()
    {
        const std::size_t size = std::size_t(8) << 20;
        QVERIFY(platform::PrepareSpare(size));
        const std::size_t prepared = platform::PixelMemoryInUse();
        QVERIFY(prepared >= size);
        QVERIFY(!platform::PrepareSpare(size)); // it fits already
        const QImage taken = platform::AllocateRgb32Image(2048, 1024); // 8 MB: the spare, no new pages
        QCOMPARE(platform::PixelMemoryInUse(), prepared);
    }
};

QTEST_MAIN(TestDecodeAhead)
#include "test_decode_ahead.moc"
