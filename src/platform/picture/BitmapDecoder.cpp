/*
 * Decodes Windows and OS/2 bitmaps into 32-bit images. ReadHeaders checks the headers and produces
 * the Layout that the later steps work from. ProbeBitmap runs it on a file's first bytes to learn
 * the decoded size or to ask for more; DecodeBitmap then works on bytes in memory, while
 * DecodeBitmapStream reads uncompressed rows straight from the file and declines run-length ones.
 * DecodeRow does no bounds checks, so its callers make sure first that the rows' bytes are there.
 * Colour conversion follows decoding, row by row.
 */
#include "platform/picture/BitmapDecoder.h"

#include "platform/errors/ErrorReport.h"
#include "platform/picture/BitmapColour.h"
#include "platform/picture/ColourProfile.h"
#include "platform/picture/PixelBuffer.h"
#include "platform/picture/TwoHalves.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace platform {
namespace {

// The messages stay the same whatever is wrong; the reason says what, for the report's detail.
[[noreturn]] void NotValid(const QString& reason = {})
{
    throw Exception(QStringLiteral("Bitmap image is not valid"), ErrorKind::BadPicture, reason);
}
[[noreturn]] void ReadError(const QString& reason = {})
{
    throw Exception(QStringLiteral("Stream read error"), ErrorKind::ReadError, reason);
}
[[noreturn]] void PixelsShort(qint64 fileSize)
{
    ReadError(QStringLiteral("the file ends inside its pixels (%1 bytes)").arg(fileSize));
}
[[noreturn]] void OutOfMemory() { throw EOutOfMemory(); }

constexpr std::uint32_t Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3, AlphaBitFields = 6;
constexpr qsizetype FileHeaderSize = 14;

// Thrown while the first bytes of a file end inside its headers.
struct NeedMore {};

// Little-endian fields of the file's bytes (or of its first bytes); the caller checks the bounds.
class Bytes {
public:
    // whole is false when bytes is just the start of a file. The data is not copied, so the array
    // must outlive this object.
    explicit Bytes(const QByteArray& bytes, bool whole = true)
        : data_(reinterpret_cast<const std::uint8_t*>(bytes.constData())), size_(bytes.size()), whole_(whole) {}

    qsizetype Size() const { return size_; }
    // The headers need at least needed bytes.
    [[noreturn]] void Short(qsizetype needed) const
    {
        // A prefix that is too short is no error: ProbeBitmap catches NeedMore and asks for more
        // bytes.
        if (!whole_)
            throw NeedMore{};
        ReadError(QStringLiteral("the file ends inside its headers (%1 of at least %2 bytes)").arg(size_).arg(needed));
    }
    const std::uint8_t* At(qsizetype pos) const { return data_ + pos; }
    std::uint8_t U8(qsizetype pos) const { return data_[pos]; }
    std::uint16_t U16(qsizetype pos) const { return std::uint16_t(data_[pos] | data_[pos + 1] << 8); }
    std::uint32_t U32(qsizetype pos) const
    {
        return std::uint32_t(data_[pos]) | std::uint32_t(data_[pos + 1]) << 8 | std::uint32_t(data_[pos + 2]) << 16 | std::uint32_t(data_[pos + 3]) << 24;
    }
    std::int32_t I32(qsizetype pos) const { return std::int32_t(U32(pos)); }

private:
    const std::uint8_t* data_;
    qsizetype size_;
    bool whole_;
};

// One colour channel of a 16 or 32 bit pixel, scaled to 0..255 (rounded).
class Channel {
public:
    Channel() = default;
    explicit Channel(std::uint32_t mask) : mask_(mask)
    {
        if (mask == 0)
            return;
        shift_ = std::countr_zero(mask);
        // A contiguous mask leaves 2^n - 1 after the shift, which shares no bit with its
        // successor. The mask 0x7C00 gives shift 10 and run 31, while 101 in binary shares a bit
        // with 110 and is refused.
        const std::uint32_t run = mask >> shift_;
        if ((run & (run + 1)) != 0) // the bits of a mask must be contiguous
            NotValid();
        max_ = run;
        // Masks of up to 10 bits get a table, so decoding a pixel needs no division; wider ones
        // are scaled for each pixel.
        if (max_ < TableSize) {
            for (std::uint32_t v = 0; v <= max_; ++v)
                table_[v] = std::uint8_t(Scale(v));
        }
    }

