// The picture container: loading by extension with its messages, keeping the old picture on
// failure, independent copies, and stretched drawing without smoothing on raster and PDF devices.

#include "platform/errors/ErrorReport.h"
#include "platform/picture/Picture.h"
#include "platform/picture/PictureKind.h"
#include "platform/picture/TurnedGraphic.h"

#include "bitmap_fixture.h"
#include "../support/CannotRun.h"
#include "../support/JpegEncode.h"
#include "../support/Render.h"
#include "../support/PermissionsBind.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using fixture::CoordinateBitmap;
using fixture::LoadMessage;
using platform::PictureKind;
using platform::TPicture;

// QtTest keeps the cells of a data table as QVariants, so PictureKind must be known to QMetaType.
// The macro specialises a Qt template and has to stand at global scope, outside the unnamed
// namespace that follows.
Q_DECLARE_METATYPE(platform::PictureKind)

namespace {

// Encodes one solid green image in memory with Qt's own ICO writer. The caller looks only at the
// size, so the colour carries no meaning.
QByteArray IconBytes(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The writer comes from Qt's image format support and save() returns false without it. QVERIFY
    // cannot be used in a function that returns a value, so the whole run is stopped instead.
    if (!image.save(&buffer, "ICO"))
        qFatal("cannot write an icon");
    return buffer.data();
}

// Draws the picture over the full size, on black. The fixture's colours all have blue 200, so a
// pixel left undrawn does not pass for a picture pixel.
QImage Render(const TPicture& picture, QSize size)
{
    return glimora_test::Drawn(size, Qt::black, [&](QPainter& painter, const QRect& rect) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true); // the picture must override it
        picture.DrawStretched(painter, rect);
    });
}

} // namespace

// QtTest calls each slot ending in _data first and then runs the slot of the same name once for
// each row of that table. The class has no fields, and each slot that needs files makes its own
// TPicture and temporary directory, so rows and slots can run alone or in any order.
class TestPicture : public QObject {
    Q_OBJECT
private slots:
    void loadChoosesClassByExtension_data();
    void loadChoosesClassByExtension();
    void otherFormatsGoToTheDecoder_data();
    void otherFormatsGoToTheDecoder();
    void unreadableFileCannotBeOpened();
    void failuresCarryTheirKind_data();
    void failuresCarryTheirKind();
    void failedLoadKeepsOldPicture();
    void copyIsIndependent();
    void drawRepeatsOrDropsWholeRowsAndColumns_data();
    void drawRepeatsOrDropsWholeRowsAndColumns();
    void pdfGetsExactPixelsWithoutInterpolation_data();
    void pdfGetsExactPixelsWithoutInterpolation();
    void turnedSizeAndTransform_data();
    void turnedSizeAndTransform();
    void turnedPictureMovesEveryPixel_data();
    void turnedPictureMovesEveryPixel();
    void turnGoesWithCopiesNotWithANewPicture();
};

