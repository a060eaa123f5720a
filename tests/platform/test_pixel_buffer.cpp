/*
 * Checks that the buffers of large RGB32 pictures are reused, trimmed and given back, and that the
 * memory left under a cgroup limit is worked out from its files. Reuse is seen from outside: a
 * picture dies at the end of a scope, and the address of the next one tells whether it got the
 * same buffer. The cgroup rows need no real cgroup, as each builds a small tree in a temporary
 * directory and passes its paths in.
 */
#include "platform/picture/LateRelease.h"
#include "platform/picture/PixelBuffer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

using platform::AllocateRgb32Image;

namespace {

std::size_t WholePages(std::size_t bytes)
{
    // Mappings are made in whole pages, so byte counts are rounded up: with 4096-byte pages
    // 7211604 becomes 7213056 (1761 pages), and an exact multiple stays as it is.
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// Whether any page of the range is still mapped: msync fails with ENOMEM on unmapped pages.
bool Unmapped(const uchar* from, std::size_t length)
{
    // The start must lie on a page boundary, or msync fails with EINVAL and the range counts as
    // mapped. A single unmapped page is enough for ENOMEM, so true does not mean the whole range
    // is gone; ListedInMaps settles that.
    return ::msync(const_cast<uchar*>(from), length, MS_ASYNC) != 0 && errno == ENOMEM;
}

// Whether any mapping of the process (as /proc/self/maps lists them) covers a byte of the range.
bool ListedInMaps(const uchar* from, std::size_t length)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    // QVERIFY returns without a value, so it cannot be used in a function that returns bool.
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    const quintptr begin = quintptr(from), end = begin + length;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // A line starts with "begin-end" in hexadecimal. The empty piece after the last newline
        // gives one part instead of two and is skipped.
        const QList<QByteArray> range = line.split(' ').value(0).split('-');
        // Both ranges exclude their end, so a mapping that stops exactly where the range begins
        // does not count. The kept part of a trimmed buffer touches its tail in just this way.
        if (range.size() == 2 && range[0].toULongLong(nullptr, 16) < end && range[1].toULongLong(nullptr, 16) > begin)
            return true;
    }
    return false;
}

