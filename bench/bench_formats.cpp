// The real program with the picture types its decoder process reads, on a virtual display of its
// own (see ScreenBench.h), timed on the screen:
// - the first selection of a 24 MP PNG, WebP and TIFF, a 12 MP HEIC, AVIF and JPEG XL and a DNG
//   holding a 24 MP JPEG preview, none decoded ahead (GLIMORA_DECODE_AHEAD=0), from the key
//   press to the picture drawn, beside a plain viewer in a process of its own that decodes the
//   same file with the format's own library (WebP scaled by libwebp to the size the program
//   shows it, the JPEGs at libjpeg's M/8) and draws it with Xlib, pressed and watched the same
//   way, the two taking turns; and the DNG beside its preview saved as a JPEG;
// - each file launched as the argument of the program, of eog and of qimgv, to the picture
//   drawn, for the types each can show;
// - the next picture after a dwell of one second with decode-ahead on;
// - the peak memory of the program's processes together (the viewer, its decoders and their
//   waiters), sampled while it browses the files with decode-ahead on.
//
// Usage: bench_formats [ROUNDS [PARTS]] (default 3 rounds, every part; PARTS: a comma-separated
// list of select (first selections and the next picture), memory, launch). The files are made once, each with its format's
// own encoder, into $TMPDIR/glimora-bench-formats and reused.

#include "ScreenBench.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>
#include <libheif/heif.h>
#include <libraw/libraw.h>
#include <spng.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <dirent.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

namespace {

using namespace screen_bench;

enum class Type { Png,
    Webp,
    Tiff,
    Heic,
    Avif,
    Jxl,
    Dng,
    Jpeg };

struct File {
    const char* name;
    const char* label;
    Type type;
    int width, height;
    int colour; // of its band, among kColours
};

// In the order the file list shows them: a small picture to start from, then the measured ones.
// The DNG and its preview saved as a JPEG show the same picture, so they are kept apart: each
// file's band differs from the one shown before it.
const File kFiles[] = {
    {"a-start.webp", "start", Type::Webp, 600, 400, 0},
    {"b-camera.jpg", "DNG's JPEG", Type::Jpeg, 6000, 4000, 1},
    {"c-photo.png", "PNG", Type::Png, 6000, 4000, 2},
    {"d-photo.webp", "WebP", Type::Webp, 6000, 4000, 3},
    {"e-photo.tif", "TIFF", Type::Tiff, 6000, 4000, 4},
    {"f-camera.dng", "DNG", Type::Dng, 6000, 4000, 1},
    {"g-photo.heic", "HEIC", Type::Heic, 4000, 3000, 5},
    {"h-photo.avif", "AVIF", Type::Avif, 4000, 3000, 6},
    {"i-photo.jxl", "JPEG XL", Type::Jxl, 4000, 3000, 7},
};
constexpr int kCount = static_cast<int>(std::size(kFiles));
constexpr int kColours = 8;
constexpr int kDngJpeg = 1, kDng = 5;

// The six picture types, also launched with the file as argument.
bool OfSixTypes(int index) { return index > 0 && kFiles[index].type != Type::Jpeg && kFiles[index].type != Type::Dng; }

Rgb Band(int index) { return BandColour(kFiles[index].colour, kColours); }

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Die("cannot read " + path.toStdString());
    return file.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        Die("cannot write " + path.toStdString());
}

// ---- the files, each made by its format's own encoder ---------------------------------------

QByteArray EncodeWebp(const QImage& rgb)
{
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeRGB(rgb.constBits(), rgb.width(), rgb.height(), static_cast<int>(rgb.bytesPerLine()), 90, &out);
    if (!size)
        Die("libwebp cannot encode");
    QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    WebPFree(out);
    return bytes;
}

void WriteTiff(const QString& path, const QImage& rgb)
{
    TIFF* t = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!t)
        Die("libtiff cannot write " + path.toStdString());
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(rgb.width()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rgb.height()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // LZW with the horizontal predictor, as photo editors save by default.
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    for (int y = 0; y < rgb.height(); ++y)
        if (TIFFWriteScanline(t, const_cast<uchar*>(rgb.constScanLine(y)), static_cast<uint32_t>(y), 0) < 0)
            Die("libtiff cannot write " + path.toStdString());
    TIFFClose(t);
}

