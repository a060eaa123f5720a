#pragma once

// A look at an ICC profile's tag table before Little CMS reads it: Little CMS allocates what a
// table declares before it finds the bytes missing, so a profile of a few hundred bytes can ask
// for hundreds of megabytes.

#include <QString>

#include <cstddef>

namespace platform::colour {

// The most memory one table of a profile may take once read (its entries at 16 bits).
inline constexpr std::size_t kMaxTableBytes = std::size_t{16} << 20;

// Why the profile must not be used, in a few words ("the A2B0 table declares more than the
// profile holds"); empty when its tag table and the sizes of its curves and tables (curv, para,
// lut8, lut16, lutAtoB, lutBtoA) fit in their tags and each table stays within kMaxTableBytes.
// size is the profile's length as stored; the header's declared size must not exceed it.
QString IccProblem(const unsigned char* profile, std::size_t size);

} // namespace platform::colour
