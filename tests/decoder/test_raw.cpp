// The camera RAW adapter over DNG files written with libtiff (DngFixture.h).

#include "decoder/Adapter.h"
#include "decoder/DngFixture.h"
#include "decoder/MemorySink.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <vector>

using decoder::Status;
using testing::Bytes;
using testing::Dng;
using testing::Kind;
using testing::MakeDng;
using testing::Picture;

Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(decoder::Status)

namespace {

// The adapter's own words, repeated here on purpose: a change of wording there has to be made here
// too. The tests compare just the start of a message.
const QString kDamaged = "The RAW file is damaged or of an unknown camera";
const QString kTruncated = "The RAW file is truncated";
const QString kNoPreview = "The RAW file holds no preview that can be shown";

// The file with the StripByteCounts of its first SubIFD made huge, the strip left as it is.
Bytes WithHugePreviewLength(Bytes bytes)
{
    testing::MemoryFile file{bytes};
    TIFF* tiff = file.Open("r");
    std::uint16_t count = 0;
    toff_t* offsets = nullptr;
    toff_t ifd = 0;
    // The offsets lie in memory that belongs to libtiff's handle, so the first one is copied out
    // before TIFFClose.
    if (tiff && TIFFGetField(tiff, TIFFTAG_SUBIFD, &count, &offsets) && count > 0)
        ifd = offsets[0];
    if (tiff)
        TIFFClose(tiff);
    const auto u16 = [&](std::size_t at) { return std::uint16_t(bytes.at(at) | bytes.at(at + 1) << 8); };
    // The reader above puts the low byte first, so a big-endian file ('M') cannot be patched, nor
    // one without a SubIFD; both give an empty result.
    if (ifd == 0 || bytes.at(0) != 'I')
        return {};
    // A directory is a 16-bit count followed by entries of 12 bytes: tag 2, type 2, count 4, value
    // 4.
    for (std::size_t i = 0, n = u16(ifd); i < n; ++i) {
        const std::size_t entry = ifd + 2 + i * 12;
        if (u16(entry) == TIFFTAG_STRIPBYTECOUNTS) {
            // Everything behind the tag is replaced: type 4 (LONG), count 1 and the value
            // 0x7FFFFFF0, close to 2 GiB. The type is written too, because a SHORT would use just
            // two bytes of the value.
            const unsigned char huge[] = {4, 0, 1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x7F};
            std::copy(std::begin(huge), std::end(huge), bytes.begin() + std::ptrdiff_t(entry + 2));
            return bytes;
        }
    }
    // An empty file is reported as damaged, not truncated, so a patch that found nothing to change
    // makes its row fail instead of passing unnoticed.
    return {};
}

Bytes Cut(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// The file cut halfway through the given preview.
Bytes CutInside(const Bytes& bytes, const Bytes& preview)
{
    // The preview must occur in the file byte for byte. If it did not, the search would return the
    // end and the "cut" would lengthen the file.
    const auto at = std::search(bytes.begin(), bytes.end(), preview.begin(), preview.end());
    return Cut(bytes, std::size_t(at - bytes.begin()) + preview.size() / 2);
}

} // namespace

// The adapter does not draw: it finds the best embedded JPEG and returns its bytes and orientation
// in the outcome. The table therefore compares those, and the sink serves for cancelling and to
// show that no picture was begun.
class TestRaw : public QObject {
    Q_OBJECT

private slots:
    void decode_data()
    {
        QTest::addColumn<Bytes>("file");
        QTest::addColumn<quint64>("budget");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("message"); // what it starts with
        QTest::addColumn<Bytes>("jpeg");
        QTest::addColumn<int>("orientation");

        const quint64 budget = 64 << 20;
        const Picture small{Kind::Jpeg, 64, 48};
        const Picture large{Kind::Jpeg, 160, 120};
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const Dng dng = MakeDng({.pictures = {small}, .orientation = orientation});
            QTest::addRow("preview, orientation %d", orientation)
                << dng.bytes << budget << Status::Ok << QString() << dng.previews[0] << orientation;
        }
        {
            const Dng dng = MakeDng({.pictures = {small, large}});
            QTest::newRow("the larger of two previews, after the smaller")
                << dng.bytes << budget << Status::Ok << QString() << dng.previews[1] << 1;
        }
        {
            const Dng dng = MakeDng({.pictures = {large, small}, .orientation = 6});
            QTest::newRow("the larger of two previews, before the smaller")
                << dng.bytes << budget << Status::Ok << QString() << dng.previews[0] << 6;
        }
        {
            // The list of previews follows the list of pictures, bitmaps included, so the JPEG
            // expected here is number 1 although it is the sole JPEG in the file.
            const Dng dng = MakeDng({.pictures = {{Kind::Bitmap, 32, 24}, large}, .orientation = 8, .rawFirst = false});
            QTest::newRow("converter's layout: bitmap thumbnail in IFD0, preview beside the raw")
                << dng.bytes << budget << Status::Ok << QString() << dng.previews[1] << 8;
        }
        {
            const Dng dng = MakeDng({.pictures = {large}, .orientation = 3, .pattern = testing::Pattern::XTrans});
            QTest::newRow("X-Trans raw data")
                << dng.bytes << budget << Status::Ok << QString() << dng.previews[0] << 3;
        }
        // Rows that fail expect an empty JPEG and orientation 0, so a failed decode must not leave
        // a half-filled outcome behind.
        QTest::newRow("no preview") << MakeDng({}).bytes << budget << Status::Failed << kNoPreview << Bytes() << 0;
        QTest::newRow("bitmap thumbnail only")
            << MakeDng({.pictures = {{Kind::Bitmap, 64, 48}}}).bytes << budget << Status::Failed << kNoPreview << Bytes() << 0;
        QTest::newRow("preview without a JPEG start")
            << MakeDng({.pictures = {{Kind::NotJpeg, 64, 48}}}).bytes << budget << Status::Failed << kNoPreview << Bytes() << 0;

