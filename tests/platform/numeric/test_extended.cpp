// Extended against x87's long double, bit for bit: a table of hard cases and a seeded run of
// random operations. Where long double is not x87's format (other architectures) the results
// are checked through digests recorded on x86-64, where every one was compared one by one.
//
// test_extended [count]: count random operations of each kind (default 10,000,000); the
// digests are checked only at the default count.

#include "platform/numeric/Extended.h"

#include "support/Check.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384 && LDBL_MIN_EXP == -16381
// Puts the same operands through Extended and, where possible, the processor's long double, and
// compares the results as Bits. Run does this for one pair: it converts both operands, calls the
// shared template Apply for either type, and feeds the Extended result to a Digest. Fixed cases
// and seeded random operands both go through Run, after the conversions they rely on have been
// checked. The digests depend on each result and its position, so the order of cases, the order of
// random draws and the numbering of Op must stay as they are, or the recorded values no longer
// apply.
#define HAVE_X87 1
#else
// Defined as 0 and not left out, because main also reads it in an ordinary if.
#define HAVE_X87 0
#endif

using numeric::Extended;

namespace {

// The x87 format stores its leading 1 explicitly, so a normal number has this bit set. Alone, with
// exponent 0, it is the value 1.0.
constexpr std::uint64_t TopBit = std::uint64_t{1} << 63;
// The recorded random digests hold for this count; changing it means recording them anew.
constexpr long DefaultCount = 10'000'000;

// A value in x87's layout: sign and biased exponent, then the 64-bit significand. Also the
// form every result is compared in: a double or an integer goes in the significand.
struct Bits {
    // Bit 15 is the sign, the low 15 bits the exponent plus 16383: 1.0 has 0x3fff here, and -2.5
    // has 0xc000 with significand 0xa000000000000000.
    std::uint16_t signExponent = 0;
    std::uint64_t significand = 0;
    bool operator==(const Bits&) const = default;
};

[[maybe_unused]] std::ostream& operator<<(std::ostream& out, const Bits& b)
{
    return out << std::hex << "0x" << b.signExponent << ":" << std::setw(16) << std::setfill('0') << b.significand
               << std::dec;
}

// NaNs compare as one value: the payload is not modelled.
constexpr Bits NaNBits{0x7fff, 0xc000000000000000};

Bits ToBits(const Extended& e)
{
    const std::uint16_t sign = e.IsNegative() ? 0x8000 : 0;
    // Special values are sorted out before the general formula. NaN comes first and drops its
    // sign, while zero and infinity keep theirs.
    if (e.IsNaN())
        return NaNBits;
    if (e.IsZero())
        return {sign, 0};
    if (e.IsInfinite())
        return {static_cast<std::uint16_t>(sign | 0x7fff), TopBit};
    return {static_cast<std::uint16_t>(sign | (e.Exponent() + 16383)), e.Significand()};
}

Extended ExtendedFrom(Bits b)
{
    const bool negative = (b.signExponent & 0x8000) != 0;
    const int biased = b.signExponent & 0x7fff;
    // Zero is signed by negating a default Extended, so that negative zero survives the trip
    // through Bits.
    if (biased == 0 && b.significand == 0)
        return negative ? -Extended() : Extended();
    // At the top exponent a significand of just the leading bit is infinity; any other is taken as
    // NaN.
    if (biased == 0x7fff)
        return b.significand == TopBit ? Extended::Infinity(negative) : Extended::NaN(negative);
    return Extended::FromParts(negative, biased - 16383, b.significand);
}

Bits Parts(bool negative, int exponent, std::uint64_t significand)
{
    // Nothing is checked here. For a normal number the exponent must lie in -16382 to 16383 and
    // the significand must have TopBit set; a larger exponent would run into the infinity code or
    // the sign bit.
    return {static_cast<std::uint16_t>((negative ? 0x8000 : 0) | (exponent + 16383)), significand};
}

#if HAVE_X87
Bits ToBits(long double x)
{
    if (x != x)
        return NaNBits;
    Bits b;
    // Ten bytes carry the value. The rest of a long double's storage is padding with no defined
    // content, so it is left out of the comparison.
    std::memcpy(&b.significand, &x, 8);
    std::memcpy(&b.signExponent, reinterpret_cast<const char*>(&x) + 8, 2);
    return b;
}

long double LongDoubleFrom(Bits b)
{
    long double x = 0;
    std::memcpy(&x, &b.significand, 8);
    std::memcpy(reinterpret_cast<char*>(&x) + 8, &b.signExponent, 2);
    return x;
}
#endif

// The order is relied on elsewhere: the value indexes OpNames and the expected digests in main,
// and is part of each random seed.
enum class Op { Mul,
    Div,
    Add,
    Sub,
    Compare,
    ToDouble,
    Trunc };
const char* const OpNames[] = {"mul", "div", "add", "sub", "compare", "to double", "trunc"};

// Comparing the bit pattern keeps 0.0 and -0.0 apart, which == on doubles would not.
Bits OfDouble(double d) { return {0, std::bit_cast<std::uint64_t>(d)}; }

template <class R>
Bits Apply(Op op, const R& a, const R& b)
{
    switch (op) {
    case Op::Mul:
        return ToBits(R(a * b));
    case Op::Div:
        return ToBits(R(a / b));
    case Op::Add:
        return ToBits(R(a + b));
    case Op::Sub:
        return ToBits(R(a - b));
    case Op::Compare:
        // Packs the six comparisons into one number, from < in bit 0 to != in bit 5. Equal values
        // give 2 + 8 + 16 = 26, a smaller first operand gives 1 + 8 + 32 = 41, and a NaN gives 32,
        // since != alone holds.
        return {0, std::uint64_t((a < b) | (a == b) << 1 | (a > b) << 2 | (a <= b) << 3 | (a >= b) << 4 | (a != b) << 5)};
    case Op::ToDouble:
        if constexpr (std::is_same_v<R, Extended>)
            return OfDouble(a.ToDouble());
        else
            return OfDouble(static_cast<double>(a));
    case Op::Trunc:
        if constexpr (std::is_same_v<R, Extended>)
            return {0, static_cast<std::uint64_t>(a.TruncToInt64())};
        else
            return {0, static_cast<std::uint64_t>(static_cast<std::int64_t>(a))};
    }
    return {};
}

struct Digest {
    std::uint64_t value = 0xcbf29ce484222325; // FNV-1a
    void Add(const Bits& b)
    {
        // Bytes are taken by shifting, low byte first, so the digest does not depend on the
        // machine's byte order. Each result adds 16 bytes, as the 16-bit field is widened to a
        // full word.
        for (std::uint64_t word : {std::uint64_t{b.signExponent}, b.significand}) {
            for (int i = 0; i < 8; ++i) {
                value ^= (word >> (8 * i)) & 0xff;
                value *= 0x100000001b3;
            }
        }
    }
};

// One operation: into the digest and, where long double is x87's format, against it; a
// difference is printed.
bool Run(Op op, Bits a, Bits b, Digest& digest, std::string_view what)
{
    const Bits soft = Apply(op, ExtendedFrom(a), ExtendedFrom(b));
    // Added before the comparison, so the digest covers failing results too. Without x87 this
    // function returns true whatever the result, and the digest alone can show an error.
    digest.Add(soft);
#if HAVE_X87
    const Bits hard = Apply(op, LongDoubleFrom(a), LongDoubleFrom(b));
    if (soft == hard)
        return true;
    std::cerr << what << ": " << OpNames[int(op)] << " of " << a << " and " << b << ": got " << soft << ", long double "
              << hard << '\n';
    return false;
#else
    (void)what;
    return true;
#endif
}

// Operands built here already pass through Extended's own conversions, which is why Conversions
// runs first in main.
Bits FromInt(std::int64_t i) { return ToBits(Extended(i)); }
Bits FromDouble(double d) { return ToBits(Extended(d)); }

// Conversions are exact: compared with long double's over integers and doubles of every kind.
void Conversions()
{
    // The last entry, 2^53 + 1, is the first positive integer a double cannot hold, so it would
    // show a conversion that went through double. INT64_MIN has a magnitude, 2^63, that does not
    // fit in a signed 64-bit integer.
    const std::int64_t ints[] = {0, 1, -1, 5, 614, 921, INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN, INT64_MAX - 1,
        (std::int64_t{1} << 53) + 1};
    // The subnormal doubles, such as DBL_TRUE_MIN, are normal numbers in the wider exponent range,
    // so their leading bit has to be shifted to the top and back again.
    const double doubles[] = {0.0, -0.0, 1.0, -2.5, 0.1, 690.0 / 921, DBL_MAX, DBL_MIN, DBL_TRUE_MIN,
        -DBL_TRUE_MIN * 3, DBL_MIN / 3, HUGE_VAL, -HUGE_VAL};
    for (std::int64_t i : ints) {
        const Extended e(i);
        check::Equal(e.TruncToInt64(), i, "integer round trip " + std::to_string(i));
#if HAVE_X87
        check::Equal(ToBits(e), ToBits(static_cast<long double>(i)), "from integer " + std::to_string(i));
#endif
    }
    for (double d : doubles) {
        const Extended e(d);
        check::Equal(std::bit_cast<std::uint64_t>(e.ToDouble()), std::bit_cast<std::uint64_t>(d), "double round trip");
#if HAVE_X87
        check::Equal(ToBits(e), ToBits(static_cast<long double>(d)), "from double");
#endif
    }
    // NaN stands apart from the table because its payload is not kept, so a round trip bit for bit
    // cannot be asked of it.
    check::True(Extended(std::numeric_limits<double>::quiet_NaN()).IsNaN(), "NaN from double");
}

// Below x87's normal range, where it would give a subnormal, the result is a zero of its sign
// (the one place the software reals differ, far from the geometry's values).
void BelowTheRange()
{
    // Negative, so that the sign of the zero can be seen. Halving it leaves the range, while 1.5
    // times it stays inside with the same exponent and the two top significand bits set.
    const Extended smallest = Extended::FromParts(true, Extended::MinExponent, TopBit);
    const Extended half = smallest / Extended(2);
    check::True(half.IsZero() && half.IsNegative(), "half the smallest normal");
    check::True((smallest * Extended(0.75)).IsZero(), "product below the range");
    check::Equal(ToBits(smallest * Extended(1.5)), Parts(true, Extended::MinExponent, TopBit | (TopBit >> 1)), "product in range");
}

struct Case {
    const char* name;
    Op op;
    Bits a;
    Bits b;
};

const Bits One = Parts(false, 0, TopBit);

void HardCases(Digest& digest)
{
    const std::uint64_t allOnes = ~std::uint64_t{0};
    // At this size neighbouring values are 2 apart, so adding 1 lands exactly halfway. 2^64 + 1
    // goes back to 2^64, whose significand is even.
    const Bits pow64 = Parts(false, 64, TopBit); // 2^64
    // An odd significand: adding 1 gives 2^64 + 3, halfway again, and this time the even neighbour
    // is above, 2^64 + 4.
    const Bits pow64plus2 = Parts(false, 64, TopBit | 1); // 2^64 + 2
    // Its last unit is 2^(MaxExponent - 63). Adding one unit carries out of the range to infinity,
    // and so does adding half a unit, as the tie leaves the odd all-ones significand.
    const Bits max = Parts(false, Extended::MaxExponent, allOnes);
    const Bits minNormal = Parts(false, Extended::MinExponent, TopBit);
    // Rounding to double drops the low 11 of 64 significand bits, so 0x400 is exactly half a unit
    // and 0x3ff just under it. With 0xc00 the last kept bit is odd and the tie goes up. For
    // products, (2^40 + 1)(2^24 + 1) = 2^64 + 2^40 + 2^24 + 1 ends in 1 where the spacing is 2, a
    // tie too. New entries or a new order change the digest of the hard cases.
    const Case cases[] = {
        // Ties in the 64-bit significand.
        {"product tie, kept even", Op::Mul, FromInt((std::int64_t{1} << 40) + 1), FromInt((1 << 24) + 1)},
        {"product tie, rounds up to even", Op::Mul, FromInt((std::int64_t{1} << 40) + 1), FromInt((1 << 24) + 3)},
        {"product tie after normalizing", Op::Mul, Parts(false, 0, 0xc000000000000000), Parts(false, 0, TopBit | 3)},
        {"product just above a tie", Op::Mul, Parts(false, 0, 0xc000000000000000), Parts(false, 0, TopBit | 1)},
        {"largest significands", Op::Mul, Parts(false, 0, allOnes), Parts(false, 0, allOnes)},
        {"sum tie, kept even", Op::Add, pow64, One},
        {"sum tie, rounds up", Op::Add, pow64plus2, One},
        {"carry into a new exponent", Op::Add, Parts(false, 63, allOnes), One},
        {"difference of half a unit below a power of two", Op::Sub, pow64, Parts(false, -1, TopBit)},
        {"difference of one and a half units", Op::Sub, pow64, Parts(false, 0, 0xc000000000000000)},
        {"difference of a tiny value", Op::Sub, pow64, Parts(false, -100, TopBit | 12345)},
        {"difference far below the last bit", Op::Sub, One, Parts(false, -300, allOnes)},
        {"sum far below the last bit", Op::Add, One, Parts(false, -65, TopBit)},
        {"sum at exactly a half below", Op::Add, Parts(false, 0, allOnes), Parts(false, -65, TopBit)},
        {"cancellation to a small exact value", Op::Sub, Parts(false, 0, TopBit | 7), Parts(false, 0, TopBit | 2)},
        {"cancellation to zero", Op::Sub, FromInt(614), FromInt(614)},
        {"negative zero sum", Op::Add, FromDouble(-0.0), FromDouble(-0.0)},
        {"zero plus negative zero", Op::Add, FromDouble(0.0), FromDouble(-0.0)},
        {"third", Op::Div, One, FromInt(3)},
        {"two thirds", Op::Div, FromInt(2), FromInt(3)},
        {"quotient of neighbours", Op::Div, Parts(false, 0, allOnes), Parts(false, 0, allOnes - 1)},
        {"quotient needing the extra bit", Op::Div, Parts(false, 0, TopBit), Parts(false, 0, allOnes)},
        {"fifth of a panel", Op::Div, FromInt(524), FromInt(5)},
        {"690 / 921", Op::Div, FromInt(690), FromInt(921)},
        {"2875 / 3565", Op::Div, FromInt(2875), FromInt(3565)},
        {"2875 / 3565 x 310", Op::Mul, ToBits(Extended(2875) / Extended(3565)), FromInt(310)},
        {"614 x (690 / 921 as a double)", Op::Mul, FromInt(614), FromDouble(690.0 / 921)},
        {"477 x (400 / 600 as a double)", Op::Mul, FromInt(477), FromDouble(400.0 / 600)},
        {"wrapped 32-bit product / 310", Op::Div, FromInt(-2124967296), FromInt(310)},
        // Rounding to double.
        {"double tie, kept even", Op::ToDouble, Parts(false, 0, TopBit | 0x400), One},
        {"double tie, rounds up", Op::ToDouble, Parts(false, 0, TopBit | 0xc00), One},
        {"double just below a tie", Op::ToDouble, Parts(false, 0, TopBit | 0x3ff), One},
        {"double carry to a new exponent", Op::ToDouble, Parts(true, 5, allOnes), One},
        {"690 / 921 to double", Op::ToDouble, ToBits(Extended(690) / Extended(921)), One},
        {"largest double", Op::ToDouble, Parts(false, 1023, allOnes << 11), One},
        {"tie above the largest double", Op::ToDouble, Parts(false, 1023, (allOnes << 11) | 0x400), One},
        {"past the doubles", Op::ToDouble, Parts(false, 1024, TopBit), One},
        {"smallest normal double", Op::ToDouble, Parts(false, -1022, TopBit), One},
        {"rounds up to the smallest normal", Op::ToDouble, Parts(false, -1023, allOnes), One},
        {"subnormal tie", Op::ToDouble, Parts(false, -1060, TopBit | (std::uint64_t{1} << 49)), One},
        {"subnormal tie, odd", Op::ToDouble, Parts(false, -1060, TopBit | (std::uint64_t{3} << 49)), One},
        {"half the smallest subnormal", Op::ToDouble, Parts(false, -1075, TopBit), One},
        {"above half the smallest subnormal", Op::ToDouble, Parts(true, -1075, TopBit | 1), One},
        {"below half the smallest subnormal", Op::ToDouble, Parts(false, -1076, allOnes), One},
        {"far below the doubles", Op::ToDouble, Parts(false, -5000, TopBit), One},
        // Extremes of the exponent range.
        {"largest value doubled", Op::Mul, max, FromInt(2)},
        {"largest plus its last unit", Op::Add, max, Parts(false, Extended::MaxExponent - 63, TopBit)},
        {"largest plus half its last unit", Op::Add, max, Parts(false, Extended::MaxExponent - 64, TopBit)},
        {"largest by the smallest", Op::Mul, max, minNormal},
        {"smallest normal over a value below one", Op::Div, minNormal, Parts(false, -1, allOnes)},
        {"smallest normal by two", Op::Mul, minNormal, FromInt(2)},
        {"largest over the smallest", Op::Div, max, minNormal},
        // Zeros, infinities and NaN.
        {"divide by zero", Op::Div, FromInt(640), FromInt(0)},
        {"divide by negative zero", Op::Div, FromInt(640), FromDouble(-0.0)},
        {"zero by zero", Op::Div, FromInt(0), FromInt(0)},
        {"infinity by zero", Op::Mul, FromDouble(HUGE_VAL), FromInt(0)},
        {"infinity minus infinity", Op::Sub, FromDouble(HUGE_VAL), FromDouble(HUGE_VAL)},
        {"over infinity", Op::Div, FromInt(-7), FromDouble(HUGE_VAL)},
        {"NaN compares unordered", Op::Compare, ToBits(Extended::NaN()), FromInt(1)},
        {"zeros compare equal", Op::Compare, FromDouble(-0.0), FromInt(0)},
        {"infinity above the largest", Op::Compare, FromDouble(HUGE_VAL), max},
        {"negative below zero", Op::Compare, FromInt(-1), FromDouble(0.0)},
        {"significands decide", Op::Compare, Parts(true, 3, TopBit | 1), Parts(true, 3, TopBit)},
        // Truncation toward zero.
        {"truncates a fraction", Op::Trunc, FromDouble(459.99999), One},
        {"negative toward zero", Op::Trunc, FromDouble(-6.5), One},
        {"below one", Op::Trunc, FromDouble(-0.75), One},
        {"largest 64-bit integer", Op::Trunc, Parts(false, 62, allOnes), One},
        {"smallest 64-bit integer", Op::Trunc, Parts(true, 63, TopBit), One},
    };
    for (const Case& c : cases)
        check::True(Run(c.op, c.a, c.b, digest, c.name), c.name);
}

// Random operands of the kinds that make trouble: integers, doubles, full significands,
// significands that end in long runs (near ties), and pairs close to each other.
class Operands {
public:
    // The standard fixes the sequence mt19937_64 gives for a seed, and the draws are reduced with
    // % because library distributions may differ from one implementation to another.
    explicit Operands(std::uint64_t seed) : random_(seed) {}

