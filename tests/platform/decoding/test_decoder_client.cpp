// The client of the decoder processes, against the real decoder program.

#include "confine/Confine.h"
#include "platform/decoding/DecoderClient.h"
#include "platform/picture/BitmapDecoder.h"
#include "platform/picture/JpegDecoder.h"

#include "../../support/CannotRun.h"
#include "../../support/JpegEncode.h"
#include "../../support/Processes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <jpeglib.h>
#include <jerror.h>

#include <csignal>
#include <dirent.h>
#include <optional>
#include <set>
#include <unistd.h>

using platform::decoding::DecodeError;
using platform::decoding::DecodeResult;
using platform::decoding::DecoderClient;
using protocol::Format;

// Runs DecoderClient against the real decoder executable and checks pixels, failures, lost
// processes and leftovers. Most tests send one request through DecodeNow, which waits for Finished
// and unpacks its DecodeResult; those that need a decoder caught in mid-work use StartBig, which
// returns once Progressed has reported rows of the large JPEG from Big. DecodeHere gives the JPEG
// reference by running the same decoding code in this process. The tests of processes take pids
// from the client and look them up in /proc or the process tree. DecodeResult travels through the
// signal spies in a QVariant, so its metatype has to be declared before the code that unpacks it.
Q_DECLARE_METATYPE(platform::decoding::DecodeResult)

namespace {

// The path is fixed when the test is compiled; initTestCase stops the run early if nothing
// executable is there.
const QString kDecoder = QStringLiteral(GLIMORA_DECODER);

// What the decoder program's JPEG decoder gives in this process, for comparison.
QImage DecodeHere(const QByteArray& bytes, int scale)
{
    namespace jpeg = platform::jpeg;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    jpeg::Header header;
    // An unreadable header gives a null image, as a failed decode does below, so callers have one
    // check for both.
    if (jpeg::ReadHeader(data, std::size_t(bytes.size()), &header) != jpeg::kOk)
        return {};
    // The scale counts eighths: 8 is the whole picture, 1 an eighth of each side. These are the
    // sides as stored in the file, before any turn.
    const int width = jpeg::ScaledSide(header.width, scale);
    const int height = jpeg::ScaledSide(header.height, scale);
    const bool swaps = jpeg::SwapsSides(header.orientation);
    // Only the image takes the turned sides. A stored 64 x 48 picture whose orientation swaps
    // sides gets a 48 x 64 image, while the target below still says 64 x 48 and passes the
    // orientation on, so that DecodeRows does the turning.
    QImage image(swaps ? height : width, swaps ? width : height, QImage::Format_RGB32);
    jpeg::Target target;
    target.pixels = image.bits();
    // The stride comes from the image, because QImage decides how long its lines are.
    target.stride = std::size_t(image.bytesPerLine());
    target.scale = scale;
    target.width = width;
    target.height = height;
    target.orientation = header.orientation;
    // A decode that stops part way also gives a null image, so half-filled pixels never serve as a
    // reference.
    return jpeg::DecodeRows(data, std::size_t(bytes.size()), &target) == jpeg::kOk ? image : QImage();
}

// Runs one request to its end.
std::optional<DecodeResult> DecodeNow(DecoderClient& client, const QString& path, Format format, QSize need = {},
    std::size_t budget = 0)
{
    // The spy is connected before the request is sent, or a result emitted during Decode itself
    // would be missed.
    QSignalSpy finished(&client, &DecoderClient::Finished);
    const int request = client.Decode(QFile::encodeName(path), format, need, budget);
    // wait() reports only signals that arrive while it waits. A result that came before it would
    // time out here, so the spy's list is looked at too before giving up after 60 seconds.
    if (!finished.wait(60000) && finished.isEmpty())
        return std::nullopt;
    // The first result must carry this request's number; a late one from an earlier request would
    // otherwise be taken for the answer.
    if (finished.first().at(0).toInt() != request)
        return std::nullopt;
    return finished.first().at(1).value<DecodeResult>();
}

} // namespace

