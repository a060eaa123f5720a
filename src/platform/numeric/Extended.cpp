#include "platform/numeric/Extended.h"

#include <bit>
#include <limits>

namespace numeric {

namespace {

__extension__ using U128 = unsigned __int128;

constexpr std::uint64_t TopBit = std::uint64_t{1} << 63;

// Gives 128 for m = 0, and shifting a U128 by 128 is undefined, so Round must not be called with
// zero.
int CountLeadingZeros(U128 m)
{
    const auto hi = static_cast<std::uint64_t>(m >> 64);
    return hi != 0 ? std::countl_zero(hi) : 64 + std::countl_zero(static_cast<std::uint64_t>(m));
}

// m x 2^(exponent127 - 127), m nonzero, rounded to 64 bits, ties to even. Bits of m below
// the 64 kept ones take part in the rounding as they stand, so a caller that shifted bits out
// ORs a 1 into bit 0 for them ("sticky"), well below the rounding position.
Extended Round(bool negative, int exponent127, U128 m)
{
    const int shift = CountLeadingZeros(m);
    m <<= shift;
    // The product of 1.0 and 1.0 arrives as 2^126 with exponent127 = 1: the shift of 1 brings it
    // to 2^127 and the exponent to 0.
    int exponent = exponent127 - shift;
    auto significand = static_cast<std::uint64_t>(m >> 64);
    const auto rest = static_cast<std::uint64_t>(m);
    // TopBit is exactly half of the last kept unit; on a tie an odd significand rounds up and an
    // even one stays.
    if (rest > TopBit || (rest == TopBit && (significand & 1) != 0)) {
        // All ones plus 1 wraps to 0 and stands for 2^64, which is TopBit at the next exponent.
        if (++significand == 0) {
            significand = TopBit;
            ++exponent;
        }
    }
    // The range is tested after rounding, because the carry above can lift the exponent past
    // MaxExponent or up to MinExponent.
    if (exponent > Extended::MaxExponent)
        return Extended::Infinity(negative);
    if (exponent < Extended::MinExponent)
        return negative ? -Extended() : Extended();
    return Extended::FromParts(negative, exponent, significand);
}

} // namespace

Extended Extended::FromParts(bool negative, int exponent, std::uint64_t significand)
{
    Extended e;
    e.kind_ = Kind::Finite;
    e.negative_ = negative;
    e.exponent_ = exponent;
    e.significand_ = significand;
    return e;
}

Extended Extended::Infinity(bool negative)
{
    Extended e;
    e.kind_ = Kind::Infinite;
    e.negative_ = negative;
    return e;
}

Extended Extended::NaN(bool negative)
{
    Extended e;
    e.kind_ = Kind::NaN;
    e.negative_ = negative;
    return e;
}

Extended Extended::FromInt64(std::int64_t value)
{
    if (value == 0)
        return Extended();
    const bool negative = value < 0;
    // Negated as unsigned, since -INT64_MIN does not fit the signed type; here it gives 2^63.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const int shift = std::countl_zero(magnitude);
    // For 5 the shift is 61, giving exponent 2 and significand 5 x 2^61, that is 1.25 x 2^2.
    return FromParts(negative, 63 - shift, magnitude << shift);
}

Extended::Extended(double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    negative_ = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7ff) {
        kind_ = fraction == 0 ? Kind::Infinite : Kind::NaN;
    } else if (biased != 0) {
        kind_ = Kind::Finite;
        exponent_ = biased - 1023;
        significand_ = (fraction << 11) | TopBit;
    } else if (fraction != 0) { // subnormal: normalized here
        const int shift = std::countl_zero(fraction);
        kind_ = Kind::Finite;
        // The smallest subnormal, fraction 1, has shift 63 and gets exponent -1074; the 11
        // discounts the zero bits above a double's 53-bit significand.
        exponent_ = -1022 - (shift - 11);
        significand_ = fraction << shift;
    }
}

