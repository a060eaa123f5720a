/*
 * Checks a decoder's packets as steps of a state machine and keeps what the viewer may read of
 * them. Take checks the head, then the kind against the current stage, then the size and fields;
 * the stages run from Hello through Header and Rows, with Framed after an animation's last frame,
 * to Over. TakeHeader and TakeFrame pass descriptors to Map, which turns them into shared Pixels.
 * A failed check ends in Refuse, after which every further packet is a Fault too. The budget and
 * ExpectFacts must be set before the decoder's answer is taken.
 */
#include "protocol/Reception.h"

#include "protocol/Text.h"

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace protocol {

Pixels::Pixels(int fd, const unsigned char* data, std::size_t length, const Header& header)
    : fd_(fd), data_(data), length_(length), header_(header)
{
}

Pixels::~Pixels()
{
    ::munmap(const_cast<unsigned char*>(data_), length_);
    CloseDescriptor();
}

// Const with a mutable fd_, because holders share the object as const. Setting -1 makes a second
// call, such as the destructor's, do nothing; the mapping outlives the closed descriptor.
void Pixels::CloseDescriptor() const
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

namespace {

template <typename Message>
bool Read(const void* data, std::size_t size, Message* message)
{
    // The size must match exactly, so neither a truncated nor a padded message passes. Copying
    // also avoids reading the struct from a packet buffer that may not be aligned for it.
    if (size != sizeof(Message))
        return false;
    std::memcpy(message, data, sizeof(Message));
    return true;
}

bool Valid(PixelFormat format) { return format == PixelFormat::Rgb32 || format == PixelFormat::Argb32; }

bool Valid(Status status)
{
    return status == Status::Ok || status == Status::Failed || status == Status::OutOfMemory
        || status == Status::Cancelled;
}

bool Side(std::int32_t side) { return side > 0 && side <= kMaxSide; }

// A known rational has a denominator; an unknown one is all zero.
bool Valid(const Rational& value) { return value.denominator != 0 || value.numerator == 0; }

bool Valid(const Facts& facts)
{
    // Both sides zero means unknown and passes; 0 x 100 does not, as each side must then be
    // positive.
    const bool sized = facts.width == 0 && facts.height == 0 ? true : Side(facts.width) && Side(facts.height);
    const bool located = facts.located == 0
        ? facts.latitude == 0 && facts.longitude == 0
        : facts.located == 1 && std::isfinite(facts.latitude) && std::isfinite(facts.longitude)
            && std::fabs(facts.latitude) <= 90 && std::fabs(facts.longitude) <= 180;
    return sized && located && facts.tagged <= 1 && (facts.tagged == 1 || facts.profile[0] == 0) && IsText(facts.format)
        && IsText(facts.profile) && IsText(facts.taken) && IsText(facts.make) && IsText(facts.model)
        && IsText(facts.lens) && Valid(facts.exposure) && Valid(facts.fNumber) && Valid(facts.focalLength);
}

} // namespace

// Orientations 5 to 8 swap the axes, so a stream row fills a column of the upright picture: 4000 x
// 3000 upright with orientation 6 has 4000 stream rows, with orientation 1 it has 3000.
int Reception::StreamRows() const
{
    return header_.orientation >= 5 ? header_.width : header_.height;
}

// Closes the descriptor that came with the refused packet, or nothing for -1. Dropping pixels_
// releases only this reference: frames already taken and callers' copies stay mapped.
Reception::Event Reception::Refuse(FaultKind kind, int fd)
{
    if (fd >= 0)
        ::close(fd);
    fault_ = kind;
    stage_ = Stage::Over;
    pixels_.reset();
    return Event::Fault;
}

std::shared_ptr<const Pixels> Reception::Map(int fd, std::uint64_t length, const Header& header)
{
    // Sealed against resizing first, so the size checked is the size mapped for good.
    struct stat info {};
    int seals = -1;
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) == 0)
        seals = ::fcntl(fd, F_GET_SEALS);
    // Seals are read back rather than assumed, and fstat comes after them. If the file could still
    // shrink, reading mapped pages past its new end would raise SIGBUS.
    if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_GROW)) != (F_SEAL_SHRINK | F_SEAL_GROW)
        || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0
        || static_cast<std::uint64_t>(info.st_size) != length) {
        ::close(fd);
        return nullptr;
    }
    // Private and read-only, it still shows the decoder's writes (it is never copied on write),
    // and unlike a shared mapping of a descriptor open for writing it does not count as one
    // that could write, which would make the write seal fail.
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    // From here the Pixels object owns both the descriptor and the mapping.
    return std::make_shared<const Pixels>(fd, static_cast<const unsigned char*>(mapped), length, header);
}