// Each test that talks to a decoder makes its own client, so one that kills or stops processes
// does not disturb the next. Only folder_ and the big file in it are shared.
class TestDecoderClient : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    QString big_; // a 96-megapixel JPEG, made once

    // The path is stored only once the encoder has succeeded. After a failure it stays empty,
    // which callers must check before decoding, and the next call tries again.
    QString Big()
    {
        if (big_.isEmpty()) {
            const QString path = folder_.filePath(QStringLiteral("big.jpg"));
            if (glimora_test::EncodeJpegRows(QFile::encodeName(path).constData(), 12000, 8000, 90,
                    [](int y, unsigned char* rgb) {
                        for (int x = 0; x < 12000; ++x) {
                            // The values wrap at 256 and so vary along the row and between rows:
                            // at x = 300, y = 5 the red is 300 ^ 5 = 297, stored as 41, the green
                            // is 5, and the blue is 2100, stored as 52.
                            rgb[3 * x] = static_cast<unsigned char>(x ^ y);
                            rgb[3 * x + 1] = static_cast<unsigned char>(y);
                            rgb[3 * x + 2] = static_cast<unsigned char>(x * 7);
                        }
                    }))
                big_ = path;
        }
        return big_;
    }

    // Starts the big decode and returns once rows have come.
    bool StartBig(DecoderClient& client, QSignalSpy& progressed)
    {
        // The spy must already be connected to this client. The request number is not kept, so the
        // caller should have no other decode running.
        client.Decode(QFile::encodeName(Big()), Format::Jpeg);
        return QTest::qWaitFor([&] {
            // The whole list is searched at each poll, since the spy keeps steps that came
            // earlier. A step whose count is still 0 does not show that decoding is under way.
            for (const QList<QVariant>& step : progressed)
                if (step.at(1).toInt() > 0)
                    return true;
            return false;
        },
            60000);
    }

