#include "platform/picture/TurnedStrips.h"

#include "platform/picture/Scheduler.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::jpeg {

namespace {

#if defined(__SSE2__)
// Four rows of four pixels from rows[0..3] at column x, written as four upright rows of four.
template <bool Stream>
inline void Transpose4x4(unsigned char* const* rows, std::ptrdiff_t x, unsigned char* at, std::ptrdiff_t xStep)
{
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + x * 4));
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[1] + x * 4));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2] + x * 4));
    const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[3] + x * 4));
    const __m128i lo01 = _mm_unpacklo_epi32(r0, r1), lo23 = _mm_unpacklo_epi32(r2, r3);
    const __m128i hi01 = _mm_unpackhi_epi32(r0, r1), hi23 = _mm_unpackhi_epi32(r2, r3);
    const __m128i c[4] = {_mm_unpacklo_epi64(lo01, lo23), _mm_unpackhi_epi64(lo01, lo23),
        _mm_unpacklo_epi64(hi01, hi23), _mm_unpackhi_epi64(hi01, hi23)};
    for (int k = 0; k < 4; ++k) {
        auto* out = reinterpret_cast<__m128i*>(at + k * xStep);
        if constexpr (Stream)
            _mm_stream_si128(out, c[k]); // past the cache: the decoder's own buffers stay in it
        else
            _mm_storeu_si128(out, c[k]);
    }
}

// Sixteen rows of four pixels at column x, written as four whole 64-byte upright rows, one cache
// line each, so every line leaves the write-combining buffer complete.
inline void Transpose16x4(unsigned char* const* rows, std::ptrdiff_t x, unsigned char* at, std::ptrdiff_t xStep)
{
    __m128i c[4][4];
    for (std::ptrdiff_t g = 0; g < 4; ++g) {
        const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[g * 4] + x * 4));
        const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[g * 4 + 1] + x * 4));
        const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[g * 4 + 2] + x * 4));
        const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[g * 4 + 3] + x * 4));
        const __m128i lo01 = _mm_unpacklo_epi32(r0, r1), lo23 = _mm_unpacklo_epi32(r2, r3);
        const __m128i hi01 = _mm_unpackhi_epi32(r0, r1), hi23 = _mm_unpackhi_epi32(r2, r3);
        c[0][g] = _mm_unpacklo_epi64(lo01, lo23);
        c[1][g] = _mm_unpackhi_epi64(lo01, lo23);
        c[2][g] = _mm_unpacklo_epi64(hi01, hi23);
        c[3][g] = _mm_unpackhi_epi64(hi01, hi23);
    }
    for (int k = 0; k < 4; ++k) {
        auto* out = reinterpret_cast<__m128i*>(at + k * xStep);
        for (int g = 0; g < 4; ++g)
            _mm_stream_si128(out + g, c[k][g]);
    }
}
#endif

} // namespace

// Four columns at a time down the whole strip, so each upright row gets its share of the band (64
// bytes for a strip of 16) in one burst.
void TransposeStrip(unsigned char* const* rows, int n, int width, unsigned char* out, std::ptrdiff_t xStep)
{
    std::ptrdiff_t i = 0;
#if defined(__SSE2__)
    i = n - n % 4;
    const bool aligned = reinterpret_cast<std::uintptr_t>(out) % 16 == 0 && xStep % 16 == 0;
    std::ptrdiff_t x = 0;
    if (aligned && i == 16)
        for (; x + 4 <= width; x += 4)
            Transpose16x4(rows, x, out + x * xStep, xStep);
    for (; x + 4 <= width; x += 4)
        for (std::ptrdiff_t k = 0; k < i; k += 4) {
            if (aligned)
                Transpose4x4<true>(rows + k, x, out + x * xStep + k * 4, xStep);
            else
                Transpose4x4<false>(rows + k, x, out + x * xStep + k * 4, xStep);
        }
    for (; x < width; ++x)
        for (std::ptrdiff_t k = 0; k < i; ++k)
            std::memcpy(out + x * xStep + k * 4, rows[k] + x * 4, 4);
    _mm_sfence(); // the streamed pixels are visible before the rows are counted
#endif
    for (; i < n; ++i)
        for (std::ptrdiff_t x = 0; x < width; ++x)
            std::memcpy(out + x * xStep + i * 4, rows[i] + x * 4, 4);
}