// An empty message means that the load must succeed and the size is then compared. Rows with a
// message give an unset QSize(), which is not looked at. The kind is the one expected from
// KindOfFile, and it follows the extension even where the bytes are refused.
void TestPicture::loadChoosesClassByExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("message");
    QTest::addColumn<PictureKind>("kind");

    // The same valid bitmap serves the good rows and the rows with an unknown extension, so a
    // refusal there can only come from the name.
    const QByteArray bitmap = CoordinateBitmap(3, 2);
    QTest::newRow("bmp") << "a.bmp" << bitmap << QSize(3, 2) << QString() << PictureKind::Bitmap;
    QTest::newRow("BMP, any case") << "a.BmP" << bitmap << QSize(3, 2) << QString() << PictureKind::Bitmap;
    QTest::newRow("last extension counts") << "a.jpg.bmp" << bitmap << QSize(3, 2) << QString() << PictureKind::Bitmap;
    QTest::newRow("ico") << "a.ICO" << IconBytes(5) << QSize(5, 5) << QString() << PictureKind::Icon;
    // A file of zero bytes is not an error for a known extension: it loads as a picture of 0 x 0.
    // The size must be written as QSize(0, 0), because a default QSize() is -1 x -1 and would not
    // match Width() and Height().
    QTest::newRow("empty bmp") << "e.bmp" << QByteArray() << QSize(0, 0) << QString() << PictureKind::Bitmap;
    QTest::newRow("empty jpg") << "e.jpg" << QByteArray() << QSize(0, 0) << QString() << PictureKind::Jpeg;
    QTest::newRow("empty JPEG") << "e.JPEG" << QByteArray() << QSize(0, 0) << QString() << PictureKind::Jpeg;
    QTest::newRow("empty ico") << "e.ico" << QByteArray() << QSize(0, 0) << QString() << PictureKind::Icon;
    QTest::newRow("empty wmf") << "e.wmf" << QByteArray() << QSize(0, 0) << QString() << PictureKind::Metafile;
    // Metafiles are refused only when they hold something; the empty one in the row before loads
    // like the other empty files.
    QTest::newRow("wmf") << "a.wmf" << QByteArray("\xD7\xCD\xC6\x9A metafile") << QSize()
                         << "Metafile pictures are not supported" << PictureKind::Metafile;
    QTest::newRow("EMF") << "a.EMF" << QByteArray(" EMF metafile") << QSize() << "Metafile pictures are not supported" << PictureKind::Metafile;
    QTest::newRow("bmp that is not one") << "a.bmp" << QByteArray("not a bitmap") << QSize() << "Bitmap image is not valid" << PictureKind::Bitmap;
    QTest::newRow("ico that is not one") << "a.ico" << QByteArray("not an icon") << QSize() << "Icon image is not valid" << PictureKind::Icon;
    // The message quotes the extension with the case it has in the name, and a name without a dot
    // gives just the dot, as in the last row.
    QTest::newRow("unknown, as written") << "photo.JpgX" << bitmap << QSize() << "Unknown picture file extension (.JpgX)" << PictureKind::Unknown;
    QTest::newRow("tga") << "a.tga" << bitmap << QSize() << "Unknown picture file extension (.tga)" << PictureKind::Unknown;
    QTest::newRow("no extension") << "bitmap" << bitmap << QSize() << "Unknown picture file extension (.)" << PictureKind::Unknown;
}

void TestPicture::loadChoosesClassByExtension()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(QString, message);
    QFETCH(PictureKind, kind);
    const QTemporaryDir dir;
    const QString path = fixture::WriteFile(dir, name, bytes);
    QCOMPARE(platform::KindOfFile(QFile::encodeName(path)), kind);
    TPicture picture;
    QCOMPARE(LoadMessage(picture, path), message);
    if (message.isEmpty())
        QCOMPARE(QSize(picture.Width(), picture.Height()), size);
    else
        QVERIFY(!picture.Graphic());

    // The same load as a value, on any thread: the graphic or the failure, never both.
    const platform::LoadResult result = platform::LoadPicture(QFile::encodeName(path));
    // On rows that succeed this also demands that the failure's text is empty.
    QCOMPARE(result.failure.message, message);
    // This covers the empty files too: a load without an error gives a graphic object even when
    // its size is 0 x 0.
    QCOMPARE(result.graphic != nullptr, message.isEmpty());
    if (kind == PictureKind::Unknown)
        QCOMPARE(result.failure.kind, platform::ErrorKind::UnknownExtension);
}