    bool Present() const { return mask_ != 0; }

    int Value(std::uint32_t pixel) const
    {
        // An absent channel has mask_ and max_ 0 and gives 0, which is why DecodeRow supplies 255
        // itself when there is no alpha.
        const std::uint32_t v = (pixel & mask_) >> shift_;
        return max_ < TableSize ? table_[v] : Scale(v);
    }

private:
    static constexpr std::uint32_t TableSize = 1024;

    // Adding half of max_ rounds to nearest: with max_ 31, 16 becomes (4080 + 15) / 31 = 132. v is
    // 64 bits wide because a 32-bit value times 255 would overflow.
    int Scale(std::uint64_t v) const { return max_ == 0 ? 0 : int((v * 255 + max_ / 2) / max_); }

    std::uint32_t mask_ = 0;
    int shift_ = 0;
    std::uint64_t max_ = 0;
    std::array<std::uint8_t, TableSize> table_{};
};

// Once ReadHeaders returns, width and height are positive, bitCount suits compression, and
// pixelOffset lies at or after the end of the headers and masks. Whether the pixels themselves are
// in the file is left to the decoders. The channels are set for 16 and 32 bits, the palette's
// entries for 8 bits and fewer.
struct Layout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = Rgb;
    Channel red, green, blue, alpha;
    std::array<QRgb, 256> palette{};
    qsizetype pixelOffset = 0;
    std::uint32_t infoSize = 0;
};