    Bits Next(int minExponent, int maxExponent)
    {
        const std::uint64_t r = random_();
        const bool negative = (r & 1) != 0;
        // Bit 0 of r is the sign and the next three bits pick the kind: cases 0 to 3 get one
        // eighth each, and the default, a full random significand, gets the remaining half.
        switch ((r >> 1) % 8) {
        case 0:
            return FromInt(static_cast<std::int32_t>(random_()));
        case 1:
            return FromInt(static_cast<std::int64_t>(random_() % 2000) - 1000);
        case 2: {
            // Kept to the normal doubles: the exponent field becomes 1 to 2046, so no subnormal,
            // infinity or NaN arises. The mask in the next line keeps the random sign and the 52
            // fraction bits.
            const int exponent = std::clamp(Exponent(minExponent, maxExponent), -1022, 1023);
            return FromDouble(std::bit_cast<double>((random_() & 0x800fffffffffffff) | (std::uint64_t(1023 + exponent) << 52)));
        }
        case 3: {
            // A run of equal bits at the end, of any length.
            const int run = static_cast<int>(random_() % 64);
            std::uint64_t s = random_() | TopBit;
            // A run of 0 is handled apart because shifting a 64-bit value by 64 is undefined.
            const std::uint64_t mask = run == 0 ? 0 : (allOnes >> (64 - run));
            s = (random_() & 1) ? (s | mask) : (s & ~mask);
            // Half the time the top bit of the run is flipped. With a run of 3, an ending of 000
            // becomes 100 and 111 becomes 011: exactly half of eight and just below it, the
            // patterns where rounding goes wrong most easily.
            if (random_() & 1)
                s ^= std::uint64_t{1} << (run == 0 ? 0 : run - 1);
            return Parts(negative, Exponent(minExponent, maxExponent), s | TopBit);
        }
        default: {
            const int exponent = Exponent(minExponent, maxExponent); // drawn first on every compiler
            return Parts(negative, exponent, random_() | TopBit);
        }
        }
    }