// A file named as a JPEG or bitmap that holds another type is left to the decoder process,
// which reads it as what it is; one that holds nothing known stays the named type's to refuse.
void TestPicture::otherFormatsGoToTheDecoder_data()
{
    // Where apart is true the load must ask for the separate decoder and report no failure; where
    // it is false it must fail and not ask. Neither case gives a graphic.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("apart");
    // The length is passed because the bytes contain zeros. Without it QByteArray would stop at
    // the first zero and keep only the 8 bytes of the PNG signature.
    QTest::newRow("PNG named .jpg") << "a.jpg" << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) << true;
    QTest::newRow("GIF named .bmp") << "a.bmp" << QByteArray("GIF89a\x10\0\x10\0\0\0\0;;;;;", 16) << true;
    QTest::newRow("WebP named .JPEG") << "a.JPEG" << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) << true;
    // The 8 signature bytes alone are enough to hand the file over, so the check must not insist
    // on a longer header.
    QTest::newRow("short PNG named .jpg") << "a.jpg" << QByteArray("\x89PNG\r\n\x1A\n", 8) << true;
    QTest::newRow("text named .jpg") << "a.jpg" << QByteArray("no picture at all, just words") << false;
    // Starting with BM is not enough to count as another known type, so this one is refused under
    // its .jpg name.
    QTest::newRow("bitmap named .jpg") << "a.jpg" << QByteArray("BM and then nothing much") << false;
}

void TestPicture::otherFormatsGoToTheDecoder()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, apart);
    const QTemporaryDir dir;
    const QString path = fixture::WriteFile(dir, name, bytes);
    const platform::LoadResult result = platform::LoadPicture(QFile::encodeName(path));
    QCOMPARE(result.decodeApart, apart);
    // Together with the line before, this shows that exactly one of the two outcomes is reported.
    QCOMPARE(bool(result.failure), !apart);
    QVERIFY(!result.graphic);
}

void TestPicture::unreadableFileCannotBeOpened()
{
    const QTemporaryDir dir;
    TPicture picture;
    // The message gives the file name without its directory, although a full path was passed in.
    QCOMPARE(LoadMessage(picture, dir.filePath(QStringLiteral("missing.bmp"))),
        QStringLiteral("Cannot open file missing.bmp"));
    // This path exists and has a known extension, so testing for existence alone would not give
    // the expected message.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.bmp")));
    QCOMPARE(LoadMessage(picture, dir.filePath(QStringLiteral("folder.bmp"))),
        QStringLiteral("Cannot open file folder.bmp"));
    const QString locked = fixture::WriteFile(dir, QStringLiteral("Locked.BMP"), CoordinateBitmap(1, 1));
    // Only the owner's write bit stays, so the file is there but cannot be opened for reading.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    {
        // The object has to live through the load, which is why the check sits in a block of its
        // own. A privileged user such as root can read a file whatever its mode bits say, so the
        // expectation is only tested when Binds() confirms that they count.
        const ProcessPermissionsBind bind; // the load reads on a worker
        if (!bind.Binds())
            CANNOT_RUN("permissions cannot be made to deny reading here");
        QCOMPARE(LoadMessage(picture, locked), QStringLiteral("Cannot open file Locked.BMP"));
    }
    // After three failed loads a picture that never had a graphic still has none.
    QVERIFY(!picture.Graphic());
}

// ErrorKind is a column type in the next table and needs the same declaration as PictureKind,
// again at global scope and before its first use.
Q_DECLARE_METATYPE(platform::ErrorKind)