// Reads the file header, the info header, the colour masks and the colour table.
Layout ReadHeaders(const Bytes& in)
{
    // The signature is checked as soon as two bytes are there, so a prefix of some other kind of
    // file is refused at once instead of asking for more.
    if (in.Size() < 2)
        in.Short(2);
    if (in.U8(0) != 'B' || in.U8(1) != 'M')
        NotValid(QStringLiteral("not a bitmap file: starts with 0x%1 0x%2")
                     .arg(in.U8(0), 2, 16, QLatin1Char('0'))
                     .arg(in.U8(1), 2, 16, QLatin1Char('0')));
    if (in.Size() < FileHeaderSize + 4)
        in.Short(FileHeaderSize + 4);
    const std::uint32_t offBits = in.U32(10);
    const std::uint32_t infoSize = in.U32(14);

    // 12: OS/2 1.x; 40, 52, 56, 108, 124: Windows; 16 to 64 otherwise: OS/2 2.x, absent fields 0.
    const bool core = infoSize == 12;
    const bool os2v2 = infoSize >= 16 && infoSize <= 64 && infoSize != 40 && infoSize != 52 && infoSize != 56;
    if (!core && !(infoSize >= 16 && infoSize <= 64) && infoSize != 108 && infoSize != 124)
        NotValid(QStringLiteral("unknown info header size %1").arg(infoSize));
    const qsizetype infoEnd = FileHeaderSize + qsizetype(infoSize);
    if (in.Size() < infoEnd)
        in.Short(infoEnd);
    // A field beyond the header's declared size reads as 0. A 16-byte header, for example, has no
    // compression field and so counts as Rgb.
    auto field32 = [&](qsizetype offset) -> std::uint32_t {
        return FileHeaderSize + offset + 4 <= infoEnd ? in.U32(FileHeaderSize + offset) : 0;
    };

    Layout layout;
    layout.infoSize = infoSize;
    // 64 bits wide so that negating the lowest 32-bit height is defined; the resulting 2^31 is
    // then refused by the range check.
    std::int64_t height = 0;
    int planes = 0;
    if (core) {
        layout.width = in.U16(18);
        height = in.U16(20);
        planes = in.U16(22);
        layout.bitCount = in.U16(24);
    } else {
        // The bit count ends at byte 30, which is where the smallest header accepted here, 16
        // bytes, ends too, so these reads stay inside it.
        layout.width = in.I32(18);
        height = in.I32(22);
        planes = in.U16(26);
        layout.bitCount = in.U16(28);
        layout.compression = field32(16);
    }
    if (planes != 1)
        NotValid(QStringLiteral("%1 colour planes").arg(planes));
    if (height < 0) {
        layout.topDown = true;
        height = -height;
    }
    if (layout.width <= 0 || height <= 0 || height > std::numeric_limits<int>::max())
        NotValid();
    layout.height = int(height);

    const int bits = layout.bitCount;
    const std::uint32_t compression = layout.compression;
    const bool paletted = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    bool formatOk = false;
    switch (compression) {
    case Rgb:
        formatOk = paletted || bits == 16 || bits == 24 || bits == 32;
        break;
    case Rle8:
        // Run-length data has to be bottom-up: DecodeRunLength counts its rows from the bottom and
        // does not look at topDown.
        formatOk = bits == 8 && !layout.topDown;
        break;
    case Rle4:
        formatOk = bits == 4 && !layout.topDown;
        break;
    case BitFields:
    case AlphaBitFields:
        // In an OS/2 2.x header the value 3 means Huffman coding, not colour masks.
        formatOk = !os2v2 && (bits == 16 || bits == 32);
        break;
    default:
        break;
    }
    if (!formatOk)
        NotValid();

    qsizetype paletteStart = infoEnd;
    if (compression == BitFields || compression == AlphaBitFields) {
        std::array<std::uint32_t, 4> masks{};
        const qsizetype count = compression == AlphaBitFields ? 4 : 3;
        // Headers of 52 bytes and more hold the masks themselves; at 52 the alpha field is missing
        // and reads as 0. After a 40-byte header the masks follow separately, 12 or 16 bytes of
        // them, and push the colour table back.
        if (infoSize >= 52) {
            for (qsizetype i = 0; i < 4; ++i)
                masks[i] = field32(40 + 4 * i);
        } else {
            if (in.Size() < infoEnd + 4 * count)
                in.Short(infoEnd + 4 * count);
            for (qsizetype i = 0; i < count; ++i)
                masks[i] = in.U32(infoEnd + 4 * i);
            paletteStart += 4 * count;
        }
        layout.red = Channel(masks[0]);
        layout.green = Channel(masks[1]);
        layout.blue = Channel(masks[2]);
        layout.alpha = Channel(masks[3]);
    } else if (bits == 16) {
        // Without masks 16-bit pixels have 5 bits per colour. The top bit is ignored and alpha
        // stays absent, so the picture is opaque.
        layout.red = Channel(0x7C00);
        layout.green = Channel(0x03E0);
        layout.blue = Channel(0x001F);
    } else if (bits == 32) {
        layout.red = Channel(0xFF0000);
        layout.green = Channel(0x00FF00);
        layout.blue = Channel(0x0000FF);
    }

    // Also keeps the subtraction that limits the palette count below from going negative.
    if (offBits < paletteStart)
        NotValid();
    layout.pixelOffset = qsizetype(offBits);

    layout.palette.fill(qRgb(0, 0, 0)); // indices beyond the table show black
    if (paletted) {
        const qsizetype entrySize = core ? 3 : 4;
        const std::uint32_t clrUsed = core ? 0 : field32(32);
        qsizetype count = 1 << bits;
        if (clrUsed != 0 && clrUsed < std::uint32_t(count))
            count = clrUsed;
        // The table cannot run into the pixels: with 8 bits, the table at 54 and the pixels at
        // 118, the count is 64 / 4 = 16, not 256.
        count = std::min(count, (layout.pixelOffset - paletteStart) / entrySize);
        if (in.Size() < paletteStart + count * entrySize)
            in.Short(paletteStart + count * entrySize);
        for (qsizetype i = 0; i < count; ++i) {
            const qsizetype at = paletteStart + i * entrySize;
            // Entries are stored blue, green, red; the fourth byte, where there is one, is
            // ignored.
            layout.palette[i] = qRgb(in.U8(at + 2), in.U8(at + 1), in.U8(at));
        }
    }
    return layout;
}

// Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so 16
// bytes.
qsizetype RowStride(const Layout& layout) { return (qsizetype(layout.width) * layout.bitCount + 31) / 32 * 4; }

// The last row may lack its padding.
qsizetype PixelBytes(const Layout& layout)
{
    return RowStride(layout) * (layout.height - 1) + (qsizetype(layout.width) * layout.bitCount + 7) / 8;
}

// Where row (counted from the file's first row) lies in pixels of bytesPerLine each.
QRgb* RowLine(uchar* pixels, qsizetype bytesPerLine, const Layout& layout, int row)
{
    return reinterpret_cast<QRgb*>(pixels + bytesPerLine * (layout.topDown ? row : layout.height - 1 - row));
}

// One row of an uncompressed bitmap.
void DecodeRow(const std::uint8_t* src, const Layout& layout, QRgb* line)
{
    const int width = layout.width;
    const int bits = layout.bitCount;
    const bool alpha = layout.alpha.Present();
    switch (bits) {
    case 8:
        for (int x = 0; x < width; ++x)
            line[x] = layout.palette[src[x]];
        break;
    case 1:
    case 2:
    case 4: {
        const int mask = (1 << bits) - 1;
        for (int x = 0; x < width; ++x) {
            const qsizetype bit = qsizetype(x) * bits;
            // The leftmost pixel is in a byte's highest bits: at 4 bits, x = 0 has shift 4 and x =
            // 1 has shift 0.
            const int shift = 8 - bits - int(bit % 8);
            line[x] = layout.palette[(src[bit / 8] >> shift) & mask];
        }
        break;
    }
    case 24:
        for (int x = 0; x < width; ++x, src += 3)
            line[x] = 0xFF000000u | std::uint32_t(src[2]) << 16 | std::uint32_t(src[1]) << 8 | src[0];
        break;
    default: { // 16 and 32
        const int bytes = bits / 8;
        for (int x = 0; x < width; ++x, src += bytes) {
            std::uint32_t pixel = src[0] | std::uint32_t(src[1]) << 8;
            // The upper two bytes are read for 32 bits only; in a 16-bit row they belong to the
            // next pixel, or lie past the data after the last one.
            if (bytes == 4)
                pixel |= std::uint32_t(src[2]) << 16 | std::uint32_t(src[3]) << 24;
            line[x] = qRgba(layout.red.Value(pixel), layout.green.Value(pixel), layout.blue.Value(pixel),
                alpha ? layout.alpha.Value(pixel) : 255);
        }
        break;
    }
    }
}

void ConvertRow(const colour::Conversion& colours, const Layout& layout, QRgb* line)
{
    if (colours.Active())
        colours.Convert(reinterpret_cast<unsigned char*>(line), std::size_t(layout.width));
}

void DecodeRows(const Bytes& in, const Layout& layout, QImage& image, const colour::Conversion& colours)
{
    const qsizetype stride = RowStride(layout);
    uchar* pixels = image.bits();
    for (int row = 0; row < layout.height; ++row) {
        QRgb* line = RowLine(pixels, image.bytesPerLine(), layout, row);
        // The caller has compared PixelBytes with the data's size. That sum leaves out the last
        // row's padding, which DecodeRow does not touch.
        DecodeRow(in.At(layout.pixelOffset + stride * row), layout, line);
        ConvertRow(colours, layout, line);
    }
}