    // A second operand: often near the first, for cancellation, ties and equality.
    Bits Near(Bits a, int minExponent, int maxExponent)
    {
        const std::uint64_t r = random_();
        // Three times in four the second operand is a fresh one. A zero is not varied either,
        // since changing its fields would give something that is no normal number.
        if (r % 4 != 0 || (a.signExponent & 0x7fff) == 0)
            return Next(minExponent, maxExponent);
        Bits b = a;
        switch ((r >> 2) % 4) {
        case 0:
            // Moves the significand by -2 to +2. Setting TopBit again keeps it normal when the sum
            // wraps: all ones plus 1 becomes 0 and then TopBit.
            b.significand = (b.significand + (random_() % 5) - 2) | TopBit;
            break;
        case 1:
            // Shifts the exponent by -65 to +64, so that one operand's bits reach down to the
            // other's last bit or just past it. The unsigned arithmetic wraps and the cast to 16
            // bits brings it back; exponents here stay far enough from the ends not to touch the
            // sign.
            b.signExponent = static_cast<std::uint16_t>(b.signExponent + (random_() % 130) - 65);
            break;
        case 2:
            // The same magnitude with the opposite sign, so a sum cancels to zero.
            b.signExponent ^= 0x8000;
            break;
        default:
            break;
        }
        return b;
    }

private:
    static constexpr std::uint64_t allOnes = ~std::uint64_t{0};