void TestPicture::failuresCarryTheirKind_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // null: no such file
    QTest::addColumn<QByteArray>("memoryLimit"); // empty: the machine's
    QTest::addColumn<platform::ErrorKind>("kind");
    QTest::addColumn<QString>("message");
    using platform::ErrorKind;
    // The image has 3072 pixels. The last row's limit is the size of the file plus two bytes a
    // pixel, 6144, while three bytes a pixel would take 9216. There is thus room for the
    // compressed data but not for the decoded pixels.
    const QByteArray jpeg = glimora_test::EncodeJpeg(glimora_test::PhotoLikeImage(64, 48), 80);
    // Writing to the copy detaches it from the shared data, so jpeg itself stays valid for the
    // later rows.
    QByteArray badHeader = jpeg;
    badHeader[glimora_test::FrameHeaderOffset(jpeg)] = char(99); // an impossible sample precision
    QByteArray cut = CoordinateBitmap(4, 4);
    // 30 bytes hold the 14-byte file header of a bitmap and 16 bytes of what follows. The load
    // thus runs out of data and must report a read error, not an invalid bitmap.
    cut.truncate(30);

    QTest::newRow("bad bitmap") << "a.bmp" << QByteArray("BMnot a bitmap header at all, but long enough to be read")
                                << QByteArray() << ErrorKind::BadPicture << "Bitmap image is not valid";
    QTest::newRow("bitmap cut short") << "cut.bmp" << cut << QByteArray() << ErrorKind::ReadError << "Stream read error";
    QTest::newRow("bad JPEG header") << "a.jpg" << badHeader << QByteArray() << ErrorKind::BadPicture
                                     << "JPEG error #15"; // JERR_BAD_PRECISION
    QTest::newRow("bad icon") << "a.ico" << QByteArray("not an icon") << QByteArray() << ErrorKind::BadPicture
                              << "Icon image is not valid";
    QTest::newRow("missing file") << "missing.jpg" << QByteArray() << QByteArray() << ErrorKind::CannotOpen
                                  << "Cannot open file missing.jpg";
    // The bytes are a valid JPEG, which shows that the extension decides before the contents do.
    QTest::newRow("unknown extension") << "a.png" << jpeg << QByteArray() << ErrorKind::UnknownExtension
                                       << "Unknown picture file extension (.png)";
    QTest::newRow("bitmap over the memory limit") << "big.bmp" << CoordinateBitmap(6, 6) << QByteArray("100")
                                                  << ErrorKind::OutOfMemory << "Out of memory";
    // A JPEG's pixels are had at its first decode: the load succeeds and completing it fails.
    QTest::newRow("JPEG over the memory limit") << "big.jpg" << jpeg << QByteArray::number(jpeg.size() + 64 * 48 * 2)
                                                << ErrorKind::OutOfMemory << "Out of memory";
}

// Load failures tell their kind apart from their text, which stays the user's.
void TestPicture::failuresCarryTheirKind()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, memoryLimit);
    QFETCH(platform::ErrorKind, kind);
    QFETCH(QString, message);
    const QTemporaryDir dir;
    // QByteArray() is null, so nothing is written for the missing file. A row that wants an
    // existing file of zero bytes would have to use QByteArray(""), which is empty but not null.
    const QString path = bytes.isNull() ? dir.filePath(name) : fixture::WriteFile(dir, name, bytes);
    if (!memoryLimit.isEmpty())
        qputenv("GLIMORA_MEMORY_LIMIT", memoryLimit);
    // The variable belongs to the whole process and would limit later rows and tests. The guard
    // clears it on every way out, including the early return of a failed QCOMPARE.
    const auto restore = qScopeGuard([] { qunsetenv("GLIMORA_MEMORY_LIMIT"); });
    TPicture picture;
    platform::Failure failure;
    try {
        picture.LoadFromFile(path);
        // Complete() has to be inside the try as well, since the JPEG over the limit fails here
        // and not in LoadFromFile.
        picture.Complete();
    } catch (const std::exception& error) {
        // If neither call throws, failure stays as constructed, with no text, and the comparison
        // below fails because each row expects a message.
        failure = platform::Failure::Of(error);
    }
    QCOMPARE(failure.message, message);
    QCOMPARE(failure.kind, kind);
}