private slots:
    // Qt Test runs this once before the other tests and skips them if it fails, so a missing
    // decoder shows as one clear failure.
    void initTestCase()
    {
        qRegisterMetaType<platform::decoding::DecodeResult>();
        QVERIFY(folder_.isValid());
        QVERIFY(QFileInfo(kDecoder).isExecutable());
    }

    // The pixels match the same decode in this process, at each scale asked for by a size,
    // turned as the EXIF orientation says.
    void decodesAsInProcess_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("need");
        // This is the scale DecodeHere uses and must be the one the decoder picks for need, or the
        // two images differ in size. An empty need goes with 8, the whole picture.
        QTest::addColumn<int>("scale");
        const QString jpeg = QStringLiteral(GLIMORA_TESTDATA "/jpeg/");
        QTest::newRow("whole") << jpeg + "testorig.jpg" << QSize() << 8;
        QTest::newRow("an eighth") << jpeg + "testorig.jpg" << QSize(10, 10) << 1;
        QTest::newRow("three eighths") << jpeg + "testorig.jpg" << QSize(80, 50) << 3;
        QTest::newRow("progressive") << jpeg + "testimgp.jpg" << QSize() << 8;
        // With a height of only one pixel asked for, it is the width of 100 that calls for four
        // eighths.
        QTest::newRow("gray") << jpeg + "testimggray.jpg" << QSize(100, 1) << 4;
        QTest::newRow("turned, cmyk") << jpeg + "edge-cases/testorig_rot180_cmyk_411_q50_opt_rst1B_test1icc.jpg"
                                      << QSize() << 8;
    }
    void decodesAsInProcess()
    {
        QFETCH(QString, file);
        QFETCH(QSize, need);
        QFETCH(int, scale);
        QFile input(file);
        QVERIFY(input.open(QIODevice::ReadOnly));
        const QImage expected = DecodeHere(input.readAll(), scale);
        // Without this check a reference that failed to decode would be a null image, and the
        // comparison below would say little.
        QVERIFY(!expected.isNull());
        DecoderClient client(kDecoder);
        QSignalSpy progressed(&client, &DecoderClient::Progressed);
        const auto result = DecodeNow(client, file, Format::Jpeg, need);
        QVERIFY(result);
        QCOMPARE(result->error, DecodeError::None);
        QCOMPARE(result->Image(), expected);
        QVERIFY(!progressed.isEmpty());
        // The last progress step has to agree with the result on the number of rows, so progress
        // may not stop short of the end.
        QCOMPARE(progressed.last().at(2).toInt(), result->rows);
        // The probe of tests/confine shows what each layer refuses.
        QCOMPARE(client.Layers() & (protocol::kSeccomp | protocol::kLimits), protocol::kSeccomp | protocol::kLimits);
        // This comes last, so that the pixels and the other two layers have been checked even on a
        // system without user namespaces.
        if (!(client.Layers() & protocol::kNamespaces))
            CANNOT_RUN("this system refuses new user namespaces");
    }

    void decodesBitmaps_data()
    {
        QTest::addColumn<QString>("file");
        const QString suite = QStringLiteral(GLIMORA_TESTDATA "/bmpsuite/g/");
        for (const char* name : {"pal1.bmp", "pal8rle.bmp", "rgb24.bmp", "rgb32bf.bmp"})
            QTest::newRow(name) << suite + name;
        QTest::newRow("alpha") << QStringLiteral(GLIMORA_TESTDATA "/bmpsuite/q/rgba32-1.bmp");
    }
    void decodesBitmaps()
    {
        QFETCH(QString, file);
        QFile input(file);
        QVERIFY(input.open(QIODevice::ReadOnly));
        // The reference is the same bitmap code run in this process on the same bytes, so a
        // difference points at the passage through the decoder process.
        const QImage expected = platform::DecodeBitmap(input.readAll());
        DecoderClient client(kDecoder);
        const auto result = DecodeNow(client, file, Format::Bitmap);
        QVERIFY(result);
        QCOMPARE(result->error, DecodeError::None);
        QCOMPARE(result->Image(), expected);
    }

    // Each failure has its kind and a message; the client goes on.
    void failures_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("file");
        // A budget of 0 cannot mean no memory at all: it is DecodeNow's default, and decodes with
        // it succeed.
        QTest::addColumn<qulonglong>("budget");
        QTest::addColumn<DecodeError>("error");
        QTest::addColumn<QString>("message");
        const QString jpeg = QStringLiteral(GLIMORA_TESTDATA "/jpeg/testorig.jpg");
        QTest::newRow("no file") << kDecoder << "/nonexistent/a.jpg" << 0ull << DecodeError::CannotOpen
                                 << "Cannot open file a.jpg";
        // The message names only the last part of the path, so this row relies on the test data
        // folder being called "data".
        QTest::newRow("a folder") << kDecoder << QStringLiteral(GLIMORA_TESTDATA) << 0ull << DecodeError::CannotOpen
                                  << "Cannot open file data";
        QTest::newRow("budget") << kDecoder << jpeg << 20000ull << DecodeError::OutOfMemory << "Out of memory";
        QTest::newRow("no program") << "/nonexistent/decoder" << jpeg << 0ull << DecodeError::CannotStart
                                    << "Cannot start the picture decoder";
        // An exit code of 0 is still a failure when no answer has come: the client reports Crashed
        // and puts the code in the message.
        QTest::newRow("a program that answers nothing") << "/bin/true" << jpeg << 0ull << DecodeError::Crashed
                                                        << "The picture decoder ended with code 0";
        // A file holding another format is decoded as what it is; one that holds none as what it is named.
        QTest::newRow("not a picture") << kDecoder << QStringLiteral(GLIMORA_TESTDATA "/jpeg-bad/SOURCES.txt") << 0ull
                                       << DecodeError::Picture << QStringLiteral("JPEG error #%1").arg(JERR_NO_SOI);
    }
    void failures()
    {
        QFETCH(QString, program);
        QFETCH(QString, file);
        QFETCH(qulonglong, budget);
        QFETCH(DecodeError, error);
        QFETCH(QString, message);
        DecoderClient client(program);
        const auto result = DecodeNow(client, file, Format::Jpeg, {}, budget);
        QVERIFY(result);
        QCOMPARE(result->error, error);
        QCOMPARE(result->message, message);
        QVERIFY(result->Image().isNull());
        // Only the real decoder can answer a second request; the missing program and /bin/true
        // would fail again.
        if (program == kDecoder) {
            // The same client is used with the default budget, so this also shows that a tiny
            // budget of 20000 bytes applies to its own request only.
            const auto next = DecodeNow(client, QStringLiteral(GLIMORA_TESTDATA "/jpeg/testorig.jpg"), Format::Jpeg);
            QVERIFY(next);
            QCOMPARE(next->error, DecodeError::None);
        }
    }

    // The public collections of hostile files: each ends in a result with a message, never in
    // a crash of the decoder or a broken message, and the client takes the next file.
    void hostileFiles_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<Format>("format");
        QTest::newRow("jpeg-bad") << QStringLiteral(GLIMORA_TESTDATA "/jpeg-bad") << Format::Jpeg;
        QTest::newRow("bmp-bad") << QStringLiteral(GLIMORA_TESTDATA "/bmp-bad") << Format::Bitmap;
    }
    void hostileFiles()
    {
        QFETCH(QString, folder);
        QFETCH(Format, format);
        // One client takes the whole folder, so damage done by one file would show when the next
        // is decoded.
        DecoderClient client(kDecoder);
        int files = 0;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // Text and table files lying beside the pictures are left out of both the decoding and
            // the count.
            if (file.endsWith(QLatin1String(".txt")) || file.endsWith(QLatin1String(".tsv")))
                continue;
            ++files;
            const auto result = DecodeNow(client, file, format, QSize(800, 600));
            QVERIFY2(result, qPrintable(file));
            // Refusing a file is fine, and so is decoding it; only a lost decoder or a malformed
            // answer fails the test.
            QVERIFY2(result->error != DecodeError::Crashed && result->error != DecodeError::Protocol,
                qPrintable(file + ": " + result->message));
            // The message must be empty exactly when there is no error, so neither a silent
            // failure nor a success with a complaint passes.
            QVERIFY2((result->error == DecodeError::None) == result->message.isEmpty(), qPrintable(file));
        }
        // An empty or moved folder would skip the loop and pass without testing anything; this
        // count prevents that.
        QVERIFY(files > 10);
    }

    // The decoder is found from the viewer's folder, installed or as the build tree lays it out.
    void findsDecoder_data()
    {
        QTest::addColumn<QStringList>("programs"); // made below the test's folder; a trailing - leaves one not executable
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("found");
        const QString installed = QStringLiteral("libexec/glimora/glimora-decoder");
        // The viewer sits in bin, and the decoder in libexec beside it, so the search has to go up
        // one level from the folder it is given.
        QTest::newRow("installed") << QStringList{installed} << "bin" << installed;
        QTest::newRow("build tree") << QStringList{"src/glimora-decoder"} << "src"
                                    << "src/glimora-decoder";
        // Both places hold an executable here, which fixes the order of the search: the installed
        // one wins over the one beside the viewer.
        QTest::newRow("installed first") << QStringList{installed, "bin/glimora-decoder"} << "bin" << installed;
        QTest::newRow("none") << QStringList{"lib/glimora/glimora-decoder"} << "bin" << QString();
        QTest::newRow("not executable") << QStringList{"bin/glimora-decoder-"} << "bin" << QString();
    }
    void findsDecoder()
    {
        QFETCH(QStringList, programs);
        QFETCH(QString, from);
        QFETCH(QString, found);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // The viewer's folder is made separately, as in some rows no program is placed in it.
        QVERIFY(QDir(root.path()).mkpath(from));
        for (QString program : programs) {
            // For "bin/glimora-decoder-" the mark is noted and then cut off, so a file with the
            // right name exists but lacks the permission to run.
            const bool executable = !program.endsWith(u'-');
            program.remove(QRegularExpression(QStringLiteral("-$")));
            QVERIFY(QDir(root.path()).mkpath(QFileInfo(program).path()));
            QFile file(root.filePath(program));
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (executable)
                QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        }
        // The temporary folder may be reached through symbolic links. Using its resolved path for
        // both the argument and the expected answer keeps a link from making equal places look
        // different.
        const QString canonical = QFileInfo(root.path()).canonicalFilePath();
        QCOMPARE(platform::decoding::FindDecoder(canonical + u'/' + from),
            found.isEmpty() ? QString() : canonical + u'/' + found);
    }

    // A decoder that ends in the middle of a big decode: a typed error, and the next works.
    void decoderKilled_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGKILL") << SIGKILL;
        QTest::newRow("SIGSEGV") << SIGSEGV;
    }
    void decoderKilled()
    {
        QFETCH(int, signal);
        // The big file is checked here because StartBig does not look at whether it could be made.
        QVERIFY(!Big().isEmpty());
        DecoderClient client(kDecoder);
        QSignalSpy progressed(&client, &DecoderClient::Progressed);
        QSignalSpy finished(&client, &DecoderClient::Finished);
        QVERIFY(StartBig(client, progressed));
        // The decode must still be running, or the signal would hit a decoder that had already
        // answered.
        QVERIFY(finished.isEmpty());
        // DecodingPid is the process the client started; with namespaces that is the waiter
        // outside, not the confined decoder, so this also covers the loss of the waiter.
        QCOMPARE(::kill(client.DecodingPid(), signal), 0);
        QVERIFY(finished.wait(10000));
        const auto result = finished.first().at(1).value<DecodeResult>();
        QCOMPARE(result.error, DecodeError::Crashed);
        // Under the sanitizers their own handler of SIGSEGV ends on a refused call.
        QCOMPARE(result.message, QStringLiteral("The picture decoder ended with signal %1").arg(confine::kSanitized && signal == SIGSEGV ? SIGSYS : signal));
        const auto next = DecodeNow(client, QStringLiteral(GLIMORA_TESTDATA "/jpeg/testorig.jpg"), Format::Jpeg);
        QVERIFY(next);
        QCOMPARE(next->error, DecodeError::None);
    }

    // While it decodes, the confined decoder runs under the allow-list, without new privileges,
    // and with its limits: the address space at its budget (plus its own mappings and threads'
    // room), few descriptors, no core.
    void limitsHold()
    {
        QVERIFY(!Big().isEmpty());
        DecoderClient client(kDecoder);
        QSignalSpy progressed(&client, &DecoderClient::Progressed);
        // The budget of 1 GiB has room for 12000 x 8000 pixels at four bytes each, which is
        // 384,000,000 bytes.
        const std::size_t budget = std::size_t(1) << 30;
        client.Decode(QFile::encodeName(Big()), Format::Jpeg, {}, budget);
        // More than one step must have come, so that /proc is read while the decoder is at work.
        QVERIFY(QTest::qWaitFor([&] { return progressed.size() > 1; }, 60000));
        // Without namespaces there is only one process, and taking DecodingPid out of the family
        // below would leave nothing to inspect.
        if (!(client.Layers() & protocol::kNamespaces))
            CANNOT_RUN("this system refuses new user namespaces");
        std::set<pid_t> family = FamilyOf(client.DecodingPid());
        family.erase(client.DecodingPid());
        // This must hold before the first element is read, as an empty set has none.
        QCOMPARE(family.size(), std::size_t(1));
        const pid_t decoder = *family.begin();
        QFile status(QStringLiteral("/proc/%1/status").arg(decoder));
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QByteArray fields = status.readAll();
        QVERIFY(fields.contains("\nNoNewPrivs:\t1\n"));
        // Mode 2 is seccomp's filter mode. The surrounding newlines and tab make the whole field
        // match, not a longer name or number.
        QVERIFY(fields.contains("\nSeccomp:\t2\n"));
        QFile limits(QStringLiteral("/proc/%1/limits").arg(decoder));
        QVERIFY(limits.open(QIODevice::ReadOnly));
        qulonglong addressSpace = 0;
        bool files = false, core = false;
        for (const QByteArray& line : limits.readAll().split('\n')) {
            // simplified() turns the column padding into single spaces, so the soft limit follows
            // the words of the name: index 3 after "Max open files", index 4 after "Max core file
            // size".
            const QList<QByteArray> words = line.simplified().split(' ');
            if (line.startsWith("Max address space"))
                addressSpace = words.value(3).toULongLong();
            files = files || (line.startsWith("Max open files") && words.value(3) == "8");
            core = core || (line.startsWith("Max core file size") && words.value(4) == "0");
        }
        QVERIFY(files);
        QVERIFY(core);
        // The word "unlimited" does not parse as a number and gives 0. Otherwise the limit must
        // lie between the budget and 4 GiB above it, here between 1073741824 and 5368709120 bytes.
        if (confine::kSanitized)
            QCOMPARE(addressSpace, 0ull); // "unlimited": the sanitizers' reservations
        else
            QVERIFY2(addressSpace > budget && addressSpace < budget + (qulonglong(4) << 30),
                qPrintable(QString::number(addressSpace)));
    }

    // A decoder that is stopped answers nothing: a cancel ends its request at once, the next
    // request goes to a fresh decoder, the stopped one is killed after the cancel's bound, and
    // the client's end ends every process within a second.
    void decoderStopped()
    {
        QVERIFY(!Big().isEmpty());
        // The set lives outside the block, so the pids are still known after the client has been
        // destroyed.
        std::set<pid_t> started;
        {
            DecoderClient client(kDecoder);
            QSignalSpy progressed(&client, &DecoderClient::Progressed);
            QSignalSpy finished(&client, &DecoderClient::Finished);
            QVERIFY(StartBig(client, progressed));
            // The pid is kept because DecodingPid names another process once the next request has
            // gone out.
            const pid_t stopped = client.DecodingPid();
            started = FamilyOf(stopped);
            // The waiter outside and the confined decoder, or one process without namespaces.
            QCOMPARE(started.size(), client.Layers() & protocol::kNamespaces ? std::size_t(2) : std::size_t(1));
            // The whole family is stopped, so neither the waiter nor the decoder can react to the
            // cancel.
            for (pid_t pid : started)
                QCOMPARE(::kill(pid, SIGSTOP), 0);
            client.Cancel();
            // No event loop runs between the cancel and this line, so the result has to be emitted
            // from within Cancel itself.
            QCOMPARE(finished.size(), 1);
            QCOMPARE(finished.first().at(1).value<DecodeResult>().error, DecodeError::Cancelled);
            finished.clear();
            const auto next = DecodeNow(client, QStringLiteral(GLIMORA_TESTDATA "/jpeg/testorig.jpg"), Format::Jpeg);
            QVERIFY(next);
            QCOMPARE(next->error, DecodeError::None);
            QVERIFY(client.DecodingPid() != stopped);
            // The stopped one is killed once the bound of the cancel has passed.
            const std::set<pid_t> stoppedFamily = started;
            QTRY_VERIFY_WITH_TIMEOUT(AllGone(stoppedFamily), DecoderClient::kCancelBoundMs + 2000);
            // A new big decode is left running, so the client is destroyed with one decoder busy
            // and another waiting.
            client.Decode(QFile::encodeName(Big()), Format::Jpeg);
            for (pid_t pid : FamilyOf(client.DecodingPid()))
                started.insert(pid);
            for (pid_t pid : FamilyOf(client.WaitingPid()))
                started.insert(pid);
            // Without namespaces the set holds one stopped, one decoding and one waiting process,
            // three in all; with them there can be two of each.
            QVERIFY(started.size() >= 3);
        }
        // The client's destructor has run at the brace above, and the processes it started must be
        // gone within the second.
        QTRY_VERIFY_WITH_TIMEOUT(AllGone(started), 1000);
    }

    // Requests leave no process, descriptor or pixel mapping behind once their results go.
    void nothingLeftBehind()
    {
        DecoderClient client(kDecoder);
        const QString file = QStringLiteral(GLIMORA_TESTDATA "/jpeg/testorig.jpg");
        const QString bad = QStringLiteral(GLIMORA_TESTDATA "/jpeg-bad/SOURCES.txt");
        QVERIFY(DecodeNow(client, file, Format::Jpeg));
        // Only the decoder waiting for the next request is left once the first has ended.
        QTRY_COMPARE_WITH_TIMEOUT(ChildrenOf(::getpid()).size(), std::size_t(1), 10000);
        const std::size_t processes = 1;
        // The count is taken only after the first decoder has gone, so it holds just what an idle
        // client with one waiting decoder keeps open.
        const int descriptors = OpenDescriptors();
        for (int i = 0; i < 200; ++i) {
            // Of the 200 rounds, 50 are cancelled (i = 3, 7, up to 199), 100 decode the good file
            // at even i, and 50 fail on the bad one.
            const bool cancel = i % 4 == 3;
            if (cancel) {
                client.Decode(QFile::encodeName(file), Format::Jpeg);
                // The cancel follows at once, with no events handled in between, so it meets the
                // request at its earliest stage.
                client.Cancel();
                continue;
            }
            const auto result = DecodeNow(client, i % 2 ? bad : file, Format::Jpeg);
            QVERIFY(result);
            QCOMPARE(result->error, i % 2 ? DecodeError::Picture : DecodeError::None);
        }
        // Ended processes and their descriptors may take a moment to go, so these two counts are
        // polled for up to ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(ChildrenOf(::getpid()).size(), processes, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(OpenDescriptors(), descriptors, 10000);
        // Each result was local to its round, so by now no image can still hold a mapping and the
        // count needs no waiting.
        QCOMPARE(PixelMappings(), 0);
    }
};

// The client needs an event loop but no display, so the test can run without a screen.
QTEST_GUILESS_MAIN(TestDecoderClient)
#include "test_decoder_client.moc"
