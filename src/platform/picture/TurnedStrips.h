#pragma once

// Quarter turns for the JPEG decoder: the decoder fills strips of up to 16 stream rows, and a
// helper job writes each full strip into the upright picture as a band of columns while the
// decoder fills the next one. The stores into the picture then run beside the decoding instead of
// after it. Until a worker has started the helper (all may be busy), the decoder turns each strip
// itself.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace platform::jpeg {

// Where stream pixel (x, y) lands in the upright picture: origin + x * xStep + y * yStep bytes.
struct Placement {
    unsigned char* origin;
    std::ptrdiff_t xStep;
    std::ptrdiff_t yStep;
};

constexpr int kStripRows = 16;

// Writes n stream rows of width 4-byte pixels, rows[0] first, to the upright picture: pixel x of
// row i goes to out + x * xStep + i * 4.
void TransposeStrip(unsigned char* const* rows, int n, int width, unsigned char* out, std::ptrdiff_t xStep);

class TurnedStrips {
public:
    // Strips for stream rows of width pixels, placed by place; rowsDone (may be null) counts the
    // stream rows already in the picture.
    TurnedStrips(int width, Placement place, std::atomic<int>* rowsDone);
    ~TurnedStrips(); // turns what was handed, then lets the helper go
    TurnedStrips(const TurnedStrips&) = delete;
    TurnedStrips& operator=(const TurnedStrips&) = delete;

    bool HasMemory() const { return memory_ != nullptr; }

    // The rows of the next strip to fill, once the helper has turned what it held before.
    unsigned char** NextStrip();
    // Hands over the strip NextStrip gave, holding count stream rows from row first.
    void Hand(int first, int count);
    // Waits until every strip handed over is in the picture.
    void Finish();

private:
    struct Strip {
        unsigned char* rows[kStripRows];
        int first = 0;
        int count = 0;
    };
    // Shared with the helper job, which may start only after this object has gone.
    struct Handover {
        std::mutex mutex;
        std::condition_variable changed;
        int handed = 0; // strips handed to the helper, or turned by the decoder itself
        int turned = 0;
        bool helping = false; // the helper runs: every strip goes to it
        bool closed = false; // no more strips come; a helper starting now does nothing
    };

    void Turn(const Strip& strip);
    void Work();

    const int width_;
    const Placement place_;
    std::atomic<int>* const rowsDone_;
    unsigned char* memory_ = nullptr;
    std::size_t length_ = 0;
    Strip strips_[2];
    int handedSoFar_ = 0; // the decoder's own count
    std::shared_ptr<Handover> handover_;
};

} // namespace platform::jpeg