void TestPicture::failedLoadKeepsOldPicture()
{
    const QTemporaryDir dir;
    TPicture picture;
    QSignalSpy changed(&picture, &TPicture::Changed);
    QCOMPARE(LoadMessage(picture, fixture::WriteFile(dir, QStringLiteral("good.bmp"), CoordinateBitmap(3, 2))), QString());
    QCOMPARE(changed.count(), 1);
    // The address is kept only to compare identity later: a failed load must leave the same object
    // in place, not an equal new one.
    platform::TGraphic* const graphic = picture.Graphic();

    QByteArray cut = CoordinateBitmap(4, 4);
    cut.truncate(30);
    // The three loads fail at different points: while reading, on opening, and on the extension.
    // The last file is empty, which would be accepted under a known extension.
    QCOMPARE(LoadMessage(picture, fixture::WriteFile(dir, QStringLiteral("cut.bmp"), cut)), QStringLiteral("Stream read error"));
    QCOMPARE(LoadMessage(picture, dir.filePath(QStringLiteral("gone.bmp"))), QStringLiteral("Cannot open file gone.bmp"));
    QCOMPARE(LoadMessage(picture, fixture::WriteFile(dir, QStringLiteral("x.png"), QByteArray())),
        QStringLiteral("Unknown picture file extension (.png)"));
    // The count is still that of the good load, so listeners hear nothing of a failed one.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(picture.Graphic(), graphic);
    QCOMPARE(picture.Width(), 3);
    QCOMPARE(picture.Height(), 2);
}

void TestPicture::copyIsIndependent()
{
    const QTemporaryDir dir;
    TPicture source;
    TPicture copy;
    QCOMPARE(LoadMessage(source, fixture::WriteFile(dir, QStringLiteral("a.bmp"), CoordinateBitmap(3, 2))), QString());
    QSignalSpy changed(&copy, &TPicture::Changed);
    copy.Assign(source);
    QCOMPARE(changed.count(), 1);
    QVERIFY(copy.Graphic() != source.Graphic());
    // The image is taken before the source changes, so that the later drawing of the copy can be
    // compared with it.
    const QImage before = Render(copy, QSize(3, 2));

    QCOMPARE(LoadMessage(source, fixture::WriteFile(dir, QStringLiteral("b.bmp"), CoordinateBitmap(5, 1))), QString());
    QCOMPARE(copy.Width(), 3);
    QCOMPARE(copy.Height(), 2);
    QCOMPARE(Render(copy, QSize(3, 2)), before);
    // Comparing two drawings of the copy would also pass if both were wrong, so one pixel is held
    // against the fixture: column 2, row 1 is red 80, green 40, blue 200.
    QCOMPARE(before.pixel(2, 1), fixture::CoordinateColour(2, 1));

    TPicture empty;
    // Assigning a picture without a graphic clears the copy and is announced like any other
    // change.
    copy.Assign(empty);
    QCOMPARE(changed.count(), 2);
    QVERIFY(!copy.Graphic());
    QCOMPARE(copy.Width(), 0);
    QCOMPARE(source.Width(), 5); // the source is untouched by copying
}

// The check reads a pixel's column and row back from its colour, in steps of 40. A channel ends at
// 255, so sizes above 7 would not fit this scheme.
void TestPicture::drawRepeatsOrDropsWholeRowsAndColumns_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("target");
    QTest::newRow("2 x 2 doubled") << QSize(2, 2) << QSize(4, 4);
    QTest::newRow("3 x 2 to 7 x 5") << QSize(3, 2) << QSize(7, 5);
    QTest::newRow("5 x 4 halved") << QSize(5, 4) << QSize(2, 2);
    QTest::newRow("squeezed one way, stretched the other") << QSize(6, 1) << QSize(4, 3);
}

