#pragma once

// The sink of the format adapters' fuzz targets: pixels in memory within a budget, every row
// read back once the adapter is done, so a row reported but not written shows under the
// sanitizers as memory never initialised or out of bounds.

#include "decoder/Adapter.h"

#include <cstdint>
#include <vector>

namespace fuzzing {

class FormatSink : public decoder::Sink {
public:
    explicit FormatSink(std::uint64_t budget) : budget_(budget) {}

    unsigned char* Begin(const decoder::Layout& layout) override
    {
        layout_ = layout;
        return Next();
    }
    void Rows(int done) override { rows_ = done; }
    bool Cancelled() override { return false; }
    unsigned char* EndFrame(int, bool last) override { return last ? nullptr : Next(); }

    // A sum over the pixels written, so that none of them goes unread.
    unsigned Sum() const
    {
        unsigned sum = 0;
        for (const auto& frame : frames_)
            for (unsigned char byte : frame)
                sum += byte;
        return sum + unsigned(rows_);
    }

private:
    unsigned char* Next()
    {
        const std::uint64_t bytes = std::uint64_t(layout_.width) * std::uint64_t(layout_.height) * 4;
        if (layout_.width <= 0 || layout_.height <= 0 || bytes * (frames_.size() + 1) > budget_)
            return nullptr;
        frames_.emplace_back(bytes, 0);
        return frames_.back().data();
    }

    std::uint64_t budget_;
    decoder::Layout layout_;
    std::vector<std::vector<unsigned char>> frames_;
    int rows_ = 0;
};

} // namespace fuzzing
