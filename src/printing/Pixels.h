/*
 * Small value types for integer pixel geometry, usable in constant expressions; they start at
 * zero, cannot be changed through their members except by assigning a whole new value, and compare
 * field by field.
 */
#pragma once

// Sizes, points and rectangles in pixels for the Qt-free print geometry, read like Qt's.
namespace printing {

class Size {
public:
    constexpr Size() = default;
    constexpr Size(int width, int height) : width_(width), height_(height) {}
    constexpr int width() const { return width_; }
    constexpr int height() const { return height_; }
    bool operator==(const Size&) const = default;

private:
    int width_ = 0;
    int height_ = 0;
};

class Point {
public:
    constexpr Point() = default;
    constexpr Point(int x, int y) : x_(x), y_(y) {}
    constexpr int x() const { return x_; }
    constexpr int y() const { return y_; }
    bool operator==(const Point&) const = default;

private:
    int x_ = 0;
    int y_ = 0;
};

// Takes a corner and a size, not two corners: Rect(10, 20, 30, 40) ends at x = 10 + 30 = 40.
// Values are kept as given, negative sizes included, and empty rectangles at different positions
// are unequal.
class Rect {
public:
    constexpr Rect() = default;
    constexpr Rect(int left, int top, int width, int height) : left_(left), top_(top), size_(width, height) {}
    constexpr int left() const { return left_; }
    constexpr int top() const { return top_; }
    constexpr int width() const { return size_.width(); }
    constexpr int height() const { return size_.height(); }
    constexpr Size size() const { return size_; }
    bool operator==(const Rect&) const = default;

private:
    int left_ = 0;
    int top_ = 0;
    Size size_;
};

} // namespace printing
