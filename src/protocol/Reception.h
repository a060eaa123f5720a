#pragma once

// The viewer's side of one request: every message of the decoder is checked here before the
// viewer acts on it. Sizes, strides and row counts are checked against the budget and against
// the memfd's own size (fstat) before it is mapped; the memfd is sealed against shrinking and
// growing before it is mapped (read-only) and against writes before the pixels are handed on.

#include "protocol/Protocol.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace protocol {

// The largest side and the most pixels the viewer takes from a decoder (those of the largest
// bitmap the decoders take).
constexpr std::int32_t kMaxSide = 1 << 28;
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;


// A read-only mapping of a decoder's memfd; unmapped and closed when the last holder goes.
class Pixels {
public:
    Pixels(int fd, const unsigned char* data, std::size_t length, const Header& header);
    ~Pixels();
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;

    const unsigned char* Data() const { return data_; }
    std::size_t Length() const { return length_; }
    const Header& Sizes() const { return header_; }
    // Once sealed for good the mapping needs the descriptor no more: an animation of many
    // frames holds no descriptor a frame.
    void CloseDescriptor() const;

private:
    mutable int fd_;
    const unsigned char* data_;
    std::size_t length_;
    Header header_;
};

class Reception {
public:
    explicit Reception(std::uint64_t budget = 0) : budget_(budget) {}
    // What the pixels may take; a Header beyond it is refused (TooLarge).
    void SetBudget(std::uint64_t budget) { budget_ = budget; }
    // The request asks for facts: a Facts message (or a Done that is not Ok) answers it, and a
    // Header is refused.
    void ExpectFacts() { factsAsked_ = true; }

    enum class Event {
        Hello, // the decoder is confined and listening
        Header, // Sizes() and Rows() hold; Pixels() shows the rows so far
        Progress, // Rows() has moved
        Frame, // an animation's frame is complete: Frames() holds it
        Done, // Finished() and Message() hold; the pixels are sealed when Ok
        Facts, // the answer to a request for facts: Facts() holds it
        Fault, // the decoder broke the protocol: Fault() says how; nothing more is taken
    };
    enum class FaultKind { None,
        Malformed,
        Unexpected,
        TooLarge,
        BadMemfd };

    // Takes one packet of size bytes and the descriptor sent beside it (-1: none), which it
    // owns from here on.
    Event Take(const void* data, std::size_t size, int fd);

    FaultKind Fault() const { return fault_; }
    std::uint32_t Layers() const { return layers_; }
    bool HasHeader() const { return pixels_ != nullptr; }
    const Header& Sizes() const { return header_; }
    // Stream rows complete, of StreamRows().
    int Rows() const { return rows_; }
    int StreamRows() const;
    Status Finished() const { return status_; }
    const std::string& Message() const { return message_; }
    // The pixels once a Header came (rows still changing until Done); an animation's last
    // complete frame once its frames are over.
    const std::shared_ptr<const Pixels>& PixelsSoFar() const { return pixels_; }
    // An animation's complete frames, sealed, in order (none for a still picture).
    struct Frame {
        std::shared_ptr<const Pixels> pixels;
        int delayMs = 0;
    };
    const std::vector<Frame>& Frames() const { return frames_; }
    // Every text checked (UTF-8 inside its field) and every number in its range.
    const protocol::Facts& Facts() const { return facts_; }

private:
    Event Refuse(FaultKind kind, int fd);
    Event TakeHeader(const Header& header, int fd);
    Event TakeFrame(const protocol::Frame& frame, int fd);
    // Seals and maps the memfd of length bytes; null (fd closed) when it is not one.
    std::shared_ptr<const Pixels> Map(int fd, std::uint64_t length, const Header& header);

    enum class Stage { Hello,
        Header,
        Rows,
        Framed, // an animation's last frame has come
        Over };
    std::uint64_t budget_;
    Stage stage_ = Stage::Hello;
    FaultKind fault_ = FaultKind::None;
    std::uint32_t layers_ = 0;
    Header header_{};
    int memfd_ = -1; // owned by pixels_
    int rows_ = 0;
    Status status_ = Status::Failed;
    std::string message_;
    std::shared_ptr<const Pixels> pixels_;
    std::vector<Frame> frames_;
    std::uint64_t held_ = 0; // bytes of every memfd taken
    bool factsAsked_ = false;
    protocol::Facts facts_{};
};

} // namespace protocol