void WriteText(const QString& path, const QByteArray& text)
{
    // The cgroup paths are nested, and opening a file does not create its directories.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

// Large pixel buffers: the last one released serves the next picture of a like size.
class TestPixelBuffer : public QObject {
    Q_OBJECT
private slots:
    void likeSizesReuseTheLastBuffer()
    {
        const uchar* first = nullptr;
        {
            QImage image = AllocateRgb32Image(2000, 1000);
            QCOMPARE(image.size(), QSize(2000, 1000));
            QCOMPARE(image.format(), QImage::Format_RGB32);
            image.fill(Qt::red);
            // Kept only to compare addresses; the picture is gone by then, so it must not be read
            // through.
            first = image.constBits();
        }
        {
            QImage same = AllocateRgb32Image(2000, 1000);
            QCOMPARE(same.constBits(), first);
            same.fill(Qt::green); // the reused pages are writable again after being lazily freed
            // The last pixel of the last row shows that the fill reached the end of the reused
            // buffer.
            QCOMPARE(same.pixel(1999, 999), QColor(Qt::green).rgb());
        }
        {
            // 7200000 bytes wanted from a spare of 8000000: near enough to be reused.
            QImage slightlySmaller = AllocateRgb32Image(2000, 900);
            QCOMPARE(slightlySmaller.constBits(), first);
        }
        {
            // Half the size would waste too much: a fresh buffer, and the spare goes back.
            QImage half = AllocateRgb32Image(1000, 900);
            QVERIFY(half.constBits() != first);
        }
    }

    void copiesKeepTheirPixels()
    {
        QImage kept;
        {
            QImage image = AllocateRgb32Image(1500, 1000);
            image.fill(Qt::blue);
            // QImage shares its pixels on assignment, so the buffer stays in use after image is
            // destroyed, until kept goes too.
            kept = image; // shares the buffer, which must not go to the next picture
        }
        QImage next = AllocateRgb32Image(1500, 1000);
        QVERIFY(next.constBits() != kept.constBits());
        next.fill(Qt::yellow);
        QCOMPARE(kept.pixel(0, 0), QColor(Qt::blue).rgb());
    }

    // A buffer taken as the spare of a larger one gives its tail back to the system, whole
    // pages though the picture's bytes end inside one.
    void trimmedSpareTailIsUnmapped()
    {
        const uchar* bits = nullptr;
        const std::size_t larger = 2001 * 1001 * 4, smaller = 2001 * 901 * 4; // neither a page multiple
        {
            const QImage image = AllocateRgb32Image(2001, 1001);
            bits = image.constBits();
        }
        // The release has to be over before the next picture is asked for, so that the spare's
        // state does not depend on timing.
        platform::WaitForReleases();
        const QImage taken = AllocateRgb32Image(2001, 901);
        QCOMPARE(taken.constBits(), bits);
        const std::size_t kept = WholePages(smaller);
        QVERIFY(!Unmapped(bits, kept));
        // With 4096-byte pages the spare has 1957 pages and the smaller picture needs 1761, so the
        // last 196 must be gone. The check starts at the first whole page after the picture, since
        // the page its bytes end in stays.
        QVERIFY2(Unmapped(bits + kept, WholePages(larger) - kept), "the spare's tail is still mapped");
        QVERIFY(ListedInMaps(bits, kept));
        QVERIFY2(!ListedInMaps(bits + kept, WholePages(larger) - kept), "the system still lists the spare's tail");
    }

    // Buffers of many sizes come and go (reused, trimmed, replaced): the count of mapped bytes
    // comes back to where it was, as the mappings do.
    void memoryInUseReturnsToItsStart()
    {
        // The last size equals the one allocated before the start is measured, so every round ends
        // with the same kind of spare and the counts can be compared exactly.
        const QList<QSize> sizes = {{2000, 1000}, {2000, 900}, {1999, 899}, {1000, 700}, {3001, 1999},
            {3000, 1700}, {2500, 2500}, {2001, 1001}, {1500, 1500}, {2000, 1000}};
        {
            const QImage first = AllocateRgb32Image(2000, 1000);
        }
        platform::WaitForReleases();
        const std::size_t start = platform::PixelMemoryInUse();
        for (int round = 0; round < 3; ++round) {
            for (const QSize& size : sizes) {
                QImage image = AllocateRgb32Image(size.width(), size.height());
                image.fill(Qt::white);
                // At least, not equal: the count may also hold page rounding.
                QVERIFY(platform::PixelMemoryInUse() >= std::size_t(image.sizeInBytes()));
            }
            platform::WaitForReleases();
            QCOMPARE(platform::PixelMemoryInUse(), start);
        }
    }

    void cgroupMemoryLeft_data()
    {
        QTest::addColumn<QByteArray>("membership");
        QTest::addColumn<QStringList>("files"); // path=content
        QTest::addColumn<qlonglong>("left"); // -1: no limit
        const QByteArray v2 = "0::/user.slice/app.scope\n";
        // 1000 - 400 = 600. The parent has no files here, and such a level sets no limit.
        QTest::newRow("v2, own limit") << v2 << QStringList{"user.slice/app.scope/memory.max=1000", "user.slice/app.scope/memory.current=400"} << 600ll;
        QTest::newRow("v2, no limit") << v2 << QStringList{"user.slice/app.scope/memory.max=max", "user.slice/app.scope/memory.current=400"} << -1ll;
        // The group itself has 600 left but its parent only 900 - 800 = 100, and the smallest
        // along the path counts.
        QTest::newRow("v2, tighter parent") << v2 << QStringList{"user.slice/app.scope/memory.max=1000", "user.slice/app.scope/memory.current=400", "user.slice/memory.max=900", "user.slice/memory.current=800"} << 100ll;
        QTest::newRow("v2, at the root of a namespace") << QByteArray("0::/\n")
                                                        << QStringList{"memory.max=1000", "memory.current=10"} << 990ll;
        // Usage above the limit gives 0, not a negative or wrapped number, and 0 is still a limit,
        // unlike -1.
        QTest::newRow("v2, over its limit") << v2 << QStringList{"user.slice/app.scope/memory.max=1000", "user.slice/app.scope/memory.current=1200"} << 0ll;
        // The memory line is picked among the others, and its path is looked up below the "memory"
        // directory.
        QTest::newRow("v1") << QByteArray("5:cpu:/\n4:memory:/box\n0::/\n")
                            << QStringList{"memory/box/memory.limit_in_bytes=2000",
                                   "memory/box/memory.usage_in_bytes=500"}
                            << 1500ll;
        QTest::newRow("v1, no limit") << QByteArray("4:memory:/box\n")
                                      << QStringList{"memory/box/memory.limit_in_bytes=9223372036854771712",
                                             "memory/box/memory.usage_in_bytes=500"}
                                      << -1ll;
        QTest::newRow("v1, shared with another controller")
            << QByteArray("3:cpuacct,memory:/\n")
            << QStringList{"memory/memory.limit_in_bytes=700", "memory/memory.usage_in_bytes=200"} << 500ll;
        QTest::newRow("no files") << v2 << QStringList{} << -1ll;
    }

    void cgroupMemoryLeft()
    {
        QFETCH(QByteArray, membership);
        QFETCH(QStringList, files);
        QFETCH(qlonglong, left);
        const QTemporaryDir dir;
        WriteText(dir.filePath("cgroup"), membership);
        // Splits at the first '=' and ends the content with a newline, as the kernel's files do.
        for (const QString& file : files)
            WriteText(dir.filePath("root/" + file.section('=', 0, 0)), file.section('=', 1).toLatin1() + "\n");
        const auto found = platform::CgroupMemoryLeft(QFile::encodeName(dir.filePath("root")).toStdString(),
            QFile::encodeName(dir.filePath("cgroup")).toStdString());
        QCOMPARE(found.has_value(), left >= 0);
        if (found)
            QCOMPARE(qlonglong(*found), left);
    }

    void impossibleSizeIsOutOfMemory()
    {
        // Each side fits an int, but the pixels need 60000 * 480000 * 4 = 115200000000 bytes. The
        // failure must come as an exception, not as a null image.
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, AllocateRgb32Image(60000, 60000 * 8));
    }
};

QTEST_GUILESS_MAIN(TestPixelBuffer)
#include "test_pixel_buffer.moc"
