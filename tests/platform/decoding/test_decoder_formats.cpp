// Every format through the real decoder program, confined as it runs for the viewer: the
// libraries do their work inside the allow-list and the limits, and what comes back is the
// picture at the size asked for, upright, its colours for the screen.

#include "platform/decoding/DecoderClient.h"
#include "platform/decoding/PictureLoader.h"
#include "platform/picture/PictureKind.h"

#include "../../support/CannotRun.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using platform::decoding::DecodeError;
using platform::decoding::DecodeResult;
using platform::decoding::DecoderClient;

// Draws a two-coloured picture in several formats with ImageMagick, passes it through a
// DecoderClient and checks the size, the turn and the colours of what returns. The data rows
// describe the pictures, Make writes one into the shared temporary folder, and DecodeNow turns the
// client's Finished signal into a plain return value. A second test sends stored samples and
// damaged files the same way and asks just for an answer that is neither a crash nor a protocol
// error. Results travel inside a QVariant, so their type is declared here, at global scope, and
// registered before the first spy is made.
Q_DECLARE_METATYPE(platform::decoding::DecodeResult)

namespace {

const QString kDecoder = QStringLiteral(GLIMORA_DECODER);

std::optional<DecodeResult> DecodeNow(DecoderClient& client, const QString& path, QSize need = {})
{
    // The spy has to exist before Decode is called, or a Finished sent during that call would be
    // lost.
    QSignalSpy finished(&client, &DecoderClient::Finished);
    const QByteArray native = QFile::encodeName(path);
    const int request = client.Decode(native, platform::decoding::FormatOf(platform::KindOfFile(native)), need);
    // wait() counts just the signals that arrive while it waits, so it can return false although
    // the answer came earlier; the list is looked at before giving up.
    if (!finished.wait(60000) && finished.isEmpty())
        return std::nullopt;
    // An answer that carries another request's number counts as no answer, the same as a timeout.
    if (finished.first().at(0).toInt() != request)
        return std::nullopt;
    return finished.first().at(1).value<DecodeResult>();
}

// A picture made by ImageMagick with each format's own library: a left half of one colour and a
// right half of another, so a turn or a mirror shows.
// prefix: ImageMagick's name of the format to write, whatever the file's own name says.
QString Make(const QTemporaryDir& dir, const QString& name, const QStringList& options = {}, const QString& prefix = {})
{
    const QString path = dir.filePath(name);
    // Two plain images of 160x200 are joined side by side by +append, which gives 320x200 with the
    // seam at x = 160. The options follow the join, so they apply to the finished picture as it is
    // written.
    QStringList arguments{QStringLiteral("-size"), QStringLiteral("160x200"), QStringLiteral("xc:#d02020"),
        QStringLiteral("-size"), QStringLiteral("160x200"), QStringLiteral("xc:#2040c0"), QStringLiteral("+append")};
    arguments << options << prefix + path;
    QProcess convert;
    convert.start(QStringLiteral("convert"), arguments);
    // A missing program, a timeout and an error exit all give an empty path, which the caller's
    // QFile::exists check turns into a failure.
    if (!convert.waitForFinished(60000) || convert.exitCode() != 0)
        return {};
    return path;
}

} // namespace

