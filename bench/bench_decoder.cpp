// A 24-megapixel JPEG decoded at 1/8 through a decoder process, against the same decode in this
// process (the floor), in rounds taking turns; and the memory of each way, counted over every
// process: this one's peak beside a decoder's (its waiter and the confined process).
// Usage: bench_decoder [ROUNDS]

#include "BenchSupport.h"
#include "ProcStatus.h"

#include "platform/decoding/DecoderClient.h"
#include "platform/picture/JpegDecoder.h"

#include "../tests/support/JpegEncode.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// The floor: the file read and decoded at the scale the decoder picks for 750 x 500.
bool DecodeHere(const QString& path)
{
    namespace jpeg = platform::jpeg;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    jpeg::Header header;
    if (jpeg::ReadHeader(data, std::size_t(bytes.size()), &header) != jpeg::kOk)
        return false;
    const int scale = jpeg::ScaleFor(header.width, header.height, kWidth / 8, kHeight / 8);
    jpeg::Target target;
    target.scale = scale;
    target.width = jpeg::ScaledSide(header.width, scale);
    target.height = jpeg::ScaledSide(header.height, scale);
    target.stride = std::size_t(target.width) * 4;
    std::vector<unsigned char> pixels(target.stride * std::size_t(target.height));
    target.pixels = pixels.data();
    return jpeg::DecodeRows(data, std::size_t(bytes.size()), &target) == jpeg::kOk;
}

// The confined decoder is the child of the process the client started.
pid_t InnerOf(pid_t pid)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    return children.open(QIODevice::ReadOnly) ? pid_t(children.readAll().trimmed().split(' ').value(0).toInt()) : -1;
}

long decoderPeakKiB = -1;

bool DecodeThrough(platform::decoding::DecoderClient& client, const QString& path)
{
    QSignalSpy finished(&client, &platform::decoding::DecoderClient::Finished);
    client.Decode(QFile::encodeName(path), protocol::Format::Jpeg, QSize(kWidth / 8, kHeight / 8));
    // The decoder's peak so far at each step it reports, both of its processes.
    const pid_t outer = client.DecodingPid();
    const pid_t inner = InnerOf(outer);
    QObject::connect(&client, &platform::decoding::DecoderClient::Progressed, &client, [outer, inner] {
        decoderPeakKiB = std::max(decoderPeakKiB, StatusKiB("VmHWM:", QString::number(outer)) + StatusKiB("VmHWM:", QString::number(inner)));
    });
    if (finished.isEmpty() && !finished.wait(60000))
        return false;
    const auto result = finished.first().at(1).value<platform::decoding::DecodeResult>();
    QObject::disconnect(&client, &platform::decoding::DecoderClient::Progressed, &client, nullptr);
    return result.error == platform::decoding::DecodeError::None && result.Image().width() == kWidth / 8;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("24mp.jpg"));
    if (!glimora_test::EncodeJpegRows(QFile::encodeName(path).constData(), kWidth, kHeight, 90,
            [](int y, unsigned char* rgb) {
                for (int x = 0; x < kWidth; ++x) {
                    rgb[3 * x] = static_cast<unsigned char>(x ^ y);
                    rgb[3 * x + 1] = static_cast<unsigned char>(y * 3);
                    rgb[3 * x + 2] = static_cast<unsigned char>(x * 7);
                }
            })) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }

    const long startKiB = PeakResidentKiB();
    // A client made just before its first request: that one waits for its decoder to start.
    double cold = 0;
    {
        platform::decoding::DecoderClient client(QStringLiteral(GLIMORA_DECODER));
        bool ok = true;
        cold = bench::Milliseconds([&] { ok = DecodeThrough(client, path); });
        if (!ok) {
            std::fprintf(stderr, "the decoder failed\n");
            return 1;
        }
    }
    platform::decoding::DecoderClient client(QStringLiteral(GLIMORA_DECODER));
    std::vector<double> here, through;
    for (int round = 0; round < rounds; ++round) {
        bool ok = true;
        here.push_back(bench::Milliseconds([&] { ok = DecodeHere(path) && ok; }));
        through.push_back(bench::Milliseconds([&] { ok = DecodeThrough(client, path) && ok; }));
        if (!ok) {
            std::fprintf(stderr, "a decode failed in round %d\n", round);
            return 1;
        }
    }
    const double floor = bench::Median(here);
    const double process = bench::Median(through);
    std::printf("24 MP JPEG at 1/8, median of %d rounds taking turns:\n", rounds);
    std::printf("  in process (floor):      %8.2f ms\n", floor);
    std::printf("  through a decoder:       %8.2f ms  (+%.2f ms, %.2fx)\n", process, process - floor, process / floor);
    std::printf("  first request of a new client (the decoder starting): %.2f ms\n", cold);
    std::printf("memory, peak resident:\n");
    std::printf("  this process: %ld KiB (%ld KiB before the decodes)\n", PeakResidentKiB(), startKiB);
    std::printf("  a decoder (its two processes, at its last report of rows): %ld KiB\n", decoderPeakKiB);
    std::printf("  the pixels at 1/8: %d KiB, shared by the decoder and this process\n", kWidth / 8 * kHeight / 8 * 4 / 1024);
    return 0;
}
