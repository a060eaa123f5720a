// Writes small DNG files into a folder as seeds for fuzz_raw: previews in each layout the
// adapter's tests use, every orientation, a bitmap thumbnail alone and no preview at all.

#include "decoder/DngFixture.h"

#include <cstdio>
#include <string>

namespace {

void Write(const std::string& path, const testing::Bytes& bytes)
{
    // Mode "wb" truncates an existing file, so a second run replaces the seeds; the folder itself
    // is not created, and fopen fails when it is missing.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The order of the tests matters: fclose comes last because buffered bytes may reach the disk
    // only then, so a full disk can show up there first.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: raw_seeds FOLDER\n");
        return 2;
    }
    using testing::Kind;
    using testing::MakeDng;
    const std::string folder = argv[1];
    const testing::Picture small{Kind::Jpeg, 12, 8};
    const testing::Picture large{Kind::Jpeg, 24, 16};
    // Eight files, orientation1.dng to orientation8.dng, one for each value EXIF defines,
    // otherwise alike.
    for (int orientation = 1; orientation <= 8; ++orientation)
        Write(folder + "/orientation" + std::to_string(orientation) + ".dng", MakeDng({.pictures = {small}, .orientation = orientation, .rawWidth = 32, .rawHeight = 32}).bytes);
    Write(folder + "/two.dng", MakeDng({.pictures = {small, large}, .rawWidth = 32, .rawHeight = 32}).bytes);
    // Here the bitmap stands before the JPEG in the list, and rawFirst is switched off, which no
    // other seed does.
    Write(folder + "/converter.dng", MakeDng({.pictures = {{Kind::Bitmap, 4, 4}, large}, .orientation = 6, .rawFirst = false, .rawWidth = 32, .rawHeight = 32}).bytes);
    Write(folder + "/bitmap.dng", MakeDng({.pictures = {{Kind::Bitmap, 12, 8}}, .rawWidth = 32, .rawHeight = 32}).bytes);
    Write(folder + "/xtrans.dng", MakeDng({.pictures = {large}, .rawWidth = 36, .rawHeight = 36, .pattern = testing::Pattern::XTrans}).bytes);
    // An empty picture list leaves the file without any preview.
    Write(folder + "/none.dng", MakeDng({.rawWidth = 32, .rawHeight = 32}).bytes);
    return 0;
}