class TestDecoderFormats : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void initTestCase() { qRegisterMetaType<DecodeResult>(); }

    void eachFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QSize>("need");
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<QSize>("natural");
        QTest::addColumn<bool>("leftRed"); // the red half on the left (false: on top, turned)
        // A default QSize is invalid (-1 x -1) and stands for no size asked; rows that use it
        // expect the full picture.
        const QSize all;
        QTest::newRow("PNG") << "a.png" << QStringList() << all << QSize(320, 200) << QSize(320, 200) << true;
        // The expected 107x67 is a third of 320x200 with each side rounded up (106.67 and 66.67),
        // and still covers the 100x60 asked for. The natural size stays that of the whole picture.
        QTest::newRow("PNG reduced") << "b.png" << QStringList() << QSize(100, 60) << QSize(107, 67) << QSize(320, 200) << true;
        QTest::newRow("GIF") << "a.gif" << QStringList() << all << QSize(320, 200) << QSize(320, 200) << true;
        QTest::newRow("WebP lossless") << "a.webp" << QStringList{QStringLiteral("-define"), QStringLiteral("webp:lossless=true")}
                                       << all << QSize(320, 200) << QSize(320, 200) << true;
        QTest::newRow("WebP scaled") << "b.webp" << QStringList() << QSize(160, 100) << QSize(160, 100) << QSize(320, 200) << true;
        QTest::newRow("TIFF") << "a.tiff" << QStringList() << all << QSize(320, 200) << QSize(320, 200) << true;
        // RightTop says the stored left edge belongs at the top, so the upright picture is 200x320
        // with red above blue. The natural size is expected after the turn too.
        QTest::newRow("TIFF turned") << "b.tif" << QStringList{QStringLiteral("-orient"), QStringLiteral("RightTop")} << all
                                     << QSize(200, 320) << QSize(200, 320) << false;
        QTest::newRow("HEIC") << "a.heic" << QStringList{QStringLiteral("-quality"), QStringLiteral("90")} << all
                              << QSize(320, 200) << QSize(320, 200) << true;
        QTest::newRow("AVIF") << "a.avif" << QStringList{QStringLiteral("-quality"), QStringLiteral("90")} << all
                              << QSize(320, 200) << QSize(320, 200) << true;
        QTest::newRow("PNG named .jpg") << "c.jpg" << QStringList{QStringLiteral("PNG:")} << all << QSize(320, 200)
                                        << QSize(320, 200) << true;
    }
    void eachFormat()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, options);
        QFETCH(QSize, need);
        QFETCH(QSize, pixels);
        QFETCH(QSize, natural);
        QFETCH(bool, leftRed);
        // A first option that ends in a colon is a format prefix and no option: "PNG:" makes
        // ImageMagick write PNG data into c.jpg, where the name alone would give a JPEG.
        const bool named = !options.isEmpty() && options.first().endsWith(u':');
        const QString path = named ? Make(dir_, name, {}, options.first()) : Make(dir_, name, options);
        QVERIFY2(QFile::exists(path), "convert (ImageMagick) could not make the file");
        DecoderClient client(kDecoder);
        const auto result = DecodeNow(client, path, need);
        QVERIFY(result);
        QVERIFY2(result->error == DecodeError::None, qPrintable(result->message));
        const QImage image = result->Image();
        QCOMPARE(image.size(), pixels);
        QCOMPARE(QSize(result->pixels->Sizes().naturalWidth, result->pixels->Sizes().naturalHeight), natural);
        const QColor red(0xd0, 0x20, 0x20), blue(0x20, 0x40, 0xc0);
        // The points lie an eighth in from the two ends, far from the seam, where scaling and
        // lossy coding blend the colours. At 320x200 they are (40, 100) and (280, 100); for the
        // turned picture (100, 40) and (100, 280).
        const QPoint first = leftRed ? QPoint(pixels.width() / 8, pixels.height() / 2) : QPoint(pixels.width() / 2, pixels.height() / 8);
        const QPoint second = leftRed ? QPoint(pixels.width() * 7 / 8, pixels.height() / 2)
                                      : QPoint(pixels.width() / 2, pixels.height() * 7 / 8);
        // Lossy formats within a few levels.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 && std::abs(a.blue() - b.blue()) <= 6;
        };
        QVERIFY2(near(image.pixelColor(first), red), qPrintable(image.pixelColor(first).name()));
        QVERIFY2(near(image.pixelColor(second), blue), qPrintable(image.pixelColor(second).name()));
        // Masked to the two layers that must be there on every system; namespaces are looked at
        // separately, after the picture itself has been checked.
        QCOMPARE(client.Layers() & (protocol::kSeccomp | protocol::kLimits), protocol::kSeccomp | protocol::kLimits);
        if (!(client.Layers() & protocol::kNamespaces))
            CANNOT_RUN("this system refuses new user namespaces");
    }

    // The samples the fuzzers start from, every format's, and the bad files kept from them: each
    // gives a picture or a message, never a decoder's crash or a broken answer.
    void samplesAndBadFiles()
    {
        // One client serves all the files, so a file that follows a damaged one is decoded through
        // the same object.
        DecoderClient client(kDecoder);
        int files = 0;
        for (const QString& root : {QStringLiteral(GLIMORA_SOURCE_DIR "/fuzz/seeds"), QStringLiteral(GLIMORA_TESTDATA)}) {
            QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QByteArray native = QFile::encodeName(path);
                const platform::PictureKind kind = platform::KindOfFile(native);
                // Files in a folder whose name ends in -bad are sent whatever their kind appears
                // to be, since damage may hide it; elsewhere just the kinds decoded apart are
                // sent.
                if (!platform::DecodedApart(kind) && !path.contains(QLatin1String("-bad/")))
                    continue;
                if (kind == platform::PictureKind::Unknown && !path.contains(QLatin1String("-bad/")))
                    continue;
                const auto result = DecodeNow(client, path, QSize(800, 600));
                QVERIFY2(result, qPrintable(path));
                // Other errors pass: a damaged file may be refused, as long as the decoder answers
                // properly.
                QVERIFY2(result->error != DecodeError::Crashed && result->error != DecodeError::Protocol,
                    qPrintable(path + QLatin1String(": ") + result->message));
                ++files;
            }
        }
        // A missing folder yields no files and no error, so without this count the test would pass
        // having tried nothing.
        QVERIFY(files > 0);
    }
};

QTEST_GUILESS_MAIN(TestDecoderFormats)
#include "test_decoder_formats.moc"