Reception::Event Reception::TakeHeader(const Header& header, int fd)
{
    if (fd < 0)
        return Refuse(FaultKind::BadMemfd, fd);
    if (!Valid(header.format) || !Side(header.width) || !Side(header.height) || !Side(header.naturalWidth)
        || !Side(header.naturalHeight) || header.orientation < 1 || header.orientation > 8 || header.loops < 0
        || header.loops > kMaxLoops)
        return Refuse(FaultKind::Malformed, fd);
    const auto width = static_cast<std::uint64_t>(header.width);
    const auto height = static_cast<std::uint64_t>(header.height);
    // Rows hold 4 bytes a pixel plus at most 64 bytes of padding: for a width of 100 the stride
    // may be 400 to 464, in steps of 4. The product cannot overflow, as each side is at most 2^28.
    if (width * height > kMaxPixels || header.stride < width * 4 || header.stride % 4 != 0
        || header.stride > width * 4 + 64)
        return Refuse(FaultKind::Malformed, fd);
    const std::uint64_t length = header.stride * height; // both bounded: no overflow
    if (length > budget_)
        return Refuse(FaultKind::TooLarge, fd);
    pixels_ = Map(fd, length, header);
    // Map has already closed fd on failure, so -1 is passed; closing it again could hit an
    // unrelated descriptor that has since got the same number.
    if (!pixels_)
        return Refuse(FaultKind::BadMemfd, -1);
    header_ = header;
    memfd_ = fd;
    held_ = length;
    stage_ = Stage::Rows;
    return Event::Header;
}

// The decoder can no longer write the pixels once sealed: a writable mapping it still holds
// makes the seal fail.
static bool SealWrites(int fd) { return ::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SEAL) == 0; }

Reception::Event Reception::TakeFrame(const protocol::Frame& frame, int fd)
{
    if (frame.delayMs < 0 || frame.delayMs > kMaxDelayMs)
        return Refuse(FaultKind::Malformed, fd);
    // memfd_ is the frame just completed, while fd is the memfd for the next one. The seal must
    // succeed before the frame joins frames_, where its pixels count as final.
    if (!SealWrites(memfd_) || frames_.size() >= kMaxFrames)
        return Refuse(FaultKind::BadMemfd, fd);
    pixels_->CloseDescriptor();
    frames_.push_back({pixels_, frame.delayMs});
    rows_ = StreamRows();
    if (fd < 0) {
        stage_ = Stage::Framed;
        return Event::Frame;
    }
    const std::uint64_t length = pixels_->Length();
    // All frames stay mapped, so the budget covers their sum: with room for 100 MB and frames of
    // 40 MB, the memfd for a third frame is refused at 120 MB.
    if (held_ + length > budget_)
        return Refuse(FaultKind::TooLarge, fd);
    auto next = Map(fd, length, header_);
    if (!next)
        return Refuse(FaultKind::BadMemfd, -1);
    pixels_ = std::move(next);
    memfd_ = fd;
    held_ += length;
    // Progress counts rows afresh for each frame; without the reset the next frame's first rows
    // would seem to go backwards.
    rows_ = 0;
    return Event::Frame;
}

