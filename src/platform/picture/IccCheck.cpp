/*
 * Checks an ICC colour profile's declared sizes against the bytes it has, so that a bad count or
 * offset is found before the tables are used. IccProblem validates the header and tag table, then
 * hands each tag to CheckTag, which picks a check by the type signature at the tag's start. Those
 * checks share the Tag bounds and return a Fault, and the first one found becomes the message.
 * Sizes are computed in 64 bits with sums and products that stick at the maximum, so an absurd
 * count fails a comparison instead of wrapping to a small number.
 */
#include "platform/picture/IccCheck.h"

#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>

namespace platform::colour {

namespace {

using U64 = std::uint64_t;
constexpr U64 kHuge = std::numeric_limits<U64>::max();

// The division tests for overflow before multiplying; a must be non-zero for it. An overflowing
// product becomes kHuge, which is larger than any tag, whose length is a 32-bit number.
U64 Mul(U64 a, U64 b) { return a != 0 && b > kHuge / a ? kHuge : a * b; }
U64 Add(U64 a, U64 b) { return b > kHuge - a ? kHuge : a + b; }

std::uint32_t U32(const unsigned char* at)
{
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
}
std::uint16_t U16(const unsigned char* at) { return std::uint16_t(at[0] << 8 | at[1]); }

QString Signature(std::uint32_t sig)
{
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // A byte above 0x7F fails the test below whether char is signed or not, so it shows as a
        // question mark.
        const char c = char(sig >> shift);
        text += c >= 0x20 && c < 0x7F ? QChar(c) : QChar('?');
    }
    // Signatures are padded with spaces to four bytes: "XYZ " reads as "XYZ" in the message.
    return text.trimmed();
}

// Packs four characters in the same big-endian order as U32 reads them, so the two compare
// directly. The array of 5 is four characters and the terminator, hence the trailing space in "mAB
// ".
constexpr std::uint32_t Type(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16
        | std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

// One tag's bytes; every check is against their end.
struct Tag {
    // Points into the caller's profile and is not owned.
    const unsigned char* data;
    U64 size;
};

// Short: the contents need more bytes than the tag has. Large: a table exceeds kMaxTableBytes.
// Malformed: a type, count or selector outside what the checks accept.
enum class Fault { None,
    Short,
    Large,
    Malformed };

// A curv or para element at offset within tag; its length (padded to 4 bytes) in *length.
Fault CheckCurve(const Tag& tag, U64 offset, U64* length)
{
    // Both curve kinds have 12 bytes before their values, so the reads at 8 below stay inside the
    // tag.
    if (Add(offset, 12) > tag.size)
        return Fault::Short;
    const unsigned char* at = tag.data + offset;
    U64 bytes;
    const std::uint32_t type = U32(at);
    if (type == Type("curv")) {
        const U64 count = U32(at + 8);
        if (Mul(count, 2) > kMaxTableBytes)
            return Fault::Large;
        bytes = 12 + 2 * count;
    } else if (type == Type("para")) {
        // Indexed by the function number: function 3 has 5 parameters of 4 bytes, so the element
        // takes 12 + 20 = 32 bytes.
        static constexpr int kParameters[] = {1, 3, 4, 5, 7};
        const unsigned function = U16(at + 8);
        if (function >= std::size(kParameters))
            return Fault::Malformed;
        bytes = 12 + 4 * U64(kParameters[function]);
    } else {
        return Fault::Malformed;
    }
    // Tested without the padding, so a last curve may end at the tag's end. A curv of 3 entries
    // needs 18 bytes here, while the next curve starts 20 after it.
    if (Add(offset, bytes) > tag.size)
        return Fault::Short;
    *length = (bytes + 3) & ~U64(3);
    return Fault::None;
}

// count curves one after another from offset (0: none in the tag).
Fault CheckCurves(const Tag& tag, U64 offset, unsigned count)
{
    if (offset == 0)
        return Fault::None;
    for (unsigned i = 0; i < count; ++i) {
        U64 length = 0;
        if (const Fault fault = CheckCurve(tag, offset, &length); fault != Fault::None)
            return fault;
        offset += length;
    }
    return Fault::None;
}

// The entries of a colour table of grid points per input and outputs values each.
U64 TableEntries(const unsigned char* grid, unsigned inputs, unsigned outputs)
{
    U64 entries = outputs;
    for (unsigned i = 0; i < inputs; ++i)
        entries = Mul(entries, grid[i]);
    return entries;
}

// lut8 (mft1) and lut16 (mft2): the input tables, the colour table and the output tables follow
// a fixed header.
Fault CheckLut(const Tag& tag, bool wide)
{
    if (tag.size < (wide ? 52u : 48u))
        return Fault::Short;
    const unsigned inputs = tag.data[8], outputs = tag.data[9];
    const unsigned char points = tag.data[10];
    if (inputs == 0 || outputs == 0 || inputs > 15 || outputs > 15)
        return Fault::Malformed;
    U64 inEntries = 256, outEntries = 256;
    if (wide) {
        inEntries = U16(tag.data + 48);
        outEntries = U16(tag.data + 50);
    }
    U64 grid = outputs;
    for (unsigned i = 0; i < inputs; ++i)
        grid = Mul(grid, points);
    // Worked case for a wide table with 3 inputs, 3 outputs, 33 points and 256 entries per curve:
    // 52 + 1536 + 215622 + 1536 = 218746 bytes.
    const U64 unit = wide ? 2 : 1;
    U64 needed = wide ? 52 : 48;
    needed = Add(needed, Mul(Mul(inEntries, inputs), unit));
    needed = Add(needed, Mul(grid, unit));
    needed = Add(needed, Mul(Mul(outEntries, outputs), unit));
    if (needed > tag.size)
        return Fault::Short;
    // The limit counts two bytes per value even when the table stores one.
    return Mul(grid, 2) > kMaxTableBytes ? Fault::Large : Fault::None;
}

// lutAtoB (mAB) and lutBtoA (mBA): curves, a matrix and a colour table at offsets of their own.
Fault CheckMultiLut(const Tag& tag, bool aToB)
{
    if (tag.size < 32)
        return Fault::Short;
    const unsigned inputs = tag.data[8], outputs = tag.data[9];
    // The upper limit also keeps the grid sizes read by TableEntries within the 16 bytes before
    // the precision byte.
    if (inputs == 0 || outputs == 0 || inputs > 15 || outputs > 15)
        return Fault::Malformed;
    const U64 b = U32(tag.data + 12), matrix = U32(tag.data + 16), m = U32(tag.data + 20), clut = U32(tag.data + 24),
              a = U32(tag.data + 28);
    // The A curves belong to the table's input side in mAB and to its output side in mBA; the B
    // and M curves are on the opposite side.
    const unsigned aCurves = aToB ? inputs : outputs;
    const unsigned bCurves = aToB ? outputs : inputs;
    const unsigned mCurves = aToB ? outputs : inputs;
    for (const auto& [offset, count] : {std::pair{a, aCurves}, std::pair{b, bCurves}, std::pair{m, mCurves}})
        if (const Fault fault = CheckCurves(tag, offset, count); fault != Fault::None)
            return fault;
    // The matrix is 12 numbers of 4 bytes.
    if (matrix != 0 && Add(matrix, 48) > tag.size)
        return Fault::Short;
    if (clut != 0) {
        if (Add(clut, 20) > tag.size)
            return Fault::Short;
        const unsigned char* at = tag.data + clut;
        const unsigned precision = at[16];
        if (precision != 1 && precision != 2)
            return Fault::Malformed;
        const U64 entries = TableEntries(at, inputs, outputs);
        if (Add(clut + 20, Mul(entries, precision)) > tag.size)
            return Fault::Short;
        if (Mul(entries, 2) > kMaxTableBytes)
            return Fault::Large;
    }
    return Fault::None;
}

Fault CheckTag(const Tag& tag)
{
    // The type signature and the four bytes after it must be there before U32 reads the type.
    if (tag.size < 8)
        return Fault::Short;
    const std::uint32_t type = U32(tag.data);
    if (type == Type("curv") || type == Type("para")) {
        U64 length = 0;
        return CheckCurve(tag, 0, &length);
    }
    if (type == Type("mft1") || type == Type("mft2"))
        return CheckLut(tag, type == Type("mft2"));
    if (type == Type("mAB ") || type == Type("mBA "))
        return CheckMultiLut(tag, type == Type("mAB "));
    return Fault::None; // other types are read within their bytes
}

} // namespace

QString IccProblem(const unsigned char* profile, std::size_t size)
{
    constexpr std::size_t kHeader = 128;
    if (size < kHeader + 4)
        return QStringLiteral("the colour profile is cut short");
    const U64 declared = U32(profile);
    // From here on declared is the limit, not size: bytes after the declared end do not count as
    // part of the profile.
    if (declared < kHeader + 4 || declared > size)
        return QStringLiteral("the colour profile declares more bytes than it holds");
    const U64 tags = U32(profile + kHeader);
    if (Add(kHeader + 4, Mul(tags, 12)) > declared)
        return QStringLiteral("the colour profile's tag table runs past its end");
    for (U64 i = 0; i < tags; ++i) {
        const unsigned char* entry = profile + kHeader + 4 + 12 * i;
        const U64 offset = U32(entry + 4), length = U32(entry + 8);
        const QString name = Signature(U32(entry));
        // Must pass before CheckTag runs, as the tag's checks trust its length and read through
        // its pointer.
        if (Add(offset, length) > declared)
            return QStringLiteral("the colour profile's %1 tag runs past its end").arg(name);
        switch (CheckTag(Tag{profile + offset, length})) {
        case Fault::None: break;
        case Fault::Short: return QStringLiteral("the colour profile's %1 tag declares more than it holds").arg(name);
        case Fault::Large: return QStringLiteral("the colour profile's %1 tag declares too large a table").arg(name);
        case Fault::Malformed: return QStringLiteral("the colour profile's %1 tag is malformed").arg(name);
        }
    }
    // An empty string means no problem was found.
    return {};
}

} // namespace platform::colour
