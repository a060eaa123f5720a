#pragma once

#include <compare>
#include <concepts>
#include <cstdint>

namespace numeric {

// A real number in the x87 extended format's arithmetic: a 64-bit significand with an explicit
// leading bit, every result rounded to nearest, ties to even, as x87 does at its default 64-bit
// precision. Zeros are signed; infinities and NaN follow IEEE 754 (x / 0 is an infinity,
// 0 / 0, inf - inf and 0 x inf are NaN).
//
// The exponent range is x87's normal range: magnitudes from 2^-16382 up to just below 2^16384.
// A larger result becomes an infinity, as on x87. A nonzero result below 2^-16382, where x87
// would give a subnormal, becomes a zero of its sign: the geometry's values (32-bit integers,
// their quotients and products, and doubles formed from them) stay between 2^-64 and 2^64.
// NaN carries its sign but no payload.
class Extended {
public:
    constexpr Extended() = default;

    // Exact: every 64-bit integer fits the significand.
    template <std::integral T>
    explicit Extended(T value) : Extended(FromInt64(static_cast<std::int64_t>(value)))
    {
    }
    // Exact, subnormal doubles included.
    explicit Extended(double value);

    static Extended Infinity(bool negative = false);
    // x87's default NaN, the result of 0 / 0 and the like, has its sign bit set.
    static Extended NaN(bool negative = true);

    // The nearest double, ties to even; below double's normal range it rounds to a subnormal
    // or zero, above it to an infinity.
    double ToDouble() const;
    // Toward zero. NaN and values outside the 64-bit range give INT64_MIN, as x87's fistp does.
    std::int64_t TruncToInt64() const;

    bool IsNaN() const { return kind_ == Kind::NaN; }
    bool IsInfinite() const { return kind_ == Kind::Infinite; }
    bool IsZero() const { return kind_ == Kind::Zero; }
    bool IsNegative() const { return negative_; }
    // For finite nonzero values: value = Significand() x 2^(Exponent() - 63), the top bit of
    // the significand set.
    std::uint64_t Significand() const { return significand_; }
    int Exponent() const { return exponent_; }

    // The value of significand x 2^(exponent - 63); the significand's top bit must be set.
    static Extended FromParts(bool negative, int exponent, std::uint64_t significand);

    friend Extended operator+(const Extended& a, const Extended& b);
    friend Extended operator-(const Extended& a, const Extended& b);
    friend Extended operator*(const Extended& a, const Extended& b);
    friend Extended operator/(const Extended& a, const Extended& b);
    Extended operator-() const;

    Extended& operator+=(const Extended& b) { return *this = *this + b; }
    Extended& operator-=(const Extended& b) { return *this = *this - b; }
    Extended& operator*=(const Extended& b) { return *this = *this * b; }
    Extended& operator/=(const Extended& b) { return *this = *this / b; }

    // NaN is unordered and unequal to everything; +0 and -0 are equal.
    friend std::partial_ordering operator<=>(const Extended& a, const Extended& b);
    friend bool operator==(const Extended& a, const Extended& b) { return (a <=> b) == 0; }

    // x87's range: the exponents of the largest and the smallest normal magnitudes.
    static constexpr int MaxExponent = 16383;
    static constexpr int MinExponent = -16382;

private:
    enum class Kind : std::uint8_t { Zero,
        Finite,
        Infinite,
        NaN };

    static Extended FromInt64(std::int64_t value);
    static Extended Add(const Extended& a, const Extended& b, bool negateB);

    Kind kind_ = Kind::Zero;
    bool negative_ = false;
    int exponent_ = 0;
    std::uint64_t significand_ = 0;
};

} // namespace numeric
