// The software extended reals against long double, in nanoseconds per operation, both measured
// in the same run: the raw operations, and the geometry's formulas (the fit's ratio and product,
// the print layout's quotient times a side). Then the library's own fit, zoom step and print
// layout as built (long double, or the software reals with GLIMORA_SOFT_EXTENDED or on other
// architectures). Run: build/bench/bench_extended

#include "platform/numeric/Extended.h"
#include "platform/numeric/Real.h"
#include "printing/PrintLayout.h"
#include "viewer/ViewGeometry.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

using numeric::Extended;

namespace {

// Each timed run covers Rounds * Count = 40 * 65536 = 2,621,440 operations, long enough that the
// two clock reads hardly count.
constexpr int Count = 1 << 16;
constexpr int Rounds = 40;
// Volatile, so the store of each run's total must happen and the compiler can't drop the work that
// led to it.
volatile std::uint64_t sink;

struct Inputs {
    std::vector<int> a, b, c;
};

// The fixed seed gives the same inputs on every run. The 1 + keeps every value above zero, which
// matters because a and c serve as divisors below.
Inputs MakeInputs()
{
    std::mt19937 random(42);
    Inputs in;
    for (int i = 0; i < Count; ++i) {
        in.a.push_back(1 + int(random() % 20000));
        in.b.push_back(1 + int(random() % 20000));
        in.c.push_back(1 + int(random() % 2000));
    }
    return in;
}

// Calls f Rounds times per timing and divides by Rounds * Count, so f must do exactly Count
// operations per call. A run of 26.2 ms comes out as about 10 ns each. The fastest of five runs is
// kept, as interruptions only ever add time.
template <class F>
double NanosecondsPerCall(F&& f)
{
    double best = 1e30;
    for (int repeat = 0; repeat < 5; ++repeat) {
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t total = 0;
        for (int round = 0; round < Rounds; ++round)
            total += f();
        sink = total;
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count() / (double(Rounds) * Count));
    }
    return best;
}

// These overload pairs let the templates below be written once for both number types. The cast is
// defined only for values that fit in 64 bits; the inputs keep results far below that, for
// instance at most 2000 * 20000 in Fit.
std::int64_t Truncate(long double x) { return static_cast<std::int64_t>(x); }
std::int64_t Truncate(const Extended& x) { return x.TruncToInt64(); }
double Round(long double x) { return static_cast<double>(x); }
double Round(const Extended& x) { return x.ToDouble(); }

// Each operation over the inputs, as R.
template <class R>
struct Operations {
    // The operands are converted and divided here, outside the timing. Since b is at least 1, y is
    // at least 1/7, so the quotient test never divides by zero.
    std::vector<R> x, y;
    explicit Operations(const Inputs& in)
    {
        for (int i = 0; i < Count; ++i) {
            x.push_back(R(in.a[i]) / R(in.c[i]));
            y.push_back(R(in.b[i]) / R(7));
        }
    }
    template <class Op>
    std::uint64_t Each(Op op) const
    {
        std::uint64_t total = 0;
        for (int i = 0; i < Count; ++i)
            total += op(x[i], y[i]);
        return total;
    }
};

// Reduces a result to the low eight bits of its integer part, so it can be summed. Its truncation
// is part of the time of every operation that goes through it. A negative difference wraps: -3
// gives 253.
template <class R>
std::uint64_t Exponent(const R& r)
{
    return std::uint64_t(Truncate(r)) & 0xff;
}

// The ratio passes through double before the product, so that rounding is timed too, as are the
// conversions from int. With a = 2000, b = 500 and c = 1000 the ratio is 0.25 and 250 is added.
template <class R>
std::uint64_t Fit(const Inputs& in)
{
    std::uint64_t total = 0;
    for (int i = 0; i < Count; ++i) {
        const double ratio = Round(R(in.b[i]) / R(in.a[i]));
        total += std::uint64_t(Truncate(R(in.c[i]) * R(ratio)));
    }
    return total;
}

// Here the quotient stays in R until the final truncation: c = 1000 and a = 2000 add 155.
template <class R>
std::uint64_t QuotientTimes(const Inputs& in)
{
    std::uint64_t total = 0;
    for (int i = 0; i < Count; ++i)
        total += std::uint64_t(Truncate(R(in.c[i]) / R(in.a[i]) * R(310)));
    return total;
}

