#pragma once

// The embedded ICC profile of a JPEG stream (APP2 "ICC_PROFILE" segments) and the conversion of
// its decoded rows.

#include <array>
#include <cstddef>
#include <cstdio>

#include <QByteArray>

#include <jpeglib.h>

namespace platform::colour {
class Conversion;
class Destination;
} // namespace platform::colour

namespace platform::jpeg {

// The chunks of a stream's profile as views of the stream's own bytes, which outlive them:
// nothing is copied while the header is read, and only as much as a profile may hold is looked at.
class ProfileChunks {
public:
    // One APP2 segment's bytes after its length; segments that are not profile chunks are ignored.
    void Add(const unsigned char* data, std::size_t size);
    // The whole profile; empty when chunks are missing, repeated, numbered inconsistently, or
    // more than colour::kMaxProfileBytes in all (the stream then counts as untagged).
    QByteArray Assemble() const;

private:
    struct Chunk {
        const unsigned char* data = nullptr;
        std::size_t size = 0;
    };
    std::array<Chunk, 256> chunks_{}; // by sequence number, from 1
    int count_ = 0; // the count the first chunk declares
    std::size_t bytes_ = 0;
    bool unusable_ = false;
};

// After jpeg_read_header, with the output colour space chosen: the conversion of the rows to
// destination (null: sRGB) through the stream's profile (see ProfileChunks::Assemble). Makes no
// libjpeg call that can fail.
void ChooseConversion(j_decompress_ptr cinfo, const ProfileChunks& chunks, const colour::Destination* destination,
    colour::Conversion* conversion);

} // namespace platform::jpeg