TurnedStrips::TurnedStrips(int width, Placement place, std::atomic<int>* rowsDone)
    : width_(width), place_(place), rowsDone_(rowsDone), handover_(std::make_shared<Handover>())
{
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    length_ = row * kStripRows * 2;
    // Mapped, not taken from the heap, so its pages are given back as soon as the decode ends.
    void* memory = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    memory_ = static_cast<unsigned char*>(memory);
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < kStripRows; ++i)
            strips_[s].rows[i] = memory_ + (std::size_t(s) * kStripRows + std::size_t(i)) * row;
    Scheduler& scheduler = Scheduler::Shared();
    if (scheduler.Threads() < 2)
        return;
    // The helper reaches this object only between taking the handover open and closing it; Finish
    // waits for that.
    scheduler.Post(Scheduler::CurrentClass(Priority::Shown), [this, handover = handover_](Job&) {
        {
            std::lock_guard lock(handover->mutex);
            if (handover->closed)
                return;
            handover->helping = true;
        }
        Work();
    });
}

TurnedStrips::~TurnedStrips()
{
    Finish();
    if (memory_)
        munmap(memory_, length_);
}

unsigned char** TurnedStrips::NextStrip()
{
    // This strip last held strip number handedSoFar_ - 2.
    std::unique_lock lock(handover_->mutex);
    handover_->changed.wait(lock, [this] { return handover_->turned >= handedSoFar_ - 1; });
    return strips_[handedSoFar_ % 2].rows;
}

void TurnedStrips::Hand(int first, int count)
{
    Strip& strip = strips_[handedSoFar_ % 2];
    strip.first = first;
    strip.count = count;
    ++handedSoFar_;
    Handover& handover = *handover_;
    std::unique_lock lock(handover.mutex);
    if (handover.helping) {
        handover.handed = handedSoFar_;
        lock.unlock();
        handover.changed.notify_all();
        return;
    }
    // No helper yet: the handed and turned counts move together, so one starting meanwhile
    // finds nothing to do until the next strip.
    lock.unlock();
    Turn(strip);
    lock.lock();
    handover.handed = handover.turned = handedSoFar_;
}

void TurnedStrips::Finish()
{
    Handover& handover = *handover_;
    {
        std::lock_guard lock(handover.mutex);
        handover.closed = true;
    }
    handover.changed.notify_all();
    std::unique_lock lock(handover.mutex);
    handover.changed.wait(lock, [&] { return !handover.helping; });
}

void TurnedStrips::Turn(const Strip& strip)
{
    if (place_.yStep > 0) {
        TransposeStrip(strip.rows, strip.count, width_, place_.origin + strip.first * place_.yStep, place_.xStep);
    } else { // the last row of the strip lands leftmost
        unsigned char* reversed[kStripRows];
        for (int i = 0; i < strip.count; ++i)
            reversed[i] = strip.rows[strip.count - 1 - i];
        TransposeStrip(reversed, strip.count, width_, place_.origin + (strip.first + strip.count - 1) * place_.yStep,
            place_.xStep);
    }
    if (rowsDone_)
        rowsDone_->store(strip.first + strip.count, std::memory_order_release);
}

void TurnedStrips::Work()
{
    Handover& handover = *handover_;
    std::unique_lock lock(handover.mutex);
    for (;;) {
        handover.changed.wait(lock, [&] { return handover.handed > handover.turned || handover.closed; });
        if (handover.handed == handover.turned) { // closed, and all turned
            handover.helping = false;
            lock.unlock();
            handover.changed.notify_all();
            return;
        }
        const Strip& strip = strips_[handover.turned % 2];
        lock.unlock();
        Turn(strip);
        lock.lock();
        ++handover.turned;
        handover.changed.notify_all();
    }
}

} // namespace platform::jpeg