void WriteHeif(const QString& path, const QImage& rgb, heif_compression_format format)
{
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, format, &encoder).code != heif_error_Ok)
        Die("libheif has no encoder for " + path.toStdString());
    heif_encoder_set_lossy_quality(encoder, 90);
    if (format == heif_compression_AV1)
        heif_encoder_set_parameter_integer(encoder, "speed", 8); // only the making gets faster
    heif_image* image = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride, rgb.constScanLine(y), static_cast<size_t>(rgb.width()) * 3);
    if (heif_context_encode_image(context, image, encoder, nullptr, nullptr).code != heif_error_Ok
        || heif_context_write_to_file(context, path.toLocal8Bit().constData()).code != heif_error_Ok)
        Die("libheif cannot write " + path.toStdString());
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
}

QByteArray EncodeJxl(const QImage& rgb)
{
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    void* runner = JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
    JxlEncoderSetParallelRunner(encoder, JxlThreadParallelRunner, runner);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<uint32_t>(rgb.width());
    info.ysize = static_cast<uint32_t>(rgb.height());
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.uses_original_profile = JXL_FALSE;
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    JxlEncoderSetFrameDistance(settings, 1.0f);
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 5);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    QImage packed = rgb.copy(); // rows without padding
    if (JxlEncoderSetBasicInfo(encoder, &info) != JXL_ENC_SUCCESS || JxlEncoderSetColorEncoding(encoder, &srgb) != JXL_ENC_SUCCESS
        || packed.bytesPerLine() != packed.width() * 3
        || JxlEncoderAddImageFrame(settings, &format, packed.constBits(), static_cast<size_t>(packed.sizeInBytes())) != JXL_ENC_SUCCESS)
        Die("libjxl cannot encode");
    JxlEncoderCloseInput(encoder);
    QByteArray bytes(1 << 20, '\0');
    size_t used = 0;
    for (;;) {
        uint8_t* next = reinterpret_cast<uint8_t*>(bytes.data()) + used;
        size_t left = static_cast<size_t>(bytes.size()) - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &left);
        used = static_cast<size_t>(next - reinterpret_cast<uint8_t*>(bytes.data()));
        if (status == JXL_ENC_SUCCESS)
            break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT)
            Die("libjxl cannot encode");
        bytes.resize(bytes.size() * 2);
    }
    bytes.resize(static_cast<qsizetype>(used));
    JxlThreadParallelRunnerDestroy(runner);
    JxlEncoderDestroy(encoder);
    return bytes;
}

// A DNG as cameras write it: IFD0 the full-size JPEG preview, its SubIFD the CFA raw data.
void WriteDng(const QString& path, const QByteArray& preview, int width, int height)
{
    TIFF* t = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!t)
        Die("libtiff cannot write " + path.toStdString());
    const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(t, TIFFTAG_MAKE, "Glimora");
    TIFFSetField(t, TIFFTAG_MODEL, "Bench");
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    static const uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(t, TIFFTAG_DNGVERSION, version);
    TIFFSetField(t, TIFFTAG_DNGBACKWARDVERSION, version);
    TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Glimora Bench");
    toff_t subIfd = 0;
    TIFFSetField(t, TIFFTAG_SUBIFD, 1, &subIfd);
    if (TIFFWriteRawStrip(t, 0, const_cast<char*>(preview.constData()), preview.size()) < 0 || !TIFFWriteDirectory(t))
        Die("libtiff cannot write the preview of " + path.toStdString());
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, 32803); // colour filter array
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    const uint32_t stripRows = 256;
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, stripRows);
    static const uint16_t repeat[2] = {2, 2};
    static const uint8_t pattern[4] = {0, 1, 1, 2}; // RGGB
    TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, pattern);
    const uint32_t white = 4095;
    TIFFSetField(t, TIFFTAG_WHITELEVEL, 1, &white);
    std::vector<uint16_t> strip(static_cast<size_t>(w) * stripRows, 512);
    for (uint32_t s = 0, y = 0; y < h; ++s, y += stripRows) {
        const tmsize_t bytes = static_cast<tmsize_t>(std::min(stripRows, h - y)) * w * 2;
        if (TIFFWriteEncodedStrip(t, s, strip.data(), bytes) < 0)
            Die("libtiff cannot write the raw data of " + path.toStdString());
    }
    if (!TIFFWriteDirectory(t))
        Die("libtiff cannot write " + path.toStdString());
    TIFFClose(t);
}