void TestPicture::drawRepeatsOrDropsWholeRowsAndColumns()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, target);
    const QTemporaryDir dir;
    TPicture source;
    QCOMPARE(LoadMessage(source, fixture::WriteFile(dir, QStringLiteral("p.bmp"), CoordinateBitmap(picture.width(), picture.height()))),
        QString());
    const QImage out = Render(source, target);
    // Every pixel is a source pixel, each column shows one source column and each row one
    // source row, in order.
    QList<int> columns, rows;
    for (int y = 0; y < target.height(); ++y) {
        for (int x = 0; x < target.width(); ++x) {
            const QRgb p = out.pixel(x, y);
            // A fixture pixel has red 40 times its column, green 40 times its row, and blue 200.
            // Smoothing between columns 0 and 1 would give a red such as 20, which fails the
            // remainder check.
            QCOMPARE(qBlue(p), 200);
            QCOMPARE(qRed(p) % 40, 0);
            QCOMPARE(qGreen(p) % 40, 0);
            // The top row of the output fills columns and the left edge fills rows. Both must be
            // appended before the comparisons below, which already read columns[x] and rows[y] for
            // this same pixel.
            if (y == 0)
                columns << qRed(p) / 40;
            if (x == 0)
                rows << qGreen(p) / 40;
            QCOMPARE(qRed(p) / 40, columns[x]);
            QCOMPARE(qGreen(p) / 40, rows[y]);
        }
    }
    QVERIFY(std::is_sorted(columns.begin(), columns.end()));
    QVERIFY(std::is_sorted(rows.begin(), rows.end()));
    // The lists are known to be sorted here, so the last entry is the largest and bounds the
    // others.
    QVERIFY(columns.last() < picture.width() && rows.last() < picture.height());
    // When a side is not reduced, no source column or row may be lost, so the number of different
    // values equals the source's. For 6 x 1 drawn at 4 x 3 only the check on rows applies.
    if (target.width() >= picture.width())
        QCOMPARE(QSet<int>(columns.begin(), columns.end()).size(), picture.width());
    if (target.height() >= picture.height())
        QCOMPARE(QSet<int>(rows.begin(), rows.end()).size(), picture.height());
    // Only the even doubling has its split fixed exactly. For uneven ratios the test leaves open
    // which columns and rows are repeated or dropped.
    if (picture == QSize(2, 2) && target == QSize(4, 4)) {
        QCOMPARE(columns, (QList<int>{0, 0, 1, 1}));
        QCOMPARE(rows, (QList<int>{0, 0, 1, 1}));
    }
}

void TestPicture::pdfGetsExactPixelsWithoutInterpolation_data()
{
    QTest::addColumn<bool>("printer");
    QTest::newRow("PDF writer") << false;
    QTest::newRow("printer to PDF") << true;
}

