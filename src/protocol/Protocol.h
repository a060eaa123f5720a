#pragma once

// The messages between the viewer and its decoder processes, over a SOCK_SEQPACKET socket pair:
// one message a packet, each a fixed-size plain struct starting with a Head. Descriptors travel
// beside a message as SCM_RIGHTS: the picture file with a Request, the pixels' memfd with a
// Header. The decoder trusts the viewer; the viewer trusts nothing the decoder sends (see
// Reception.h). A change of any struct's layout changes kVersion.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace protocol {

constexpr std::uint32_t kMagic = 0x43444C47; // "GLDC"
constexpr std::uint16_t kVersion = 3;

// The decoder's program speaks over this descriptor, given to it at start.
constexpr int kSocketFd = 3;

enum class Kind : std::uint16_t {
    Hello = 1, // decoder: confined, waiting for its request
    Request, // viewer: decode the file sent beside it
    Cancel, // viewer: stop the request
    Header, // decoder: the picture's sizes, the memfd the rows go to beside it
    Progress, // decoder: rows ready in the memfd
    Done, // decoder: the last message of a request
    Frame, // decoder: an animation's frame is complete; the next one's memfd beside it, if any
    Facts, // decoder: what the picture's bytes say of it (a request for facts); the last message
};

struct Head {
    std::uint32_t magic = kMagic;
    std::uint16_t version = kVersion;
    Kind kind{};
};

// Which layers of confinement hold in the decoder (flags).
enum Layer : std::uint32_t {
    kNamespaces = 1, // own user, mount, network, IPC and PID namespaces, an empty root
    kSeccomp = 2, // the system call allow-list
    kLimits = 4, // resource limits, no core, not dumpable, killed with its parent
};

struct Hello {
    Head head{kMagic, kVersion, Kind::Hello};
    std::uint32_t layers = 0;
};

// What the file's name says it is. The decoder goes by the file's first bytes where they tell
// another format, and by this where they tell none.
enum class Format : std::uint32_t {
    Jpeg = 1,
    Bitmap,
    Png,
    Gif,
    Webp,
    Tiff,
    Heif, // HEIC, HEIF and AVIF
    Jxl,
    Raw, // a camera's RAW file, shown by its embedded preview
};

// What a request asks for: the pixels, or the facts of the picture (its format, size, colour
// profile and EXIF fields) in one Facts message, no pixels decoded.
enum class Mode : std::uint32_t {
    Pixels = 1,
    Facts,
};

struct Request {
    Head head{kMagic, kVersion, Kind::Request};
    Mode mode = Mode::Pixels;
    Format format = Format::Jpeg;
    // The smallest size (upright) the pixels must cover; JPEG decodes at the smallest scale
    // that does. 0 x 0: the whole picture.
    std::int32_t needWidth = 0;
    std::int32_t needHeight = 0;
    // What the picture may take, its file's bytes and its pixels together (the memory rule).
    std::uint64_t budget = 0;
};

struct Cancel {
    Head head{kMagic, kVersion, Kind::Cancel};
};

enum class PixelFormat : std::uint32_t {
    Rgb32 = 1, // 4-byte pixels B, G, R, 0xFF
    Argb32 = 2, // 4-byte pixels B, G, R, A, not premultiplied
};

struct Header {
    Head head{kMagic, kVersion, Kind::Header};
    PixelFormat format = PixelFormat::Rgb32;
    // The pixels in the memfd: upright, rows of stride bytes, top row first.
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t stride = 0;
    // The picture's own size, upright; larger than width x height when decoded at a scale.
    std::int32_t naturalWidth = 0;
    std::int32_t naturalHeight = 0;
    // How the rows arrive: the EXIF orientation (1 to 8) the stream's rows are turned by. Rows
    // counted in Progress are stream rows, filling the upright picture from the side this gives.
    std::int32_t orientation = 1;
    // Animations: how often it plays, 0 for ever; 1 for a still picture.
    std::int32_t loops = 1;
};

// The frame in the memfd is complete (the decoder no longer writes it) and shows for delayMs.
// The next frame's memfd, of the header's sizes, comes beside it; none after the last.
// An animation's bounds: its frames, each frame's delay, how often it plays.
constexpr std::size_t kMaxFrames = 1 << 16;
constexpr std::int32_t kMaxDelayMs = 1 << 20;
constexpr std::int32_t kMaxLoops = 1 << 16;

struct Frame {
    Head head{kMagic, kVersion, Kind::Frame};
    std::int32_t delayMs = 0;
};

struct Progress {
    Head head{kMagic, kVersion, Kind::Progress};
    std::int32_t rows = 0; // stream rows complete, out of the stream's height
};

enum class Status : std::uint32_t {
    Ok = 1,
    Failed, // the picture is bad: message says how
    OutOfMemory, // the picture needs more than the budget
    Cancelled,
};

constexpr std::size_t kMessageBytes = 200;

struct Done {
    Head head{kMagic, kVersion, Kind::Done};
    Status status = Status::Ok;
    std::int32_t rows = 0; // stream rows complete (all of them when Ok)
    char message[kMessageBytes]{}; // UTF-8, ends at its first NUL or at the end
};

// The answer to a request for facts. Texts are UTF-8 without control characters, each ending at a
// NUL inside its field; empty where the picture does not tell. Numbers are 0 where unknown.
constexpr std::size_t kShortText = 32;
constexpr std::size_t kNameText = 64;
constexpr std::size_t kLongText = 128;

struct Rational {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0; // 0: unknown
};

struct Facts {
    Head head{kMagic, kVersion, Kind::Facts};
    // The picture's own size, upright (turned by its orientation); 0 x 0: unknown.
    std::int32_t width = 0;
    std::int32_t height = 0;
    char format[kShortText]{}; // "JPEG", "PNG", ...
    // 1 when the picture embeds a colour profile; profile is its description (maybe empty).
    std::uint32_t tagged = 0;
    char profile[kLongText]{};
    // EXIF fields.
    char taken[kShortText]{}; // DateTimeOriginal as stored, "YYYY:MM:DD HH:MM:SS"
    char make[kNameText]{};
    char model[kNameText]{};
    char lens[kLongText]{};
    Rational exposure; // seconds
    Rational fNumber;
    std::uint32_t iso = 0;
    Rational focalLength; // millimetres
    // 1 when latitude (-90 to 90, north positive) and longitude (-180 to 180, east positive) hold.
    std::uint32_t located = 0;
    double latitude = 0;
    double longitude = 0;
};

template <typename Message>
constexpr bool kPlain = std::is_trivially_copyable_v<Message>&& std::is_standard_layout_v<Message>;
static_assert(kPlain<Hello> && kPlain<Request> && kPlain<Cancel> && kPlain<Header> && kPlain<Frame> && kPlain<Progress> && kPlain<Done> && kPlain<Facts>);

} // namespace protocol