// LibRaw opens the DNG and finds the preview as its thumbnail.
void CheckDng(const QString& path, int width, int height)
{
    libraw_data_t* raw = libraw_init(0);
    const bool sound = libraw_open_file(raw, path.toLocal8Bit().constData()) == LIBRAW_SUCCESS
        && libraw_unpack_thumb(raw) == LIBRAW_SUCCESS && raw->thumbnail.tformat == LIBRAW_THUMBNAIL_JPEG
        && raw->thumbnail.twidth == width && raw->thumbnail.theight == height;
    libraw_close(raw);
    if (!sound)
        Die("LibRaw does not find the preview of " + path.toStdString());
}

// Makes the files unless a complete set is there from an earlier run.
QString MakeFiles(const QString& dir)
{
    const QString done = dir + QStringLiteral("/.complete");
    if (QFile::exists(done)
        && std::all_of(std::begin(kFiles), std::end(kFiles),
            [&](const File& f) { return QFile::exists(dir + QLatin1Char('/') + QLatin1String(f.name)); })
        && QDir(dir).entryList(QDir::Files).size() == kCount)
        return dir;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    std::fprintf(stderr, "making %d pictures in %s ...\n", kCount, qPrintable(dir));
    QByteArray preview;
    for (int i = 0; i < kCount; ++i) {
        const File& f = kFiles[i];
        const QString path = dir + QLatin1Char('/') + QLatin1String(f.name);
        const QImage photo = Photo(f.width, f.height, static_cast<unsigned>(f.colour + 1), Band(i));
        switch (f.type) {
        case Type::Png:
            if (!photo.save(path, "PNG"))
                Die("cannot write " + path.toStdString());
            break;
        case Type::Webp: WriteAll(path, EncodeWebp(photo)); break;
        case Type::Tiff: WriteTiff(path, photo); break;
        case Type::Heic: WriteHeif(path, photo, heif_compression_HEVC); break;
        case Type::Avif: WriteHeif(path, photo, heif_compression_AV1); break;
        case Type::Jxl: WriteAll(path, EncodeJxl(photo)); break;
        case Type::Jpeg: // the DNG's preview, as it is in the DNG
            preview = glimora_test::EncodeJpeg(photo, 90);
            WriteAll(path, preview);
            break;
        case Type::Dng:
            WriteDng(path, preview, f.width, f.height);
            CheckDng(path, f.width, f.height);
            break;
        }
    }
    QFile(done).open(QIODevice::WriteOnly);
    return dir;
}

// ---- the plain viewer's decodes: each format's own library, the fastest way it offers -------

QImage DecodePng(const QByteArray& bytes)
{
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, bytes.constData(), static_cast<size_t>(bytes.size()));
    spng_ihdr ihdr{};
    size_t size = 0;
    if (spng_get_ihdr(ctx, &ihdr) || spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size))
        _exit(2);
    QImage image(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), QImage::Format_RGBA8888);
    if (static_cast<size_t>(image.sizeInBytes()) != size || spng_decode_image(ctx, image.bits(), size, SPNG_FMT_RGBA8, 0))
        _exit(2);
    spng_ctx_free(ctx);
    return image;
}

QImage DecodeWebp(const QByteArray& bytes, QSize shown)
{
    WebPDecoderConfig config;
    WebPInitDecoderConfig(&config);
    config.options.use_threads = 1;
    config.options.use_scaling = 1;
    config.options.scaled_width = shown.width();
    config.options.scaled_height = shown.height();
    QImage image(shown, QImage::Format_RGB32);
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = static_cast<int>(image.bytesPerLine());
    config.output.u.RGBA.size = static_cast<size_t>(image.sizeInBytes());
    if (WebPDecode(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()), &config) != VP8_STATUS_OK)
        _exit(2);
    return image;
}