void TestPicture::pdfGetsExactPixelsWithoutInterpolation()
{
    QFETCH(bool, printer);
    const QTemporaryDir dir;
    TPicture picture;
    QCOMPARE(LoadMessage(picture, fixture::WriteFile(dir, QStringLiteral("p.bmp"), CoordinateBitmap(2, 2))), QString());

    const QString pdfPath = dir.filePath(QStringLiteral("out.pdf"));
    {
        // The block ends the painter first and then the device, in reverse order of declaration.
        // The PDF is complete only after that, so it must not be read inside the block.
        std::unique_ptr<QPagedPaintDevice> device;
        if (printer) {
            auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName(pdfPath);
            device = std::move(p);
        } else {
            device = std::make_unique<QPdfWriter>(pdfPath);
        }
        QPainter painter(device.get());
        // Smoothing is asked for on purpose, so the checks below show that the picture turns it
        // off for these devices too.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        picture.DrawStretched(painter, QRect(100, 100, 3000, 3000));
    }
    QFile file(pdfPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    QVERIFY(!pdf.contains("/Interpolate true"));

    const qsizetype at = pdf.indexOf("/Subtype /Image");
    QVERIFY(at >= 0);
    const qsizetype dictEnd = pdf.indexOf("stream", at);
    // simplified() turns line breaks and runs of spaces into single spaces, so the searches below
    // do not depend on how the dictionary is laid out.
    const QByteArray dict = pdf.mid(at, dictEnd - at).simplified();
    QVERIFY2(dict.contains("/Width 2 /Height 2"), dict.constData());
    QVERIFY2(dict.contains("/FlateDecode"), dict.constData()); // lossless, not re-encoded as JPEG
    QVERIFY2(!dict.contains("/Interpolate"), dict.constData()); // defaults to false

    // 6 is the length of the word "stream". The line end after it is skipped next; a zlib stream
    // cannot begin with CR or LF, because the low half of its first byte is 8 for deflate.
    qsizetype data = dictEnd + 6;
    while (pdf[data] == '\r' || pdf[data] == '\n')
        ++data;
    QByteArray zlib = pdf.mid(data, pdf.indexOf("endstream", data) - data);
    // qUncompress expects the unpacked size as four big-endian bytes before the zlib data, which a
    // PDF stream does not have. 2 x 2 pixels of 3 bytes make 12, or 0C in hex.
    const QByteArray sizeHeader = QByteArray::fromHex("0000000C"); // 2 x 2 RGB
    const QByteArray rgb = qUncompress(sizeHeader + zlib);
    // The pixels come row by row from the top: hex 28 is 40 and c8 is 200, so the second one is
    // column 1, row 0. Exactly these 12 bytes show that the image was stored at its own size and
    // not enlarged.
    QCOMPARE(rgb.toHex(), QByteArray("0000c8"
                                     "2800c8"
                                     "0028c8"
                                     "2828c8"));
}

// Where the target's corners come from in the unturned picture drawn under the turn.
void TestPicture::turnedSizeAndTransform_data()
{
    QTest::addColumn<int>("turns");
    QTest::addColumn<QSize>("turned");
    QTest::addColumn<QPoint>("fromTopLeft"); // the unturned corner that lands on target's top left
    // Seen as edges, the rectangle runs from 10 to 50 across and from 20 to 50 down. The corners
    // below use these edges, not QRect's right() and bottom(), which are one less.
    const QRect unturned(10, 20, 40, 30);
    QTest::newRow("none") << 0 << QSize(40, 30) << unturned.topLeft();
    // A clockwise quarter turn brings the bottom left corner, (10, 50), to the top left.
    QTest::newRow("clockwise") << 1 << QSize(30, 40) << QPoint(10, 50);
    QTest::newRow("half") << 2 << QSize(40, 30) << QPoint(50, 50);
    QTest::newRow("counter-clockwise") << 3 << QSize(30, 40) << QPoint(50, 20);
    QTest::newRow("five, as one") << 5 << QSize(30, 40) << QPoint(10, 50);
    QTest::newRow("minus one, as three") << -1 << QSize(30, 40) << QPoint(50, 20);
}

void TestPicture::turnedSizeAndTransform()
{
    QFETCH(int, turns);
    QFETCH(QSize, turned);
    QFETCH(QPoint, fromTopLeft);
    QCOMPARE(platform::TurnedSize(QSize(40, 30), turns), turned);
    // An unset size must stay invalid whatever the number of turns.
    QVERIFY(!platform::TurnedSize(QSize(), turns).isValid());
    // The target keeps the top left corner of the unturned rectangle, and its sides are swapped
    // for odd turns, so UnturnedRect must lead back to 40 x 30 at the same place.
    const QRect target(QPoint(10, 20), turned);
    const QRect unturned = platform::UnturnedRect(target, turns);
    QCOMPARE(unturned, QRect(10, 20, 40, 30));
    const QTransform turn = platform::TurnTransform(target, turns);
    // The unturned rectangle covers the target exactly, its corner where the turn puts it.
    QCOMPARE(turn.mapRect(QRectF(unturned)), QRectF(target));
    // Covering the target does not settle the direction, since a half turn covers the same
    // rectangle as no turn. One corner does: clockwise, the target is 30 x 40 at (10, 20) and the
    // point (10, 50) must land on (10, 20).
    QCOMPARE(turn.map(QPointF(fromTopLeft)), QPointF(target.topLeft()));
}

void TestPicture::turnedPictureMovesEveryPixel_data()
{
    QTest::addColumn<int>("turns");
    QTest::addColumn<int>("scale");
    for (const int turns : {1, 2, 3, -1, 6})
        for (const int scale : {1, 3})
            QTest::addRow("%d turns, x%d", turns, scale) << turns << scale;
}

// Each pixel of the turned picture is the source pixel the turn puts there, at 1:1 and enlarged.
void TestPicture::turnedPictureMovesEveryPixel()
{
    QFETCH(int, turns);
    QFETCH(int, scale);
    const QTemporaryDir dir;
    TPicture picture;
    QCOMPARE(LoadMessage(picture, fixture::WriteFile(dir, QStringLiteral("p.bmp"), CoordinateBitmap(3, 2))), QString());
    QSignalSpy changed(&picture, &TPicture::Changed);
    picture.Turn(turns);
    // One call to Turn gives one signal, however many quarter turns it makes.
    QCOMPARE(changed.count(), 1);
    // Counts outside 0 to 3 wrap round in fours: -1 becomes 3 and 6 becomes 2.
    const int t = platform::NormalTurns(turns);
    QCOMPARE(picture.Turns(), t);
    const QSize size = t % 2 ? QSize(2, 3) : QSize(3, 2);
    QCOMPARE(QSize(picture.Width(), picture.Height()), size);
    // The graphic reports the turned size as well, so a caller that goes past the picture sees the
    // same sides.
    QCOMPARE(picture.Graphic()->PixelSize(), size);
    const QImage out = Render(picture, size * scale);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            // Integer division gives the turned pixel that an enlarged one belongs to: at scale 3,
            // x from 3 to 5 all give X = 1.
            const int X = x / scale, Y = y / scale;
            // The source is 3 x 2, so its last column is 2 and its last row 1. The output's top
            // left pixel comes from (0, 1) for one turn, (2, 1) for two and (2, 0) for three. The
            // last branch stands for three only, as no row of the table gives zero.
            const QPoint from = t == 1 ? QPoint(Y, 1 - X) : t == 2 ? QPoint(2 - X, 1 - Y)
                                                                   : QPoint(2 - Y, X);
            // Pixels are compared one at a time so that a failure names the place and the colour
            // found there.
            if (out.pixel(x, y) != fixture::CoordinateColour(from.x(), from.y()))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(out.pixel(x, y), 8, 16)));
        }
}

