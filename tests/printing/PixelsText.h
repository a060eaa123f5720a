#pragma once

#include "printing/Pixels.h"

#include <ostream>

// Text forms of the print geometry's values for failure messages.
namespace printing {

inline std::ostream& operator<<(std::ostream& out, const Size& s) { return out << s.width() << 'x' << s.height(); }
inline std::ostream& operator<<(std::ostream& out, const Point& p) { return out << '(' << p.x() << ", " << p.y() << ')'; }
inline std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << r.size() << '@' << r.left() << ',' << r.top();
}

} // namespace printing