QImage DecodeTiff(const QString& path)
{
    TIFF* t = TIFFOpen(path.toLocal8Bit().constData(), "r");
    uint32_t w = 0, h = 0;
    if (!t || !TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h))
        _exit(2);
    QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB888);
    if (image.bytesPerLine() != static_cast<qsizetype>(w) * 3)
        _exit(2);
    uint8_t* out = image.bits();
    const tstrip_t strips = TIFFNumberOfStrips(t);
    for (tstrip_t s = 0; s < strips; ++s) {
        const tmsize_t got = TIFFReadEncodedStrip(t, s, out, -1);
        if (got < 0)
            _exit(2);
        out += got;
    }
    TIFFClose(t);
    return image;
}

QImage DecodeHeif(const QByteArray& bytes)
{
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* decoded = nullptr;
    if (heif_context_read_from_memory_without_copy(context, bytes.constData(), static_cast<size_t>(bytes.size()), nullptr).code
        || heif_context_get_primary_image_handle(context, &handle).code
        || heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code)
        _exit(2);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const QImage view(plane, heif_image_get_width(decoded, heif_channel_interleaved),
        heif_image_get_height(decoded, heif_channel_interleaved), stride, QImage::Format_RGBA8888);
    QImage image = view.copy(); // the draw's scale reads it once; the copy keeps it past the release
    heif_image_release(decoded);
    heif_image_handle_release(handle);
    heif_context_free(context);
    return image;
}

QImage DecodeJxl(const QByteArray& bytes)
{
    JxlDecoder* decoder = JxlDecoderCreate(nullptr);
    void* runner = JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
    JxlDecoderSetParallelRunner(decoder, JxlThreadParallelRunner, runner);
    JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetInput(decoder, reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    JxlDecoderCloseInput(decoder);
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    QImage image;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        if (status == JXL_DEC_BASIC_INFO) {
            JxlBasicInfo info;
            JxlDecoderGetBasicInfo(decoder, &info);
            image = QImage(static_cast<int>(info.xsize), static_cast<int>(info.ysize), QImage::Format_RGBA8888);
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            if (JxlDecoderSetImageOutBuffer(decoder, &format, image.bits(), static_cast<size_t>(image.sizeInBytes())) != JXL_DEC_SUCCESS)
                _exit(2);
        } else if (status == JXL_DEC_FULL_IMAGE || status == JXL_DEC_SUCCESS) {
            break;
        } else {
            _exit(2);
        }
    }
    JxlThreadParallelRunnerDestroy(runner);
    JxlDecoderDestroy(decoder);
    return image;
}

// The DNG's preview as LibRaw finds it, decoded by libjpeg at M/8.
QImage DecodeDngPreview(const QByteArray& bytes, int scale)
{
    libraw_data_t* raw = libraw_init(0);
    if (libraw_open_buffer(raw, const_cast<char*>(bytes.constData()), static_cast<size_t>(bytes.size())) != LIBRAW_SUCCESS
        || libraw_unpack_thumb(raw) != LIBRAW_SUCCESS || raw->thumbnail.tformat != LIBRAW_THUMBNAIL_JPEG)
        _exit(2);
    const QByteArray jpeg = QByteArray::fromRawData(raw->thumbnail.thumb, static_cast<qsizetype>(raw->thumbnail.tlength));
    QImage image = DecodeJpegScaled(jpeg, scale);
    libraw_close(raw);
    return image;
}

// The size the program shows each file at, as its band measured on the screen says.
struct Shown {
    std::vector<QSize> sizes;
    QSize Window() const
    {
        QSize all;
        for (const QSize s : sizes)
            all = all.expandedTo(s);
        return all;
    }
};

QImage PlainDecode(const QString& dir, int index, QSize shown)
{
    const File& f = kFiles[index];
    const QString path = dir + QLatin1Char('/') + QLatin1String(f.name);
    const QByteArray bytes = f.type == Type::Tiff ? QByteArray() : ReadAll(path);
    switch (f.type) {
    case Type::Png: return DecodePng(bytes);
    case Type::Webp: return DecodeWebp(bytes, shown);
    case Type::Tiff: return DecodeTiff(path);
    case Type::Heic:
    case Type::Avif: return DecodeHeif(bytes);
    case Type::Jxl: return DecodeJxl(bytes);
    case Type::Dng: return DecodeDngPreview(bytes, ScaleCovering(f.width, f.height, shown.width(), shown.height()));
    case Type::Jpeg: return DecodeJpegScaled(bytes, ScaleCovering(f.width, f.height, shown.width(), shown.height()));
    }
    return {};
}