// A copy (the print's thumbnail, the print's own pixels) is turned as the picture is; a new
// picture loaded into it comes as stored, and a picture without a graphic does not turn.
void TestPicture::turnGoesWithCopiesNotWithANewPicture()
{
    const QTemporaryDir dir;
    TPicture picture;
    // Without a graphic the call has no effect and is not remembered: the picture loaded next must
    // start at zero turns.
    picture.Turn(1);
    QCOMPARE(picture.Turns(), 0);
    QVERIFY(!picture.Graphic());
    QCOMPARE(LoadMessage(picture, fixture::WriteFile(dir, QStringLiteral("a.bmp"), CoordinateBitmap(3, 2))), QString());
    picture.Turn(1);
    picture.Turn(1);
    // Turns add up over the calls: 1 + 1 - 1 leaves one clockwise turn, so 3 x 2 becomes 2 x 3.
    picture.Turn(-1);
    TPicture copy;
    copy.Assign(picture);
    QCOMPARE(copy.Turns(), 1);
    QCOMPARE(QSize(copy.Width(), copy.Height()), QSize(2, 3));
    QCOMPARE(Render(copy, QSize(2, 3)), Render(picture, QSize(2, 3)));
    TPicture whole;
    // WholeCopy is given the size as turned. Its result goes into a new picture on which Turn was
    // never called, so the matching drawing shows that the graphic itself brings the turn along.
    whole.SetGraphic(picture.Graphic()->WholeCopy(QSize(2, 3)));
    QCOMPARE(Render(whole, QSize(2, 3)), Render(picture, QSize(2, 3)));

    QCOMPARE(LoadMessage(picture, fixture::WriteFile(dir, QStringLiteral("b.bmp"), CoordinateBitmap(5, 1))), QString());
    QCOMPARE(picture.Turns(), 0);
    QCOMPARE(QSize(picture.Width(), picture.Height()), QSize(5, 1));
    // Loading a new file resets the turn of that picture only; the copy made earlier keeps its
    // own.
    QCOMPARE(copy.Turns(), 1);
}

// The class with Q_OBJECT is declared in a .cpp file, so the generated .moc has to be included
// here, after the class definition.
QTEST_MAIN(TestPicture)
#include "test_picture.moc"