    int Exponent(int minExponent, int maxExponent)
    {
        // Both ends are included: -3 to 62 gives 66 possible exponents.
        return minExponent + static_cast<int>(random_() % std::uint64_t(maxExponent - minExponent + 1));
    }

    std::mt19937_64 random_;
};

// The digest of count random operations; differences from long double are counted.
std::uint64_t RandomRun(Op op, long count, long& differences)
{
    // Each operation has its own seed, so its sequence does not depend on which others ran before
    // it.
    Operands operands(0x5eed0000 + std::uint64_t(op));
    // Arithmetic within +-200 (results in range whatever the kind); rounding to double across
    // and past double's range, subnormals included; truncation across the 64-bit range.
    const int minExponent = op == Op::ToDouble ? -1100 : op == Op::Trunc ? -3
                                                                         : -200;
    // For Trunc, 62 keeps every first operand below 2^63 in magnitude, so the cast in Apply is
    // defined; Near may go beyond that, but its result is not truncated.
    const int maxExponent = op == Op::ToDouble ? 1030 : op == Op::Trunc ? 62
                                                                        : 200;
    Digest digest;
    differences = 0;
    for (long i = 0; i < count; ++i) {
        const Bits a = operands.Next(minExponent, maxExponent);
        const Bits b = operands.Near(a, minExponent, maxExponent);
        // The count rises just on a difference, and the run stops at the tenth, so a broken
        // operation does not flood the output.
        if (!Run(op, a, b, digest, "random") && ++differences == 10)
            break;
    }
    return digest.value;
}

} // namespace