// ---- memory of a process and all its descendants --------------------------------------------

long FieldKiB(const QString& file, const char* field)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : in.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return 0;
}

// pid and its descendants, through each thread's children.
void Family(pid_t pid, std::vector<pid_t>& out)
{
    out.push_back(pid);
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return;
    std::set<pid_t> children;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        QFile file(QString::fromStdString(tasks + "/" + e->d_name + "/children"));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& child : file.readAll().split(' '))
                if (const int c = child.trimmed().toInt(); c > 0)
                    children.insert(c);
    }
    closedir(dir);
    for (const pid_t child : children)
        Family(child, out);
}

// Samples the processes every few milliseconds on a thread of its own: the largest sum of their
// proportional set sizes (PSS: a page two of them map counts half to each, so the pixels shared
// through a memfd count once), the largest sum of resident sizes, and the sum of each process's
// own peak (VmHWM, as last read before it ended).
class FamilyMemory {
public:
    void Start(pid_t pid)
    {
        running_ = true;
        thread_ = std::thread([this, pid] {
            while (running_) {
                std::vector<pid_t> pids;
                Family(pid, pids);
                long pss = 0, rss = 0;
                for (const pid_t p : pids) {
                    const QString base = QStringLiteral("/proc/%1/").arg(p);
                    pss += FieldKiB(base + QStringLiteral("smaps_rollup"), "Pss:");
                    rss += FieldKiB(base + QStringLiteral("smaps_rollup"), "Rss:");
                    const long hwm = FieldKiB(base + QStringLiteral("status"), "VmHWM:");
                    hwm_[p] = std::max(hwm_[p], hwm);
                }
                peakPss_ = std::max(peakPss_, pss);
                peakRss_ = std::max(peakRss_, rss);
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
        });
    }
    void Stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    long PeakPssKiB() const { return peakPss_; }
    long PeakRssKiB() const { return peakRss_; }
    long SumOfPeaksKiB() const
    {
        long sum = 0;
        for (const auto& [pid, hwm] : hwm_)
            sum += hwm;
        return sum;
    }
    int Processes() const { return static_cast<int>(hwm_.size()); }

private:
    std::atomic<bool> running_{false};
    std::thread thread_;
    long peakPss_ = 0, peakRss_ = 0;
    std::map<pid_t, long> hwm_;
};

// ---- the screen -----------------------------------------------------------------------------

// The band of colour c once it has stayed put a moment (a viewer that draws in steps, or
// places its window late, has its last layout then), or nothing within timeout.
std::optional<Rect> SettledBand(::Display* x, Rgb c, std::chrono::seconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::optional<Rect> band;
    while (!(band = FindBand(x, c))) {
        if (Clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const std::optional<Rect> again = FindBand(x, c);
        if (!again)
            return std::nullopt;
        if (again->x == band->x && again->y == band->y && again->w == band->w && again->h == band->h)
            return band;
        band = again;
        if (Clock::now() > deadline)
            return std::nullopt;
    }
}

// A few rows inside the band's last ones.
Rect StripOf(const Rect& band)
{
    const int rows = std::max(1, std::min(3, band.h / 2));
    return Rect{band.x + 2, band.y + band.h - rows - 1, std::max(1, band.w - 4), rows};
}

// Milliseconds from start until the strip shows colour c, or -1 after timeout.
double WaitForStrip(::Display* x, const Rect& strip, Rgb c, Clock::time_point start, std::chrono::seconds timeout)
{
    while (Share(x, strip, c) < 0.9)
        if (Clock::now() > start + timeout)
            return -1;
    return Ms(Clock::now() - start);
}

std::string Figure(double ms, const char* format = "%.1f")
{
    if (ms < 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, ms);
    return text;
}

// ---- browsing: the program and the plain viewer, a file at each Down press ------------------

struct Browse {
    std::vector<double> times; // per file, from its key press; -1: the first, or not shown
    std::vector<std::optional<Rect>> bands; // where each was found (locating runs only)
    long plainPeakKiB = 0;
};

using Strips = std::vector<std::optional<Rect>>; // per file; none where it is not shown

// Shows the first file, then each of the others after a dwell of one second. Without strips,
// every picture is looked for on the whole screen and nothing is timed.
template <class Show>
Browse BrowseFiles(VirtualDisplay& d, const Strips& strips, Show&& pressed)
{
    Browse b;
    b.times.assign(kCount, -1);
    for (int i = 0; i < kCount; ++i) {
        Clock::time_point start = Clock::now();
        if (i > 0) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            start = Clock::now();
            pressed();
        }
        if (strips.empty()) {
            b.bands.push_back(SettledBand(d.x, Band(i), std::chrono::seconds(i == 0 ? 60 : 20)));
            if (!b.bands.back() && i == 0)
                Die("the first picture was not drawn within 60 s");
            if (!b.bands.back())
                std::fprintf(stderr, "the %s picture is not shown\n", kFiles[i].label);
        } else if (const std::optional<Rect>& strip = strips[static_cast<size_t>(i)]) {
            b.times[static_cast<size_t>(i)] = WaitForStrip(d.x, *strip, Band(i), start, std::chrono::seconds(60));
            if (b.times[static_cast<size_t>(i)] < 0)
                Die(std::string("the ") + kFiles[i].label + " picture was not drawn within 60 s");
        }
    }
    return b;
}

Browse ProgramBrowse(VirtualDisplay& d, const QString& binary, const QString& dir, const QString& work, bool ahead,
    const Strips& strips, FamilyMemory* memory = nullptr)
{
    Session s(d);
    s.Launch(binary, dir, work, ahead);
    if (memory)
        memory->Start(s.program.pid);
    Browse b = BrowseFiles(d, strips, [&] { Key(d.x, XK_Down); });
    if (memory)
        memory->Stop();
    s.Quit();
    return b;
}

Browse PlainBrowse(VirtualDisplay& d, const QString& dir, const Shown& shown, const Strips& strips)
{
    PlainViewer viewer;
    viewer.Start(
        d, shown.Window(), kCount,
        [&](int index) { return PlainDecode(dir, index, shown.sizes[static_cast<size_t>(index)]); },
        [&](int index) { return shown.sizes[static_cast<size_t>(index)]; });
    Browse b = BrowseFiles(d, strips, [&] { Key(d.x, XK_Down); });
    b.plainPeakKiB = PeakKb(viewer.process.pid);
    viewer.process.Stop();
    return b;
}

Strips StripsOf(const Browse& located)
{
    Strips strips;
    for (const std::optional<Rect>& band : located.bands)
        strips.push_back(band ? std::optional<Rect>(StripOf(*band)) : std::nullopt);
    return strips;
}

// The median of the times measured, -1 when none was.
double MedianMs(const std::vector<double>& times)
{
    std::vector<double> measured;
    std::copy_if(times.begin(), times.end(), std::back_inserter(measured), [](double t) { return t >= 0; });
    return measured.empty() ? -1 : Median(measured);
}

// ---- launches with the file as argument -----------------------------------------------------

struct Launcher {
    const char* name;
    // Starts the viewer on the file; returns its process.
    std::function<pid_t(const QString& file)> start;
    std::map<int, Rect> strips; // per file it can show
};

void Stop(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::erase(Running(), pid);
}

// One launch of file index: the time to its band drawn in strip, or with no strip yet, finds
// the band (-1 when the viewer does not show it).
double LaunchOnce(VirtualDisplay& d, Launcher& l, const QString& dir, int index, bool locate)
{
    const QString path = dir + QLatin1Char('/') + QLatin1String(kFiles[index].name);
    const Clock::time_point start = Clock::now();
    const pid_t pid = l.start(path);
    double ms = -1;
    if (locate) {
        if (const std::optional<Rect> band = SettledBand(d.x, Band(index), std::chrono::seconds(20)))
            l.strips[index] = StripOf(*band);
    } else {
        ms = WaitForStrip(d.x, l.strips.at(index), Band(index), start, std::chrono::seconds(60));
    }
    Stop(pid);
    // Until the window has gone from the screen.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline && (!l.strips.count(index) || Share(d.x, l.strips[index], Band(index)) > 0.1))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return ms;
}


void PrintSelections(int rounds, const Shown& shown, const std::vector<std::vector<double>>& program,
    const std::vector<std::vector<double>>& plain, const std::vector<std::vector<double>>& ahead)
{
    std::printf("first selection, not decoded ahead (GLIMORA_DECODE_AHEAD=0), key press to drawn, median of %d\n"
                "rounds taking turns with a plain viewer: the format's own library + an Xlib draw on a window of\n"
                "the view's size (WebP scaled by libwebp to the shown size, JPEG previews at libjpeg's M/8):\n",
        rounds);
    std::printf("  %-10s %11s %11s %11s %8s   %s\n", "type", "size", "shown", "program ms", "plain ms", "ratio (target at most 1.15)");
    for (int i = 1; i < kCount; ++i) {
        const double g = MedianMs(program[static_cast<size_t>(i)]), p = MedianMs(plain[static_cast<size_t>(i)]);
        const QSize s = shown.sizes[static_cast<size_t>(i)];
        std::printf("  %-10s %5d x %-5d %4d x %-4d %11s %8.1f   %s\n", kFiles[i].label, kFiles[i].width, kFiles[i].height,
            s.width(), s.height(), Figure(g).c_str(), p, g < 0 ? "-" : Figure(g / p, "%.2f x").c_str());
    }
    const double dng = MedianMs(program[kDng]), jpeg = MedianMs(program[kDngJpeg]);
    std::printf("camera RAW: the DNG's first selection %s ms vs its preview saved as a JPEG %s ms: %s (target at "
                "most 1.2)\n",
        Figure(dng).c_str(), Figure(jpeg).c_str(), dng < 0 ? "-" : Figure(dng / jpeg, "%.2f x").c_str());
    std::printf("next picture after a 1 s dwell with decode-ahead on, key press to drawn (median of %d; target at most "
                "10 ms):\n ",
        rounds);
    for (int i = 1; i < kCount; ++i)
        std::printf(" %s %s", kFiles[i].label, Figure(MedianMs(ahead[static_cast<size_t>(i)])).c_str());
    std::printf("\n");
    std::fflush(stdout);
}

// 1, 3, 4: first selections and the next picture; 5: memory.
void Selections(VirtualDisplay& display, const QString& binary, const QString& dir, const QString& work, int rounds,
    bool select, bool memoryToo)
{
    // The program's layout, and the plain viewer's showing the files at the same sizes.
    const Browse located = ProgramBrowse(display, binary, dir, work, false, {});
    const Strips programStrips = StripsOf(located);
    Shown shown;
    for (int i = 0; i < kCount; ++i) {
        // A type the program does not show is shown by the plain viewer as wide as the last one.
        const std::optional<Rect>& band = located.bands[static_cast<size_t>(i)];
        const int w = band ? band->w : shown.sizes.back().width();
        shown.sizes.push_back(QSize(w, static_cast<int>(std::lround(double(w) * kFiles[i].height / kFiles[i].width))));
    }
    const Strips plainStrips = StripsOf(PlainBrowse(display, dir, shown, {}));
    std::vector<std::vector<double>> program(kCount), plain(kCount), ahead(kCount);
    long plainPeak = 0;
    for (int round = 0; round < (select ? rounds : 1); ++round) {
        const Browse p = PlainBrowse(display, dir, shown, plainStrips);
        plainPeak = std::max(plainPeak, p.plainPeakKiB);
        if (!select)
            break;
        const Browse g = ProgramBrowse(display, binary, dir, work, false, programStrips);
        const Browse a = ProgramBrowse(display, binary, dir, work, true, programStrips);
        for (int i = 1; i < kCount; ++i) {
            plain[static_cast<size_t>(i)].push_back(p.times[static_cast<size_t>(i)]);
            program[static_cast<size_t>(i)].push_back(g.times[static_cast<size_t>(i)]);
            ahead[static_cast<size_t>(i)].push_back(a.times[static_cast<size_t>(i)]);
        }
    }
    if (select)
        PrintSelections(rounds, shown, program, plain, ahead);
    if (!memoryToo)
        return;
    FamilyMemory memory;
    ProgramBrowse(display, binary, dir, work, true, programStrips, &memory);
    std::printf("peak memory browsing the %d files with decode-ahead, sampled every few ms over the program's\n"
                "processes (viewer, decoders, waiters; %d lived during the run): sum of PSS %ld MB, sum of RSS %ld MB\n"
                "(the plain viewer, one process, VmHWM %ld MB); each one's own VmHWM summed over all %d: %ld MB (not all\n"
                "at once: a bound)\n",
        kCount, memory.Processes(), memory.PeakPssKiB() / 1024, memory.PeakRssKiB() / 1024, plainPeak / 1024,
        memory.Processes(), memory.SumOfPeaksKiB() / 1024);
    std::fflush(stdout);
}

// 2: launches with the file as argument, against eog and qimgv.
void Launches(VirtualDisplay& display, const QString& binary, const QString& dir, const QString& work, const QString& root,
    int rounds)
{
    const QString peerHome = root + QStringLiteral("/peers");
    QDir(peerHome).removeRecursively();
    QDir().mkpath(peerHome + QStringLiteral("/run"));
    QFile::setPermissions(peerHome + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const std::string home = peerHome.toStdString();
    const std::vector<std::string> peerEnv{"DISPLAY=" + display.name, "HOME=" + home, "XDG_RUNTIME_DIR=" + home + "/run",
        "XDG_CONFIG_HOME=" + home + "/.config", "XDG_CACHE_HOME=" + home + "/.cache", "XDG_DATA_HOME=" + home + "/.local/share",
        "NO_AT_BRIDGE=1", "GDK_BACKEND=x11", "QT_QPA_PLATFORM=xcb"};
    Session glimora(display);
    std::vector<Launcher> launchers{
        {"Glimora",
            [&](const QString& file) {
                glimora.Start(binary, dir, work, true, {file.toStdString()});
                return glimora.program.pid;
            },
            {}},
        {"eog", [&](const QString& file) { return Spawn({"eog", file.toStdString()}, peerEnv); }, {}},
        {"qimgv", [&](const QString& file) { return Spawn({"qimgv", file.toStdString()}, peerEnv); }, {}},
    };
    std::vector<std::vector<std::vector<double>>> launches(launchers.size(), std::vector<std::vector<double>>(kCount));
    for (int i = 1; i < kCount; ++i)
        for (Launcher& l : launchers)
            if (OfSixTypes(i))
                LaunchOnce(display, l, dir, i, true);
    for (int round = 0; round < rounds; ++round)
        for (int i = 1; i < kCount; ++i)
            for (size_t v = 0; v < launchers.size(); ++v)
                if (OfSixTypes(i) && launchers[v].strips.count(i))
                    launches[v][static_cast<size_t>(i)].push_back(LaunchOnce(display, launchers[v], dir, i, false));
    std::printf("launch with the file as argument to the picture drawn, median of %d (-: not shown; target: Glimora\n"
                "faster than both where they show it):\n",
        rounds);
    std::printf("  %-9s", "type");
    for (const Launcher& l : launchers)
        std::printf(" %11s", (std::string(l.name) + " ms").c_str());
    std::printf("\n");
    for (int i = 1; i < kCount; ++i) {
        if (!OfSixTypes(i))
            continue;
        std::printf("  %-9s", kFiles[i].label);
        for (size_t v = 0; v < launchers.size(); ++v) {
            const std::vector<double>& t = launches[v][static_cast<size_t>(i)];
            std::printf(" %11s", Figure(MedianMs(t)).c_str());
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const Parts wanted(argc, argv, 2);
    const QString binary = QStringLiteral(GLIMORA_BINARY);
    const QString root = qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp")) + QStringLiteral("/glimora-bench-formats");
    const QString dir = MakeFiles(root + QStringLiteral("/files"));
    const QString work = root + QStringLiteral("/session");

    VirtualDisplay display;
    display.Start();
    if (wanted("select") || wanted("memory"))
        Selections(display, binary, dir, work, rounds, wanted("select"), wanted("memory"));
    if (wanted("launch"))
        Launches(display, binary, dir, work, root, rounds);
    PrintLoadAverage();
    display.Stop();
    QDir(work).removeRecursively();
    return 0;
}