double Extended::ToDouble() const
{
    const std::uint64_t sign = negative_ ? std::uint64_t{1} << 63 : 0;
    constexpr std::uint64_t InfinityBits = std::uint64_t{0x7ff} << 52;
    constexpr std::uint64_t QuietNaNBits = std::uint64_t{0xfff} << 51;
    switch (kind_) {
    case Kind::Zero:
        return std::bit_cast<double>(sign);
    case Kind::Infinite:
        return std::bit_cast<double>(sign | InfinityBits);
    case Kind::NaN:
        return std::bit_cast<double>(sign | QuietNaNBits);
    case Kind::Finite:
        break;
    }
    if (exponent_ > 1023)
        return std::bit_cast<double>(sign | InfinityBits);
    // Bits kept: 53, fewer below double's normal range (down to 2^-1074, its smallest subnormal).
    const int kept = exponent_ >= -1022 ? 53 : exponent_ + 1075;
    const int dropped = 64 - kept;
    // Below 2^-1075 the value is under half the smallest subnormal. At dropped == 64 it can still
    // round up to 2^-1074, and that case is kept apart below because a shift by 64 is undefined.
    if (dropped > 64)
        return std::bit_cast<double>(sign);
    std::uint64_t whole = dropped == 64 ? 0 : significand_ >> dropped;
    const std::uint64_t rest = dropped == 64 ? significand_ : significand_ & ((std::uint64_t{1} << dropped) - 1);
    const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
    if (rest > half || (rest == half && (whole & 1) != 0))
        ++whole;
    // A normal double's bits are (biased exponent - 1) x 2^52 + the significand with its leading
    // bit, so a carry out of the significand moves into the exponent (up to infinity) by itself;
    // a subnormal's are its significand, which may round up into the smallest normal.
    const std::uint64_t biasedLess1 = exponent_ >= -1022 ? static_cast<std::uint64_t>(exponent_ + 1022) : 0;
    return std::bit_cast<double>(sign | ((biasedLess1 << 52) + whole));
}

std::int64_t Extended::TruncToInt64() const
{
    constexpr std::int64_t Indefinite = std::numeric_limits<std::int64_t>::min();
    switch (kind_) {
    case Kind::Zero:
        return 0;
    case Kind::Infinite:
    case Kind::NaN:
        return Indefinite;
    case Kind::Finite:
        break;
    }
    if (exponent_ < 0)
        return 0;
    if (exponent_ >= 63) // -2^63 itself is Indefinite's value
        return Indefinite;
    // exponent_ is 0 to 62 here, so the magnitude stays below 2^63. For -2.5, exponent 1, the
    // shift of 62 leaves 2 and the result is -2.
    const std::uint64_t magnitude = significand_ >> (63 - exponent_);
    return negative_ ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
}

Extended Extended::operator-() const
{
    Extended e = *this;
    e.negative_ = !e.negative_;
    return e;
}

// Works by magnitude: the larger operand is found first, so subtracting the smaller cannot go
// below zero and the result takes the larger one's sign.
Extended Extended::Add(const Extended& a, const Extended& bIn, bool negateB)
{
    const Extended b = negateB ? -bIn : bIn;
    if (a.IsNaN())
        return a;
    if (b.IsNaN())
        return b;
    if (a.IsInfinite() || b.IsInfinite()) {
        if (a.IsInfinite() && b.IsInfinite() && a.negative_ != b.negative_)
            return NaN();
        return a.IsInfinite() ? a : b;
    }
    if (a.IsZero() && b.IsZero())
        return (a.negative_ && b.negative_) ? -Extended() : Extended();
    if (a.IsZero())
        return b;
    if (b.IsZero())
        return a;

    const bool aLarger = a.exponent_ != b.exponent_ ? a.exponent_ > b.exponent_ : a.significand_ >= b.significand_;
    const Extended& large = aLarger ? a : b;
    const Extended& small = aLarger ? b : a;
    // 62 spare bits below each significand; the smaller one's bits shifted past them are
    // folded into bit 0.
    const U128 big = static_cast<U128>(large.significand_) << 62;
    U128 little = static_cast<U128>(small.significand_) << 62;
    const int distance = large.exponent_ - small.exponent_;
    // little is below 2^126, so only the sticky bit would survive, and a shift by 128 or more
    // would be undefined.
    if (distance >= 127) {
        little = 1;
    } else if (distance > 0) {
        // Bits can be lost only at a distance above 62, where subtraction clears at most one
        // leading bit, so the sticky bit stays far below the rounding position.
        const bool lost = (little & ((static_cast<U128>(1) << distance) - 1)) != 0;
        little = (little >> distance) | (lost ? 1 : 0);
    }
    // The larger significand's top bit sits at bit 125 and Round counts from bit 127, hence + 2.
    // The sum stays below 2^127 and cannot overflow.
    if (large.negative_ == small.negative_)
        return Round(large.negative_, large.exponent_ + 2, big + little);
    const U128 difference = big - little;
    // Equal magnitudes of opposite sign give +0, and Round could not normalize a zero.
    if (difference == 0)
        return Extended();
    return Round(large.negative_, large.exponent_ + 2, difference);
}

