#pragma once

#include "platform/numeric/Extended.h"

#include <cfloat>
#include <cmath>
#include <limits>

// The geometry's reals: x87's 80-bit extended format, with a 64-bit significand. Where long
// double is that format (x86-64) it is used directly; elsewhere, or with the build option
// GLIMORA_SOFT_EXTENDED, Extended does the same arithmetic in software, bit for bit.
#if !defined(GLIMORA_SOFT_EXTENDED) && LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384 && LDBL_MIN_EXP == -16381
#define GLIMORA_X87_REAL 1
#else
#define GLIMORA_X87_REAL 0
#endif

namespace numeric {

#if GLIMORA_X87_REAL
using Real = long double;

inline double ToDouble(Real value) { return static_cast<double>(value); }
inline bool IsNaN(Real value) { return std::isnan(value); }
#else
using Real = Extended;

inline double ToDouble(Real value) { return value.ToDouble(); }
inline bool IsNaN(Real value) { return value.IsNaN(); }
#endif

// Toward zero. Values no int holds saturate, and NaN gives 0.
inline int Trunc(Real value)
{
    if (IsNaN(value))
        return 0;
    if (value >= Real(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= Real(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
#if GLIMORA_X87_REAL
    return static_cast<int>(value);
#else
    return static_cast<int>(value.TruncToInt64());
#endif
}

} // namespace numeric
