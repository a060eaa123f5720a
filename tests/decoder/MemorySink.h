#pragma once

// A sink that keeps the pixels an adapter writes in memory, for the adapters' tests.

#include "decoder/Adapter.h"

#include <QImage>

#include <cstdint>
#include <vector>

namespace testing {

class MemorySink : public decoder::Sink {
public:
    explicit MemorySink(std::uint64_t budget = std::uint64_t{1} << 32) : budget_(budget) {}

    unsigned char* Begin(const decoder::Layout& layout) override
    {
        layout_ = layout;
        began = true;
        return NextFrame();
    }
    void Rows(int done) override
    {
        if (done > rows)
            rows = done;
        ++rowReports;
    }
    bool Cancelled() override { return cancelAfterRows >= 0 && rows >= cancelAfterRows; }
    unsigned char* EndFrame(int delayMs, bool last) override
    {
        delays.push_back(delayMs);
        ended = last;
        return last ? nullptr : NextFrame();
    }

    const decoder::Layout& Layout() const { return layout_; }
    // Frame index's pixels as an image (Format_ARGB32 for BGRA pixels; CMYK bytes as they are).
    QImage Frame(std::size_t index = 0) const
    {
        const auto& f = frames_.at(index);
        QImage image(reinterpret_cast<const uchar*>(f.data()), layout_.width, layout_.height, layout_.width * 4,
            QImage::Format_ARGB32);
        return image.copy();
    }
    std::size_t Frames() const { return frames_.size(); }

    bool began = false;
    bool ended = false;
    int rows = 0;
    int rowReports = 0;
    int cancelAfterRows = -1; // Cancelled() turns true once this many rows are done
    std::vector<int> delays;

private:
    unsigned char* NextFrame()
    {
        const std::uint64_t bytes = std::uint64_t(layout_.width) * std::uint64_t(layout_.height) * 4;
        if (bytes * (frames_.size() + 1) > budget_)
            return nullptr;
        frames_.emplace_back(bytes, 0xA5);
        return frames_.back().data();
    }

    std::uint64_t budget_;
    decoder::Layout layout_;
    std::vector<std::vector<unsigned char>> frames_;
};

} // namespace testing
