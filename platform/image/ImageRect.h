#pragma once
// Rectangles of image space.  FilterImage coordinates have their origin at the
// bottom left and y grows upwards: pixel (x, y) of an image covers the unit
// square [x, x + 1) x [y, y + 1), and row y of a pixel buffer of height h is
// stored at buffer row h - 1 - y.  Plain values.

#include <algorithm>
#include <climits>
#include <cmath>

struct ImageRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    bool operator==(const ImageRect&) const = default;
};

// A rectangle of whole pixels.  Bounds stay well inside int so that growing
// or intersecting an "infinite" rectangle never overflows.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    static constexpr int kInfiniteBound = 1 << 28;
    static PixelRect infinite() { return { -kInfiniteBound, -kInfiniteBound, 2 * kInfiniteBound, 2 * kInfiniteBound }; }
    // The smallest rectangle of whole pixels covering `r`, limited to the infinite one.
    static PixelRect covering(const ImageRect& r)
    {
        if (r.isEmpty())
            return {};
        double b = kInfiniteBound;
        double x0 = std::clamp(std::floor(r.x), -b, b), y0 = std::clamp(std::floor(r.y), -b, b);
        double x1 = std::clamp(std::ceil(r.maxX()), -b, b), y1 = std::clamp(std::ceil(r.maxY()), -b, b);
        return { int(x0), int(y0), int(x1 - x0), int(y1 - y0) };
    }

    int maxX() const { return x + width; }
    int maxY() const { return y + height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool isInfinite() const { return x <= -kInfiniteBound && maxX() >= kInfiniteBound; }
    long long area() const { return isEmpty() ? 0 : (long long)width * height; }
    bool contains(const PixelRect& o) const
    {
        return o.isEmpty() || (o.x >= x && o.y >= y && o.maxX() <= maxX() && o.maxY() <= maxY());
    }
    PixelRect intersection(const PixelRect& o) const
    {
        int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
        int x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        if (x1 <= x0 || y1 <= y0)
            return {};
        return { x0, y0, x1 - x0, y1 - y0 };
    }
    PixelRect unionWith(const PixelRect& o) const
    {
        if (isEmpty())
            return o;
        if (o.isEmpty())
            return *this;
        int x0 = std::min(x, o.x), y0 = std::min(y, o.y);
        int x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
        return { x0, y0, x1 - x0, y1 - y0 };
    }
    PixelRect grownBy(int n) const
    {
        if (isEmpty())
            return *this;
        auto clampBound = [](long long v) { return int(std::clamp<long long>(v, -kInfiniteBound, kInfiniteBound)); };
        int x0 = clampBound((long long)x - n), y0 = clampBound((long long)y - n);
        int x1 = clampBound((long long)maxX() + n), y1 = clampBound((long long)maxY() + n);
        return { x0, y0, x1 - x0, y1 - y0 };
    }
    ImageRect imageRect() const { return { double(x), double(y), double(width), double(height) }; }
    bool operator==(const PixelRect&) const = default;
};