// Rows first to last (exclusive) of an uncompressed bitmap, read at their place in the file
// through a small buffer and decoded into pixels; false when the file ends before them.
bool ReadRows(const ReadAt& readAt, const Layout& layout, int first, int last, uchar* pixels, qsizetype bytesPerLine,
    const colour::Conversion& colours)
{
    constexpr qsizetype kChunk = 1 << 20;
    const qsizetype stride = RowStride(layout);
    const qsizetype needed = PixelBytes(layout);
    // At least one row, even when a row is longer than the chunk. A stride of 5760 gives 182 rows
    // at a time.
    const int rowsPerChunk = int(std::max(kChunk / stride, qsizetype(1)));
    std::vector<char> buffer(std::size_t(rowsPerChunk * stride));
    for (int row = first; row < last; row += rowsPerChunk) {
        const int rows = std::min(rowsPerChunk, last - row);
        const qsizetype from = stride * row;
        // needed ends before the last row's padding, so a file without that padding is not asked
        // for bytes past its end.
        const qsizetype bytes = std::min(stride * rows, needed - from);
        // readAt may deliver less than asked, so the loop goes on until the chunk is full; zero or
        // a negative count means failure.
        for (qsizetype done = 0; done < bytes;) {
            const qsizetype got = readAt(buffer.data() + done, bytes - done, layout.pixelOffset + from + done);
            if (got <= 0)
                return false;
            done += got;
        }
        for (int i = 0; i < rows; ++i) {
            QRgb* line = RowLine(pixels, bytesPerLine, layout, row + i);
            DecodeRow(reinterpret_cast<const std::uint8_t*>(buffer.data()) + stride * i, layout, line);
            ConvertRow(colours, layout, line);
        }
    }
    return true;
}

