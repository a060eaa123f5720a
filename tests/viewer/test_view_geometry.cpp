/*
 * Checks the arithmetic that sizes and places a picture in a panel or on a screen: the fit, the
 * centring, the click zoom in steps and the free zoom of the wheel. Most tests walk a table of
 * cases, turn each result into text such as 614x460@0,32 (width, height, left, top) and compare it
 * with the expected text. Exact integers matter, because truncation decides many of them. The
 * click zoom carries whole sizes from press to press, while the free zoom carries a scale and an
 * offset in device pixels. The test functions share no changing state of their own, so their order
 * in main is free.
 */
#include "viewer/ViewGeometry.h"

#include "support/Check.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

using viewer::ViewSize;
using viewer::Zoom;

namespace {

// The expected texts in the panel tables are worked out for this size, so changing it invalidates
// them. A fifth of its width is 122.8 and a fifth of its height 104.8, which are the steps seen in
// ZoomSteps.
const ViewSize kPanel{614, 524};

// A view's size and its offset in the panel. The name is also that of the function viewer::Placed,
// so calls to that one have to stay qualified.
struct Placed {
    ViewSize size;
    int left;
    int top;
};

// What a selection does to a view that starts at the picture's natural size.
Placed Select(ViewSize natural, ViewSize panel = kPanel)
{
    // The first argument is the view's present size, the second the picture's own; they are equal
    // here because the view starts at the natural size. When no fitted size comes back, the
    // natural size stands.
    const ViewSize size = viewer::FitToPanel(natural, natural, panel).value_or(natural);
    return {size, viewer::CentredOffset(panel.width, size.width), viewer::CentredOffset(panel.height, size.height)};
}

std::string Show(const Placed& p)
{
    return std::to_string(p.size.width) + "x" + std::to_string(p.size.height) + "@" + std::to_string(p.left) + "," + std::to_string(p.top);
}

// Splits at whitespace, so several spaces in a row give no empty word and every press has a first
// character to read.
std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

void Fit()
{
    struct Case {
        const char* name;
        ViewSize natural;
        const char* placed;
    };
    // A picture wider than high is fitted by width even if its height then overflows: 800x700
    // gives 614 x 537.25, cut to 537, which is 13 more than the panel and so sits at top -6. A
    // square or higher one is fitted by height. For 921x690 the exact height would be 460, but the
    // computed product falls just short of it and truncates to 459.
    const Case cases[] = {
        {"1024x768 by width, 460.5 truncates", {1024, 768}, "614x460@0,32"},
        {"640x480", {640, 480}, "614x460@0,32"},
        {"921x690 extended product below 460", {921, 690}, "614x459@0,32"},
        {"768x1024 by height", {768, 1024}, "393x524@110,0"},
        {"square by height", {600, 600}, "524x524@45,0"},
        {"2000x500", {2000, 500}, "614x153@0,185"},
        {"5000x10", {5000, 10}, "614x1@0,261"},
        {"800x700 overflows height", {800, 700}, "614x537@0,-6"},
        {"614x525 one too tall", {614, 525}, "614x525@0,0"},
        {"615x100", {615, 100}, "614x99@0,212"},
        {"614x524 not larger", {614, 524}, "614x524@0,0"},
        {"300x200 natural", {300, 200}, "300x200@157,162"},
    };
    for (const Case& c : cases)
        check::Equal(Show(Select(c.natural)), std::string(c.placed), c.name);
}

// The fullscreen's fit: both sides inside the screen, whichever limits.
void FitWhole()
{
    const ViewSize screen{1920, 1080};
    struct Case {
        const char* name;
        ViewSize natural;
        const char* placed;
    };
    // The side that limits takes the screen's length and the other follows, truncated: 2400x1600
    // becomes 1620x1080, with (1920 - 1620) / 2 = 150 on the left. For 1000x3000 the exact width
    // is 360, but a third held in binary is slightly too small, so 359 is expected.
    const Case cases[] = {
        {"wider than the screen: the width limits", {3840, 1000}, "1920x500@0,290"},
        {"landscape relatively taller: the height limits", {2400, 1600}, "1620x1080@150,0"},
        {"portrait, a third truncated", {1000, 3000}, "359x1080@780,0"},
        {"screen's proportions", {3840, 2160}, "1920x1080@0,0"},
        {"a double below a third truncates", {3000, 1000}, "1920x639@0,220"},
        {"one too wide", {1921, 100}, "1920x99@0,490"},
        {"one too tall", {100, 1081}, "99x1080@910,0"},
        {"the screen's size: natural", {1920, 1080}, "1920x1080@0,0"},
        {"smaller: natural", {400, 300}, "400x300@760,390"},
    };
    for (const Case& c : cases) {
        const ViewSize size = viewer::FitWhole(c.natural, screen).value_or(c.natural);
        const Placed placed{size, viewer::CentredOffset(screen.width, size.width),
            viewer::CentredOffset(screen.height, size.height)};
        check::Equal(Show(placed), std::string(c.placed), c.name);
    }
    check::True(!viewer::FitWhole({0, 0}, screen), "fit whole without a picture");
}

void FitNeedsAPicture()
{
    // An empty file leaves the previous picture's size on the view: no ratio 0 / 0.
    check::True(!viewer::FitToPanel({1024, 768}, {0, 0}, kPanel), "fit without a picture");
    check::True(!viewer::ZoomStep(Zoom::Shrink, {225, 185}, {0, 0}, kPanel), "shrink without a picture");
    check::True(!viewer::ZoomStep(Zoom::Enlarge, {225, 185}, {0, 0}, kPanel), "enlarge without a picture");
}

void CentringTruncatesTowardZero()
{
    // Half of -13 is -6.5, which goes to -6; rounding down, as a right shift does, would give -7.
    // The next check tells the two apart in the same way, with 0 against -1.
    check::Equal(viewer::CentredOffset(524, 537), -6, "524 - 537");
    check::Equal(viewer::CentredOffset(524, 525), 0, "524 - 525");
    check::Equal(viewer::CentredOffset(400, 614), -107, "400 - 614");
    check::Equal(viewer::CentredOffset(300, 460), -80, "300 - 460");
}

void ZoomSteps()
{
    struct Case {
        const char* name;
        ViewSize natural;
        const char* presses; // "L:=" leaves the view as it was
    };
    // Each word is a button, a colon and the view expected after that press. 1024x768 starts at
    // 614x460 and loses 122.8 in width a press, truncated: 491, 368, 245, 122. Growing again from
    // 122 gives 244, not 245, since the fraction was already lost. The smallest view can come
    // early: 2000x500 goes from 614x153 to 122x30 in one press.
    const Case cases[] = {
        {"1024x768", {1024, 768},
            "L:= R:491x368@61,78 R:368x276@123,124 R:245x183@184,170 R:122x91@246,216 R:= L:244x183@185,170"},
        {"768x1024", {768, 1024}, "L:= R:314x419@150,52 R:235x314@189,105 R:78x104@268,210"},
        {"300x200", {300, 200}, "L:422x281@96,121 L:544x362@35,81 L:614x409@0,57 L:="},
        {"2000x500", {2000, 500}, "R:122x30@246,247 L:244x61@185,231"},
        {"800x700", {800, 700}, "L:= R:491x429@61,47 R:368x322@123,101 L:490x428@62,48 L:614x537@0,-6"},
        {"600x600", {600, 600}, "R:419x419@97,52 R:314x314@150,105 R:209x209@202,157 R:104x104@255,210"},
        {"600x400 extended product", {600, 400}, "R:477x317@68,103"},
        {"1000x600", {1000, 600}, "R:491x294@61,115 R:368x220@123,152 R:245x146@184,189"},
        {"100x50 minimum grows", {100, 50}, "R:122x61@246,231"},
    };
    for (const Case& c : cases) {
        // One view lives through all the presses of a case, so each expected size depends on those
        // before it, and one wrong step usually makes the later ones fail too.
        Placed view = Select(c.natural);
        int step = 0;
        for (const std::string& press : Words(c.presses)) {
            const Zoom zoom = press[0] == 'L' ? Zoom::Enlarge : Zoom::Shrink;
            const Placed before = view;
            // No size returned means that the press changes nothing, so the view keeps its place
            // as well as its size. This happens at the fit when enlarging and at the smallest view
            // when shrinking.
            if (const auto size = viewer::ZoomStep(zoom, view.size, c.natural, kPanel))
                view = {*size, viewer::CentredOffset(kPanel.width, size->width),
                    viewer::CentredOffset(kPanel.height, size->height)};
            const std::string expected = press.substr(2) == "=" ? Show(before) : press.substr(2);
            check::Equal(Show(view), expected, std::string(c.name) + " press " + std::to_string(++step));
        }
    }
}

using numeric::Real;

std::string Show(ViewSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

std::string Show(const viewer::DeviceRect& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "@" + std::to_string(r.x) + "," + std::to_string(r.y);
}

// The picture point under the pointer stays under it, wherever the pointer is and whatever the
// wheel turns, as long as the picture still covers the panel.
void WheelKeepsThePointUnderThePointer()
{
    // Twice as large as the panel is not needed here; it is enough that the picture covers the
    // panel before and after each turn, since otherwise confining or centring would move the point
    // away from the pointer.
    const ViewSize natural{1024, 768};
    const viewer::ScaleRange range = viewer::FreeZoomRange(natural, kPanel, Real(1));
    struct Case {
        const char* name;
        double scale, x, y; // the start
        double ax, ay; // the pointer
        int delta; // the wheel's angle delta
    };
    // The starts leave room on all sides. One notch down from scale 2 at x -700 with the pointer
    // at 200 gives 200 - 900 * 0.8 = -520, and the picture, now about 1638 wide, still reaches
    // past the panel's right edge.
    const Case cases[] = {
        {"centre, one notch up", 1, -205, -122, 307, 262, 120},
        {"corner, one notch up", 1, -205, -122, 3, 5, 120},
        {"far corner, two notches up", 1, -205, -122, 610, 520, 240},
        {"one notch down", 2, -700, -500, 200, 300, -120},
        {"half a notch of a smooth wheel", 1.5, -300, -200, 100, 400, 60},
        {"a tenth of a notch down", 3, -1000, -900, 450, 50, -12},
        {"a step from 1:1 to the largest", 8, -4000, -3000, 300, 300, 1200},
    };
    for (const Case& c : cases) {
        const viewer::Zoomed before{Real(c.scale), Real(c.x), Real(c.y)};
        const viewer::Zoomed after
            = viewer::ZoomAround(before, viewer::WheelFactor(c.delta), Real(c.ax), Real(c.ay), range, natural, kPanel);
        // A notch multiplies the scale by 1.25 and parts of a notch take the matching root, so a
        // delta of 60 gives about 1.118. Ten notches from 8 would pass 74, hence the cap of 16 in
        // the check below.
        const double expected = c.scale * std::pow(1.25, c.delta / 120.0);
        check::True(std::abs(numeric::ToDouble(after.scale) - std::min(expected, 16.0)) < 1e-9, std::string(c.name) + ": scale");
        // Both axes get the same check: pointer minus offset, divided by the scale, is the picture
        // coordinate under the pointer, and it has to be equal before and after.
        for (const auto& [anchor, from, to] : {std::tuple{c.ax, before.x, after.x}, std::tuple{c.ay, before.y, after.y}}) {
            const double pointBefore = numeric::ToDouble((Real(anchor) - from) / before.scale);
            const double pointAfter = numeric::ToDouble((Real(anchor) - to) / after.scale);
            check::True(std::abs(pointBefore - pointAfter) < 1e-9, std::string(c.name) + ": point under the pointer");
        }
    }
}

// The free zoom reaches from the click zoom's smallest view (or 1:1 when that is larger) to 16
// device pixels a picture pixel, and keeps the panel covered where the picture is larger.
void FreeZoomLimits()
{
    const ViewSize natural{1024, 768};
    for (const double ratio : {1.0, 1.5, 2.0}) {
        const Real r(ratio);
        const viewer::ScaleRange range = viewer::FreeZoomRange(natural, kPanel, r);
        // ZoomAround works in device pixels, so it gets the panel multiplied by the ratio, 921 x
        // 786 at 1.5, while FreeZoomRange takes the unscaled panel and the ratio apart.
        const ViewSize device{int(kPanel.width * ratio), int(kPanel.height * ratio)};
        viewer::Zoomed view{Real(1), Real(0), Real(0)};
        // Forty notches are a factor of over 7000, far more than the whole range needs, so the
        // view is sure to end at the limit in either direction.
        for (int notch = 0; notch < 40; ++notch)
            view = viewer::ZoomAround(view, viewer::WheelFactor(-120), Real(0), Real(0), range, natural, device);
        // 245x183 is the last view before the smallest in the 1024x768 row of ZoomSteps, so this
        // shrink yields 122x91.
        const auto smallest = viewer::ZoomStep(Zoom::Shrink, {245, 183}, natural, kPanel);
        check::Equal(Show(viewer::BoundsSize(view, natural, r)), Show(*smallest), "smallest is the click zoom's at " + std::to_string(ratio));
        for (int notch = 0; notch < 40; ++notch)
            view = viewer::ZoomAround(view, viewer::WheelFactor(120), Real(9), Real(9), range, natural, device);
        // 1024 * 16 = 16384 and 768 * 16 = 12288 at every ratio, because the upper limit counts
        // device pixels.
        const viewer::DeviceRect largest = viewer::Placed(view, natural);
        check::Equal(Show(ViewSize{largest.width, largest.height}), std::string("16384x12288"), "largest at " + std::to_string(ratio));
    }
    // A picture so small that the click zoom's minimum is above 1:1 still reaches 1:1.
    const viewer::ScaleRange tiny = viewer::FreeZoomRange({10, 5}, kPanel, Real(1));
    check::True(tiny.smallest == Real(1) && tiny.largest == Real(16), "a tiny picture reaches 1:1");

    struct Case {
        const char* name;
        double x, y;
        const char* placed;
    };
    // 1024 x 768 at 1:1 in the 614 x 524 panel, then 300 x 200 at 1:1, smaller than the panel.
    const Case cases[] = {
        {"inside", -100, -50, "1024x768@-100,-50"},
        {"past the left and top", 40, 3, "1024x768@0,0"},
        {"past the right and bottom", -500, -300, "1024x768@-410,-244"},
    };
    // An offset may run from panel minus picture up to 0: 614 - 1024 = -410 across and 524 - 768 =
    // -244 down. Beyond these a gap would open at an edge.
    for (const Case& c : cases)
        check::Equal(Show(viewer::Placed(viewer::Confined({Real(1), Real(c.x), Real(c.y)}, natural, kPanel), natural)),
            std::string(c.placed), c.name);
    // Where the picture is smaller than the panel the given offset has no effect: (614 - 300) / 2
    // = 157 and (524 - 200) / 2 = 162.
    check::Equal(Show(viewer::Placed(viewer::Confined({Real(1), Real(-50), Real(400)}, {300, 200}, kPanel), {300, 200})),
        std::string("300x200@157,162"), "a smaller picture stays centred");
}

void FreeZoomStartsFromTheView()
{
    // The scale comes from the width, 614 * 2 / 1024, so the device height is 921 and not 460 * 2
    // = 920. Going back, 921 / 2 = 460.5 truncates to 460, and the bounds survive the round trip.
    const viewer::Zoomed fitted = viewer::ZoomedFromBounds(0, 32, {614, 460}, {1024, 768}, Real(2));
    check::Equal(Show(viewer::Placed(fitted, {1024, 768})), std::string("1228x921@0,64"), "the fit at ratio 2");
    check::Equal(Show(viewer::BoundsSize(fitted, {1024, 768}, Real(2))), std::string("614x460"), "back to its bounds");
}

} // namespace

int main()
{
    Fit();
    FitWhole();
    FitNeedsAPicture();
    CentringTruncatesTowardZero();
    ZoomSteps();
    WheelKeepsThePointUnderThePointer();
    FreeZoomLimits();
    FreeZoomStartsFromTheView();
    return check::Finish();
}