// The null pointers are never dereferenced; their type alone tells measure which number type to
// use.
template <class Measure>
void Line(const char* what, Measure measure)
{
    const double hard = measure(static_cast<long double*>(nullptr));
    const double soft = measure(static_cast<Extended*>(nullptr));
    std::printf("%-30s long double %7.2f ns   Extended %7.2f ns   x%.1f\n", what, hard, soft, soft / hard);
}

} // namespace

int main()
{
    const Inputs in = MakeInputs();
    const Operations<long double> hardOps(in);
    const Operations<Extended> softOps(in);
    // The branch must be if constexpr: the two returns have different types, and the discarded one
    // takes no part in deducing the result.
    const auto ops = [&](auto* tag) -> const auto&
    {
        if constexpr (std::is_same_v<std::remove_pointer_t<decltype(tag)>, Extended>)
            return softOps;
        else
            return hardOps;
    };

    std::printf("%d operations a round, best of 5 runs of %d rounds\n", Count, Rounds);
    Line("product", [&](auto* t) { return NanosecondsPerCall([&] { return ops(t).Each([](auto a, auto b) { return Exponent(a * b); }); }); });
    Line("quotient", [&](auto* t) { return NanosecondsPerCall([&] { return ops(t).Each([](auto a, auto b) { return Exponent(a / b); }); }); });
    Line("sum", [&](auto* t) { return NanosecondsPerCall([&] { return ops(t).Each([](auto a, auto b) { return Exponent(a + b); }); }); });
    Line("difference", [&](auto* t) { return NanosecondsPerCall([&] { return ops(t).Each([](auto a, auto b) { return Exponent(a - b); }); }); });
    // Comparison yields an integer directly, so unlike the four lines above it includes no
    // truncation.
    Line("comparison", [&](auto* t) { return NanosecondsPerCall([&] { return ops(t).Each([](auto a, auto b) { return std::uint64_t(a < b); }); }); });
    Line("rounding to double", [&](auto* t) { return NanosecondsPerCall([&] { return ops(t).Each([](auto a, auto) { return std::uint64_t(Round(a) > 100.0); }); }); });
    Line("truncation", [&](auto* t) { return NanosecondsPerCall([&] { return ops(t).Each([](auto a, auto) { return std::uint64_t(Truncate(a)); }); }); });
    Line("fit formula", [&](auto* t) {
        using R = std::remove_pointer_t<decltype(t)>;
        return NanosecondsPerCall([&] { return Fit<R>(in); });
    });
    Line("print layout formula", [&](auto* t) {
        using R = std::remove_pointer_t<decltype(t)>;
        return NanosecondsPerCall([&] { return QuotientTimes<R>(in); });
    });

    std::printf("\nThe library as built, with %s:\n", GLIMORA_X87_REAL ? "long double" : "Extended");
    const double fit = NanosecondsPerCall([&] {
        std::uint64_t total = 0;
        for (int i = 0; i < Count; ++i)
            total += std::uint64_t(viewer::FitToPanel({in.a[i], in.b[i]}, {in.a[i], in.b[i]}, {614, 524})->width);
        return total;
    });
    const double zoom = NanosecondsPerCall([&] {
        std::uint64_t total = 0;
        for (int i = 0; i < Count; ++i) {
            // The + 1 keeps the height at least 1 when c is 1.
            const auto size = viewer::ZoomStep(viewer::Zoom::Shrink, {in.c[i], in.c[i] / 2 + 1}, {in.a[i], in.b[i]}, {614, 524});
            total += std::uint64_t(size ? size->width : 0);
        }
        return total;
    });
    const double layout = NanosecondsPerCall([&] {
        std::uint64_t total = 0;
        for (int i = 0; i < Count; ++i) {
            // The page rectangle feeds the thumbnail size, so one figure covers both calls.
            const printing::Rect page = printing::PageRect(in.a[i], in.b[i]);
            total += std::uint64_t(printing::ThumbnailSize(in.a[i], in.b[i], in.c[i] * 3, in.c[i] * 2, page.size()).width());
        }
        return total;
    });
    std::printf("%-30s %7.2f ns\n%-30s %7.2f ns\n%-30s %7.2f ns\n", "fit to panel", fit, "zoom step", zoom,
        "page rectangle and thumbnail", layout);
}