QImage AllocatePixels(const Layout& layout)
{
    try {
        return AllocateImage(layout.width, layout.height,
            layout.alpha.Present() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
}

// Run-length encoded pixels (4 or 8 bits). Pixels the codes skip keep colour 0; codes past the
// right edge are clipped; decoding ends at the end-of-bitmap code, the top row or the data's end.
void DecodeRunLength(const Bytes& in, const Layout& layout, QImage& image)
{
    const bool rle4 = layout.compression == Rle4;
    const std::int64_t width = layout.width;
    // Fills the picture first, since skipped pixels are not written later.
    image.fill(layout.palette[0]);
    std::int64_t x = 0;
    std::int64_t row = 0; // from the bottom
    // Draws one pixel and steps right. x grows past the edge without drawing. row is not checked
    // here: the main loop tests it before each code, and no code draws after changing it.
    auto put = [&](int index) {
        if (x < width)
            reinterpret_cast<QRgb*>(image.scanLine(int(layout.height - 1 - row)))[x] = layout.palette[index];
        ++x;
    };
    qsizetype p = layout.pixelOffset;
    const qsizetype end = in.Size();
    while (row < layout.height && p + 2 <= end) {
        const int count = in.U8(p);
        const int value = in.U8(p + 1);
        p += 2;
        if (count > 0) {
            // In 4-bit data the two halves of value alternate, high half first: count 5 with value
            // 0x12 draws 1, 2, 1, 2, 1.
            for (int i = 0; i < count && x < width; ++i)
                put(rle4 ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
        } else if (value == 0) { // end of line
            x = 0;
            ++row;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // move right and up
            if (p + 2 > end)
                break;
            x += in.U8(p);
            // A move may lead above the top row; the loop's condition then ends the decoding
            // before anything is drawn there.
            row += in.U8(p + 1);
            p += 2;
        } else { // a literal run of value pixels, padded to a 16-bit boundary
            const qsizetype bytes = rle4 ? (value + 1) / 2 : value;
            // When the data ends inside the run, the pixels that are there are still drawn. p then
            // moves past end, which stops the loop.
            const qsizetype available = std::min(bytes, end - p);
            for (int i = 0; i < value; ++i) {
                const qsizetype at = rle4 ? i / 2 : i;
                if (at >= available)
                    break;
                const int b = in.U8(p + at);
                put(rle4 ? (i % 2 == 0 ? b >> 4 : b & 15) : b);
            }
            // Five 4-bit pixels take 3 bytes and p moves on by 4. The whole run is passed over
            // even where the right edge clipped it.
            p += (bytes + 1) & ~qsizetype(1);
        }
    }
}

} // namespace

// Returns the decoded size in bytes, 4 per pixel, or nullopt when the headers go on beyond prefix.
// An empty whole file gives 0, matching DecodeBitmap's null image; bad headers and too many pixels
// throw.
std::optional<std::size_t> ProbeBitmap(const QByteArray& prefix, bool whole, std::int64_t maxPixels)
{
    if (prefix.isEmpty() && whole)
        return 0;
    try {
        const Layout layout = ReadHeaders(Bytes(prefix, whole));
        // The product is taken in 64 bits: both sides are below 2^31, so it cannot overflow.
        if (std::int64_t(layout.width) * layout.height > maxPixels)
            OutOfMemory();
        return std::size_t(layout.width) * std::size_t(layout.height) * 4;
    } catch (const NeedMore&) {
        return std::nullopt;
    }
}

QImage DecodeBitmap(const QByteArray& bytes, std::int64_t maxPixels, const colour::Destination* destination)
{
    if (bytes.isEmpty())
        return QImage();
    const Bytes in(bytes);
    const Layout layout = ReadHeaders(in);

    if (std::int64_t(layout.width) * layout.height > maxPixels)
        OutOfMemory();
    const bool runLength = layout.compression == Rle8 || layout.compression == Rle4;
    // Run-length data is exempt, as its length does not follow from the picture's size and its
    // decoder stops at the data's end. The offset is compared first, so the subtraction cannot go
    // negative.
    if (!runLength && (layout.pixelOffset > in.Size() || in.Size() - layout.pixelOffset < PixelBytes(layout)))
        PixelsShort(in.Size());

    // ReadHeaders has checked that infoSize bytes follow the file header, so the header can be
    // passed on by pointer.
    colour::Conversion colours;
    ChooseBitmapConversion(
        in.At(FileHeaderSize), layout.infoSize,
        [&bytes](qint64 offset, qint64 size) { return offset + size <= bytes.size() ? bytes.mid(offset, size) : QByteArray(); },
        destination, &colours);
    QImage image = AllocatePixels(layout);
    if (runLength) {
        DecodeRunLength(in, layout, image);
        // Converted in a pass of its own after decoding, so that filled and skipped pixels are
        // included and none is converted twice.
        for (int y = 0; y < layout.height; ++y)
            ConvertRow(colours, layout, reinterpret_cast<QRgb*>(image.scanLine(y)));
    } else {
        DecodeRows(in, layout, image, colours);
    }
    return image;
}

// Returns nullopt for an empty head, for run-length data and for a fileSize smaller than head,
// leaving the caller to decode another way. head must contain the complete headers, since one that
// is too short is reported as a read error.
std::optional<QImage> DecodeBitmapStream(const QByteArray& head, qint64 fileSize, const ReadAt& readAt,
    const colour::Destination* destination)
{
    if (head.isEmpty())
        return std::nullopt;
    const Layout layout = ReadHeaders(Bytes(head)); // whole: the probe has seen them
    if (layout.compression == Rle8 || layout.compression == Rle4 || fileSize < head.size())
        return std::nullopt;
    if (std::int64_t(layout.width) * layout.height > MaxBitmapPixels)
        OutOfMemory();
    const qsizetype needed = PixelBytes(layout);
    if (layout.pixelOffset > fileSize || fileSize - layout.pixelOffset < needed)
        PixelsShort(fileSize);
    colour::Conversion colours;
    ChooseBitmapConversion(
        Bytes(head).At(FileHeaderSize), layout.infoSize,
        [&readAt, fileSize](qint64 offset, qint64 size) {
            QByteArray bytes;
            // Tested before the buffer is sized, so a header naming bytes beyond the file costs no
            // allocation. The empty result counts as no profile.
            if (offset + size > fileSize)
                return bytes;
            bytes.resize(size);
            for (qint64 done = 0; done < size;) {
                const qsizetype got = readAt(bytes.data() + done, size - done, offset + done);
                if (got <= 0)
                    return QByteArray();
                done += got;
            }
            return bytes;
        },
        destination, &colours);
    QImage image = AllocatePixels(layout);
    // bits() may detach the image, so the pointer is taken once, before the halves start. They
    // then write separate rows through it and share only the layout, the conversion and readAt,
    // which must allow calls from both.
    uchar* pixels = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();

    // Rows go from the file straight into the pixels, a big picture in two halves at once.
    if (!InTwoHalves(0, layout.height, needed >= kTwoHalvesBytes,
            [&](int first, int last) { return ReadRows(readAt, layout, first, last, pixels, bytesPerLine, colours); }))
        ReadError();
    return image;
}

} // namespace platform
