// Writes seed files for the PNG and GIF fuzz targets into two folders: PNGs of each colour type
// and depth, interlaced or not, with transparency, a profile, gAMA and cHRM, EXIF; GIFs still
// and animated, interlaced, with local colours, every disposal, transparency and a loop count.

#include "../tests/decoder/GifFixture.h"
#include "../tests/decoder/PngFixture.h"
#include "../tests/support/IccFixture.h"

#include <QFile>
#include <QString>

#include <cstring>

namespace {

// Replaces a file of the same name but does not create the folder. A failed open or a short write
// ends the program, so a truncated seed is not passed over in silence.
void Write(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
}

void PngSeeds(const QString& folder)
{
    using glimora_test::Png;
    // One row of the table below; the fields are copied one for one into the fixture's Png.
    struct Kind {
        const char* name;
        int depth, colour, entries, transparent;
        bool trns, interlace;
    };
    // The palette sizes fill their depths: 16 entries for 4 bits, 4 for 2. The palette picture
    // with transparency sets its count of transparent entries and leaves trns false, while the
    // grey and RGB ones set trns.
    const Kind kinds[] = {
        {"rgb8", 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, false, false},
        {"rgba16-interlaced", 16, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, false, true},
        {"grey1", 1, SPNG_COLOR_TYPE_GRAYSCALE, 0, 0, false, false},
        {"grey16-trns", 16, SPNG_COLOR_TYPE_GRAYSCALE, 0, 0, true, false},
        {"grey-alpha8-interlaced", 8, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 0, 0, false, true},
        {"palette4-trns", 4, SPNG_COLOR_TYPE_INDEXED, 16, 5, false, false},
        {"palette2-interlaced", 2, SPNG_COLOR_TYPE_INDEXED, 4, 0, false, true},
        {"rgb8-trns", 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, true, false},
    };
    for (const Kind& kind : kinds) {
        Png png;
        // An odd width makes rows at low depths end inside a byte: 11 pixels at 1 bit take two
        // bytes with 5 bits left over.
        png.width = 11;
        png.height = 9;
        png.depth = kind.depth;
        png.colour = kind.colour;
        png.entries = kind.entries;
        png.transparent = kind.transparent;
        png.trns = kind.trns;
        png.interlace = kind.interlace;
        Write(folder, QString::fromLatin1(kind.name) + ".png", glimora_test::Encode(png));
    }
    const QByteArray profile = glimora_test::DisplayP3Profile();
    Png described;
    described.width = 5;
    described.height = 4;
    // The profile is captured by reference and the EXIF bytes are static, so both outlive the
    // callback that hands their addresses to the encoder.
    described.chunks = [&profile](spng_ctx* context) {
        spng_iccp iccp{};
        std::strcpy(iccp.profile_name, "P3");
        iccp.profile_len = std::size_t(profile.size());
        iccp.profile = const_cast<char*>(profile.constData());
        spng_set_iccp(context, &iccp);
        static char exif[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
        spng_exif chunk{sizeof exif, exif};
        spng_set_exif(context, &chunk);
    };
    Write(folder, "iccp-exif.png", glimora_test::Encode(described));
    // Assigning a new callback replaces the first, so this file carries gAMA and cHRM without the
    // profile or EXIF.
    described.chunks = [](spng_ctx* context) {
        spng_chrm chrm{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
        spng_set_chrm(context, &chrm);
        spng_set_gama(context, 1 / 2.2);
    };
    Write(folder, "gama-chrm.png", glimora_test::Encode(described));
}

void GifSeeds(const QString& folder)
{
    using namespace glimora_test;
    Gif still;
    Frame pattern = Full(0);
    // Diagonal stripes through colour indices 0 to 3, so that a misplaced row changes the picture.
    pattern.pixel = [](int x, int y) { return (x + y) % 4; };
    pattern.control = false;
    still.frames = {pattern};
    Write(folder, "still.gif", Encode(still));
    pattern.interlace = true;
    // Frame and screen grow together. Eleven rows give each of GIF's four interlace passes
    // something to do: rows 0 and 8, then 4, then 2, 6 and 10, then the odd ones.
    pattern.height = still.height = 11;
    // The list holds a copy of the frame, so the changed pattern has to be stored again.
    still.frames = {pattern};
    Write(folder, "interlaced.gif", Encode(still));

    Gif moving;
    // In a GIF's loop extension, 0 means repeating without end; the second file below has a finite
    // count.
    moving.loopCount = 0;
    Frame local = Patch(2, 2, 2, 1, 4, DISPOSAL_UNSPECIFIED);
    local.colours = {kYellow, kCyan};
    Frame holes = Full(3, 2);
    holes.transparent = 3;
    // A disposal takes effect when the next frame is drawn, so the frames with the three specified
    // disposals all have others after them.
    moving.frames = {Full(0, 10, DISPOSE_DO_NOT), Patch(1, 1, 2, 2, 25, DISPOSE_BACKGROUND), Patch(0, 0, 3, 1, 3, DISPOSE_PREVIOUS),
        holes, local};
    Write(folder, "animation.gif", Encode(moving));
    moving.loopCount = 3;
    // WithScreen works on the finished bytes, so the encoder is given the same frames and screen
    // as for the file above.
    Write(folder, "animation-beyond.gif", WithScreen(Encode(moving), 3, 3));
}

} // namespace

int main(int argc, char** argv)
{
    // Both folders are required, PNG first; nothing is written on a wrong count.
    if (argc != 3)
        qFatal("usage: fuzz_format_seeds PNG-FOLDER GIF-FOLDER");
    PngSeeds(QString::fromLocal8Bit(argv[1]));
    GifSeeds(QString::fromLocal8Bit(argv[2]));
    return 0;
}