int main(int argc, char** argv)
{
    const long count = argc > 1 ? std::atol(argv[1]) : DefaultCount;

    Conversions();
    BelowTheRange();

    Digest hard;
    HardCases(hard);
    std::cout << "hard cases: digest 0x" << std::hex << hard.value << std::dec << '\n';
    // This digest does not depend on the count argument, so it is checked in every run.
    check::Equal(hard.value, std::uint64_t{0x2ba67c22542abf11}, "digest of the hard cases");

    // Recorded on x86-64, where every operation behind them matched long double.
    const std::uint64_t expected[] = {0x1c5af38213c61e81, 0x682c60b28a90efd2, 0x8556c343a8a206bf, 0x6b4b1cae3be9f600,
        0xbbae6656a95b8c4b, 0x0f79697bcc038841, 0xbe745620c341c09e};
    for (Op op : {Op::Mul, Op::Div, Op::Add, Op::Sub, Op::Compare, Op::ToDouble, Op::Trunc}) {
        long differences = 0;
        const std::uint64_t digest = RandomRun(op, count, differences);
        std::cout << OpNames[int(op)] << ": " << count << " random operations";
        if (HAVE_X87)
            std::cout << ", " << differences << " differ from long double";
        std::cout << ", digest 0x" << std::hex << digest << std::dec << '\n';
        check::Equal(differences, 0L, std::string("random ") + OpNames[int(op)] + " against long double");
        // With another count the digest covers a shorter or longer sequence, for which no value is
        // recorded; just the comparison with long double then remains.
        if (count == DefaultCount)
            check::Equal(digest, expected[int(op)], std::string("digest of ") + OpNames[int(op)]);
    }
    return check::Finish();
}