Reception::Event Reception::Take(const void* data, std::size_t size, int fd)
{
    Head head{};
    if (stage_ == Stage::Over || size < sizeof head)
        return Refuse(stage_ == Stage::Over ? FaultKind::Unexpected : FaultKind::Malformed, fd);
    // Only the head is copied at first, as the full message's type is not known until its kind is
    // read.
    std::memcpy(&head, data, sizeof head);
    if (head.magic != kMagic || head.version != kVersion)
        return Refuse(FaultKind::Malformed, fd);

    switch (head.kind) {
    case Kind::Hello: {
        Hello hello;
        if (stage_ != Stage::Hello || fd >= 0)
            return Refuse(FaultKind::Unexpected, fd);
        if (!Read(data, size, &hello))
            return Refuse(FaultKind::Malformed, fd);
        layers_ = hello.layers;
        stage_ = Stage::Header;
        return Event::Hello;
    }
    case Kind::Facts: {
        if (!factsAsked_ || stage_ != Stage::Header || fd >= 0)
            return Refuse(FaultKind::Unexpected, fd);
        protocol::Facts facts;
        if (!Read(data, size, &facts) || !Valid(facts))
            return Refuse(FaultKind::Malformed, fd);
        facts_ = facts;
        stage_ = Stage::Over;
        return Event::Facts;
    }
    case Kind::Header: {
        Header header;
        if (stage_ != Stage::Header || factsAsked_)
            return Refuse(FaultKind::Unexpected, fd);
        if (!Read(data, size, &header))
            return Refuse(FaultKind::Malformed, fd);
        return TakeHeader(header, fd);
    }
    case Kind::Frame: {
        protocol::Frame frame;
        // Progress must have reported every stream row before a Frame is taken, so a frame cannot
        // be declared complete early.
        if (stage_ != Stage::Rows || rows_ != StreamRows())
            return Refuse(FaultKind::Unexpected, fd);
        if (!Read(data, size, &frame))
            return Refuse(FaultKind::Malformed, fd);
        return TakeFrame(frame, fd);
    }
    case Kind::Progress: {
        Progress progress;
        if (stage_ != Stage::Rows || fd >= 0)
            return Refuse(FaultKind::Unexpected, fd);
        // Row counts may repeat but not fall, so rows already reported as ready stay ready.
        if (!Read(data, size, &progress) || progress.rows < rows_ || progress.rows > StreamRows())
            return Refuse(FaultKind::Malformed, fd);
        rows_ = progress.rows;
        return Event::Progress;
    }
    case Kind::Done: {
        Done done;
        if ((stage_ != Stage::Header && stage_ != Stage::Rows && stage_ != Stage::Framed) || fd >= 0)
            return Refuse(FaultKind::Unexpected, fd);
        if (!Read(data, size, &done) || !Valid(done.status))
            return Refuse(FaultKind::Malformed, fd);
        const bool whole = done.status == Status::Ok;
        // Before a Header there are no pixels to finish, so Ok is refused, also where facts were
        // asked for; a failure or cancellation is accepted here.
        if (whole && stage_ == Stage::Header)
            return Refuse(FaultKind::Unexpected, fd);
        // The last Frame has already completed the picture, so only an Ok with the full row count
        // fits.
        if (stage_ == Stage::Framed) {
            if (!whole || done.rows != StreamRows())
                return Refuse(FaultKind::Malformed, fd);
            pixels_ = frames_.back().pixels;
        } else if (stage_ == Stage::Rows && !frames_.empty() && whole && done.rows == 0) {
            // An animation ended before the frame under way: the frames so far are the picture.
            pixels_ = frames_.back().pixels;
            rows_ = done.rows = StreamRows();
        } else if (stage_ == Stage::Rows) {
            // A failed or cancelled picture may stop short, though not below the rows already
            // reported. With 3000 stream rows and 1200 reported, a failure may say 1200 to 3000,
            // Ok only 3000.
            if (done.rows < rows_ || done.rows > StreamRows() || (whole && done.rows != StreamRows()))
                return Refuse(FaultKind::Malformed, fd);
            if (!SealWrites(memfd_))
                return Refuse(FaultKind::BadMemfd, fd);
            if (whole)
                pixels_->CloseDescriptor();
            if (!frames_.empty())
                frames_.push_back({pixels_, 0});
        }
        rows_ = stage_ == Stage::Header ? 0 : done.rows;
        status_ = done.status;
        // The text may fill the whole field without a NUL, so the length is bounded by the field's
        // size.
        message_.assign(done.message, ::strnlen(done.message, sizeof done.message));
        stage_ = Stage::Over;
        return Event::Done;
    }
    case Kind::Request:
    case Kind::Cancel:
        break;
    }
    // The viewer's own kinds end here, as does any number outside the enum, since the kind is
    // copied from raw bytes.
    return Refuse(FaultKind::Unexpected, fd);
}

} // namespace protocol