        const Dng dng = MakeDng({.pictures = {large}});
        // The budget is set against the JPEG's own length in bytes, not the size of its picture;
        // one byte too few is enough for a refusal.
        QTest::newRow("preview over the budget")
            << dng.bytes << quint64(dng.previews[0].size() - 1) << Status::OutOfMemory << QString() << Bytes() << 0;
        QTest::newRow("preview length far beyond the file")
            << WithHugePreviewLength(dng.bytes) << budget << Status::Failed << kTruncated << Bytes() << 0;
        // libtiff writes a directory after its strips: the cut takes the preview's away.
        QTest::newRow("cut inside the preview")
            << CutInside(dng.bytes, dng.previews[0]) << budget << Status::Failed << kNoPreview << Bytes() << 0;
        // LibRaw 0.20 would write past a 36-byte table until it crashed.
        QTest::newRow("36 pattern values under a 2 x 2 size")
            << MakeDng({.pictures = {large}, .pattern = testing::Pattern::XTransUnderBayerSize}).bytes << budget
            << Status::Failed << kDamaged << Bytes() << 0;
        // A TIFF header has 8 bytes; at 6 the offset of the first directory is itself cut in two.
        QTest::newRow("cut inside the header") << Cut(dng.bytes, 6) << budget << Status::Failed << kDamaged << Bytes() << 0;
        const QDir bad(GLIMORA_TESTDATA "/raw-bad");
        const QStringList names = bad.entryList({"*.raw"}, QDir::Files, QDir::Name);
        // Without this check a missing or empty folder would add no rows and the test would pass
        // without having tried a single bad file.
        if (names.isEmpty())
            QFAIL(qPrintable("no files in " + bad.path()));
        for (const QString& name : names) {
            QFile f(bad.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray read = f.readAll();
            QTest::addRow("raw-bad/%s", qPrintable(name)) << Bytes(read.begin(), read.end()) << budget << Status::Failed
                                                          << kDamaged << Bytes() << 0;
        }
        Bytes garbage(4096);
        // The bytes follow from the index, so a failure can be repeated. They begin 00 DD BB,
        // which is no TIFF byte order mark.
        for (std::size_t i = 0; i < garbage.size(); ++i)
            garbage[i] = static_cast<unsigned char>(i * 7919 >> 3);
        QTest::newRow("garbage") << garbage << budget << Status::Failed << kDamaged << Bytes() << 0;
        QTest::newRow("empty") << Bytes() << budget << Status::Failed << kDamaged << Bytes() << 0;
    }
    void decode()
    {
        QFETCH(Bytes, file);
        QFETCH(quint64, budget);
        QFETCH(Status, status);
        QFETCH(QString, message);
        QFETCH(Bytes, jpeg);
        QFETCH(int, orientation);

        testing::MemorySink sink;
        decoder::Input input;
        input.data = file.data();
        input.size = file.size();
        input.budget = budget;
        const decoder::Outcome outcome = decoder::DecodeRaw(input, sink);
        QCOMPARE(outcome.status, status);
        QVERIFY2(QString::fromStdString(outcome.message).startsWith(message), outcome.message.c_str());
        // A failure row without a message would pass the prefix check with whatever text came, so
        // it has to name one.
        if (status == Status::Failed)
            QVERIFY(!message.isEmpty());
        QVERIFY(outcome.jpeg == jpeg);
        QCOMPARE(outcome.jpegOrientation, orientation);
        QVERIFY(!sink.began); // the decoder decodes the preview through its JPEG path
    }

    void cancelled()
    {
        const Dng dng = MakeDng({.pictures = {{Kind::Jpeg, 64, 48}}});
        testing::MemorySink sink;
        // The adapter reports no rows here, so a threshold above 0 would not be reached; at 0 the
        // sink asks for the cancel from the start.
        sink.cancelAfterRows = 0;
        // The values go by position and must follow the order of Input's members; the budget comes
        // last.
        const decoder::Outcome outcome = decoder::DecodeRaw({dng.bytes.data(), dng.bytes.size(), 0, 0, 64 << 20}, sink);
        QCOMPARE(outcome.status, Status::Cancelled);
        QVERIFY(outcome.jpeg.empty());
    }
};

QTEST_GUILESS_MAIN(TestRaw)
#include "test_raw.moc"