Extended operator+(const Extended& a, const Extended& b) { return Extended::Add(a, b, false); }

Extended operator-(const Extended& a, const Extended& b) { return Extended::Add(a, b, true); }

Extended operator*(const Extended& a, const Extended& b)
{
    if (a.IsNaN())
        return a;
    if (b.IsNaN())
        return b;
    const bool negative = a.negative_ != b.negative_;
    if (a.IsInfinite() || b.IsInfinite()) {
        if (a.IsZero() || b.IsZero())
            return Extended::NaN();
        return Extended::Infinity(negative);
    }
    if (a.IsZero() || b.IsZero())
        return negative ? -Extended() : Extended();
    // Two 64-bit factors fit 128 bits exactly, so no sticky bit is needed. The scales 2^(exponent
    // - 63) multiply to 2^(sum - 126), which for Round is exponent127 = sum + 1.
    const U128 product = static_cast<U128>(a.significand_) * b.significand_;
    return Round(negative, a.exponent_ + b.exponent_ + 1, product);
}

Extended operator/(const Extended& a, const Extended& b)
{
    if (a.IsNaN())
        return a;
    if (b.IsNaN())
        return b;
    const bool negative = a.negative_ != b.negative_;
    if (a.IsInfinite())
        return b.IsInfinite() ? Extended::NaN() : Extended::Infinity(negative);
    if (b.IsInfinite())
        return negative ? -Extended() : Extended();
    if (b.IsZero())
        return a.IsZero() ? Extended::NaN() : Extended::Infinity(negative);
    if (a.IsZero())
        return negative ? -Extended() : Extended();

    // 65 quotient bits (one below the 64 kept) and whether a remainder is left.
    const U128 numerator = static_cast<U128>(a.significand_) << 64;
    U128 quotient = numerator / b.significand_;
    U128 remainder = numerator % b.significand_;
    int exponent127 = a.exponent_ - b.exponent_ + 1;
    // When a's significand is below b's the quotient has 64 bits, and one more step of long
    // division supplies the 65th. For 1 / 3 exponent127 drops from 0 to -1, and Round ends at
    // 1.33.. x 2^-2.
    if ((quotient >> 64) == 0) {
        remainder <<= 1;
        quotient <<= 1;
        if (remainder >= b.significand_) {
            remainder -= b.significand_;
            quotient |= 1;
        }
        --exponent127;
    }
    return Round(negative, exponent127, (quotient << 62) | (remainder != 0 ? 1 : 0));
}

std::partial_ordering operator<=>(const Extended& a, const Extended& b)
{
    if (a.IsNaN() || b.IsNaN())
        return std::partial_ordering::unordered;
    if (a.IsZero() && b.IsZero())
        return std::partial_ordering::equivalent;
    if (a.negative_ != b.negative_ && !(a.IsZero() || b.IsZero()))
        return a.negative_ ? std::partial_ordering::less : std::partial_ordering::greater;
    // Same sign, or one side zero: compare magnitudes, the sign deciding the direction.
    const auto rank = [](const Extended& e) { return e.IsZero() ? 0 : e.IsInfinite() ? 2
                                                                                     : 1; };
    std::strong_ordering magnitude = rank(a) <=> rank(b);
    if (std::is_eq(magnitude) && rank(a) == 1) {
        magnitude = a.exponent_ <=> b.exponent_;
        if (std::is_eq(magnitude))
            magnitude = a.significand_ <=> b.significand_;
    }
    // Of a zero and a nonzero value the nonzero one's sign counts, so -0 is below 3 and 0 is above
    // -2.
    const bool negative = a.IsZero() ? b.negative_ : a.negative_;
    if (std::is_eq(magnitude))
        return std::partial_ordering::equivalent;
    const bool aBigger = std::is_gt(magnitude);
    return (aBigger != negative) ? std::partial_ordering::greater : std::partial_ordering::less;
}

} // namespace numeric
