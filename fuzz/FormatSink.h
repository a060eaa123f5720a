#pragma once

// The sink of the format adapters' fuzz targets: frames held in memory up to a budget, and the
// adapter's side of the contract checked, so that a breach stops the run like a crash.

#include "decoder/Adapter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace fuzzing {

class FormatSink : public decoder::Sink {
public:
    explicit FormatSink(std::uint64_t budget) : budget_(budget) {}

    unsigned char* Begin(const decoder::Layout& layout) override
    {
        // The size check comes before Begin, and Begin comes once.
        if (began_ || layout.width <= 0 || layout.height <= 0 || layout.orientation < 1 || layout.orientation > 8
            || layout.loops < 0 || Bytes(layout) > budget_)
            std::abort();
        began_ = true;
        layout_ = layout;
        return Next();
    }
    void Rows(int done) override
    {
        if (!began_ || ended_ || done < 0 || done > layout_.height)
            std::abort();
    }
    bool Cancelled() override { return false; }
    unsigned char* EndFrame(int delayMs, bool last) override
    {
        if (!began_ || ended_ || delayMs < 0)
            std::abort();
        ended_ = last;
        return last ? nullptr : Next();
    }

    // What the adapter returned, against what it did.
    void Check(const decoder::Outcome& outcome) const
    {
        if (outcome.status == decoder::Status::Ok && !began_)
            std::abort();
        if ((outcome.status == decoder::Status::Failed) == outcome.message.empty())
            std::abort();
    }

private:
    static std::uint64_t Bytes(const decoder::Layout& layout)
    {
        return std::uint64_t(layout.width) * std::uint64_t(layout.height) * 4;
    }
    unsigned char* Next()
    {
        if (Bytes(layout_) * (frames_.size() + 1) > budget_)
            return nullptr;
        // Left as they come: filling them would take most of the fuzzer's time.
        frames_.emplace_back(new unsigned char[Bytes(layout_)]);
        return frames_.back().get();
    }

    std::uint64_t budget_;
    bool began_ = false;
    bool ended_ = false;
    decoder::Layout layout_;
    std::vector<std::unique_ptr<unsigned char[]>> frames_;
};

// One input through an adapter, the budget small enough that bombs stop at its size check.
inline int Fuzz(decoder::Outcome (*decode)(const decoder::Input&, decoder::Sink&), const std::uint8_t* data,
    std::size_t size, std::uint64_t budget)
{
    FormatSink sink(budget);
    decoder::Input input;
    input.data = data;
    input.size = size;
    input.budget = budget;
    sink.Check(decode(input, sink));
    return 0;
}

} // namespace fuzzing
